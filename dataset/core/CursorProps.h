// The 427-byte cursor-properties record a cursor fills for the dataset layer: shape of its
// records, bookmarks, modes and counts. Packed and fixed to the byte.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct TCursorProps {
  char Name[261];              // table (file) name, null-terminated
  uint16_t NameSize;
  char TableType[32];
  uint16_t FieldCount;
  uint16_t RecordSize;
  uint16_t RecordBufferSize;
  uint16_t KeySize;            // key length of the current index
  uint16_t IndexCount;         // the drivers fill it
  uint16_t ValidityCheckCount;
  uint16_t RefIntegrityCount;
  uint16_t BookmarkSize;
  int16_t BookmarkStable;      // -1 / 0
  int32_t OpenMode;            // 0 read-write, 1 read-only
  int32_t ShareMode;           // 0 shared, 1 exclusive
  int16_t Indexed;
  int16_t SeqNumMode;          // -1: the cursor keeps no sequence numbers
  int16_t SoftDeletes;
  int16_t DeletedShown;
  uint16_t RefRange;
  int32_t TranslateMode;
  uint16_t RestructureVersion;
  int16_t Unidirectional;
  uint16_t Rights;
  uint16_t Spare341;
  uint16_t FamilyRights;
  uint16_t PasswordCount;
  uint16_t CodePage;
  int16_t Protected;
  uint16_t TableLevel;
  char LanguageDriver[32];
  int16_t FieldMap;
  uint16_t BlockSize;
  int16_t StrictRefIntegrity;
  uint16_t FilterCount;
  int16_t TempTable;
  uint16_t Unused[16];
};
#pragma pack(pop)

static_assert(sizeof(TCursorProps) == 427);
static_assert(offsetof(TCursorProps, FieldCount) == 295);
static_assert(offsetof(TCursorProps, RecordSize) == 297);
static_assert(offsetof(TCursorProps, RecordBufferSize) == 299);
static_assert(offsetof(TCursorProps, KeySize) == 301);
static_assert(offsetof(TCursorProps, IndexCount) == 303);
static_assert(offsetof(TCursorProps, ValidityCheckCount) == 305);
static_assert(offsetof(TCursorProps, BookmarkSize) == 309);
static_assert(offsetof(TCursorProps, BookmarkStable) == 311);
static_assert(offsetof(TCursorProps, OpenMode) == 313);
static_assert(offsetof(TCursorProps, ShareMode) == 317);
static_assert(offsetof(TCursorProps, SeqNumMode) == 323);
static_assert(offsetof(TCursorProps, TranslateMode) == 331);
static_assert(offsetof(TCursorProps, Unidirectional) == 337);
static_assert(offsetof(TCursorProps, Rights) == 339);
static_assert(offsetof(TCursorProps, FilterCount) == 391);
