// The Btrieve driver's cursor. TBtrBaseTable holds what every Btrieve-backed cursor shares:
// the ";OWNER:" and ";RES:" name suffixes, typed field access through the codecs of
// BtrConv, memo blobs in the record's variable-length tail and typed key compares.
// TBtrTable adds the engine: one TWinBtr per cursor, key searches, bookmarks, index
// descriptors read from the file's statistics, index switches with their collating
// sequences, sequence numbers, index creation, writes, locks and transactions.
//
// For a Btrieve cursor a field cache item's LocalType is the field's Btrieve type and its
// LocalSize the Btrieve length: the stored image is what keys, compares and codecs work on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "binding/BtrWObj.h"
#include "dataset/btrieve/BtrConv.h"
#include "dataset/core/BseTable.h"

// Transactions begun by cursors and databases ask for concurrent transactions (op 1019).
// Nothing in the library sets it.
extern bool BtrConcurrentTransactions;

inline constexpr int kOwnerNameMax = 8;
inline constexpr int kBtrBookmarkSize = 4 + static_cast<int>(TWinBtr::kKeyBufferSize);
// The part of a FILE.DDF record the dictionary reads; a file may keep longer records.
inline constexpr int kFileRowSize = 97;
inline constexpr int kCollationSize = static_cast<int>(TWinBtr::kAltCollationSize);

#pragma pack(push, 1)
// One row of FILE.DDF.
struct TFileDDFRow {
  int16_t FileId;
  char Name[20];       // blank-padded
  char Location[64];   // blank-padded
  uint8_t Flags;       // kSystemTableFlag marks a dictionary file
  char Reserved[10];
};
#pragma pack(pop)
static_assert(sizeof(TFileDDFRow) == kFileRowSize);
static_assert(offsetof(TFileDDFRow, Name) == 2);
static_assert(offsetof(TFileDDFRow, Location) == 22);
static_assert(offsetof(TFileDDFRow, Flags) == 86);

// Open modes the engine is given.
enum : int8_t { btrOpenNormal = 0, btrOpenReadOnly = -2, btrOpenExclusive = -4 };

// The owner and resource suffixes of a table name, and the name without them.
struct TTableNameParts {
  std::string Name;      // cut at the first ";"
  std::string Owner;     // at most kOwnerNameMax characters, case kept
  bool HasResource = false;
  std::string Resource;  // at most kTableNameMax characters
};
TTableNameParts SplitTableName(std::string_view name);

// The key number an index name stands for: its leading number, blanks around it ignored
// (index names read "%2d - fields", so key 100 reads "100 - ..."). Raises INVALIDINDEXNAME
// for a name that does not start with a number.
uint16_t IndexNameToKeyNumber(std::string_view name);

class TBtrBaseTable : public TBaseTable {
 public:
  // clientId: 16 bytes handed to every TWinBtr, or nullptr.
  TBtrBaseTable(TBapiListItem* owner, const void* clientId, int32_t shareMode,
                int32_t openMode, const char* tableName, const char* fileName,
                TQueltCollection* collection);

  void SetFileName(const char* name) override;                            // 10
  void ConvertFieldOut(uint16_t localType, uint16_t localSize, int16_t storedScale,
                       uint16_t storedLength, const void* source,
                       void* stored) override;                              // 26
  int32_t CompareValues(uint16_t type, TFieldCacheItem* item, uint16_t length,
                        bool caseInsensitive, const void* first,
                        const void* second) override;                       // 27
  // Final: GetField reads with its work without the virtual call.
  void ReadField(TFieldCacheItem* item, void* record, void* destination,
                 bool& blank) final;                                        // 28
  void GetField(uint16_t fieldNumber, void* record, void* destination,
                bool& blank) override;                                      // 121
  void WriteField(TFieldCacheItem* item, void* record, const void* source) override;  // 29
  const void* BookmarkToKey(const void* bookmark) override;                // 49
  void CompareBookmarks(const void* first, const void* second, int16_t& result) override;  // 50
  void OpenBlob(void* record, uint16_t fieldNumber, int32_t mode) override;        // 113
  void GetBlobSize(void* record, uint16_t fieldNumber, uint32_t& size) override;   // 114
  void GetBlob(void* record, uint16_t fieldNumber, uint32_t offset, uint32_t length,
               void* destination, uint32_t& read) override;                // 115
  void PutBlob(void* record, uint16_t fieldNumber, uint32_t offset, uint32_t length,
               const void* source) override;                               // 116
  virtual uint16_t GetVariableLength();                                    // 136
  virtual void SetVariableLength(uint16_t length);                         // 137
  // The record length that ends with the memo's text: the memo's offset plus its text and
  // terminator (just the offset for an empty memo).
  virtual void AdjustVariableLength(TFieldCacheItem* memo);                // 138

  const std::string& OwnerName() const { return owner_; }
  bool HasResource() const { return hasResource_; }
  // The resource was not usable: the fields come from the dictionary.
  void DropResource() { hasResource_ = false; }
  const std::string& ResourceName() const { return resourceName_; }
  bool MemoLast() const { return memoLast_; }
  const uint8_t* ClientId() const { return hasClientId_ ? clientId_ : nullptr; }
  // The Btrieve type the engine keys field `number` by: its FIELD.DDF type, also when the
  // dictionary's extension file gave the field a converted type.
  uint8_t EngineKeyType(uint16_t number);
  void SetMemoLast(bool memoLast) { memoLast_ = memoLast; }
  void SetEngineKeyType(uint16_t number, uint8_t type);

 protected:
  // Algorithm of the typed compare; collation, when given, is a 265-byte sequence that
  // string images are mapped through first. Filters hand over logical values already
  // decoded (no item), once for every record they test: those are compared here; only key
  // images (with their field) are decoded.
  int32_t CompareImages(uint16_t type, TFieldCacheItem* item, uint16_t length,
                        bool caseInsensitive, const void* first, const void* second,
                        const uint8_t* collation) {
    if (!item) return TBaseTable::CompareValues(type, item, length, caseInsensitive, first, second);
    return CompareKeyImages(type, item, length, caseInsensitive, first, second, collation);
  }
  int32_t CompareKeyImages(uint16_t type, TFieldCacheItem* item, uint16_t length,
                           bool caseInsensitive, const void* first, const void* second,
                           const uint8_t* collation);
  // The memo item of field `fieldNumber`, bound to the record (INVALIDPARAM otherwise).
  TFieldCacheItem* MemoItem(void* record, uint16_t fieldNumber);

 private:
  // GetField's steps for every read its walk's path leaves.
  [[gnu::noinline]] void GetFieldApart(uint16_t fieldNumber, void* record, void* destination, bool& blank);

  uint8_t clientId_[16] = {};
  bool hasClientId_ = false;
  std::string owner_;
  bool hasResource_ = false;
  std::string resourceName_;
  bool memoLast_ = false;
  std::vector<uint8_t> engineKeyTypes_;  // by field number; 0xFF = not recorded
};

// One segment of the current key as the statistics describe it.
struct TBtrKeySegment {
  uint16_t Length = 0;
  uint16_t LogicalType = 0;
  bool Descending = false;
  uint16_t RawPosition = 0;  // 1-based, when no field matches the segment; else 0
  uint16_t Flags = 0;        // the engine's key flags
  uint8_t ExtType = 0;       // the engine's extended type (with flag 0x100)
};

class TBtrTable : public TBtrBaseTable {
 public:
  using TBtrBaseTable::TBtrBaseTable;

  uint32_t GetWorkBufferSize() override;                                   // 4
  void* GetRecordBuffer() override;                                        // 5
  void SetRecordBuffer(void* record) override;                             // 6
  uint16_t GetPhysicalRecordSize() override;                               // 14
  uint16_t GetBookmarkSize() override;                                     // 16
  void CreateHook() override;                                              // 19
  void DestroyHook() override;                                             // 20
  void EngineFirst() override;                                             // 21
  void EngineLast() override;                                              // 22
  void EngineNext() override;                                              // 23
  void EnginePrior() override;                                             // 24
  int32_t CompareValues(uint16_t type, TFieldCacheItem* item, uint16_t length,
                        bool caseInsensitive, const void* first,
                        const void* second) override;                      // 27
  void OpenCursor() override;                                              // 33
  void CloseCursor() override;                                             // 34
  // The descriptor buffer holds the FIELD.DDF row (32 bytes) on entry; localType and
  // localSize come back as the Btrieve type and length.
  void GetFieldDescription(uint16_t number, uint16_t flags, TFieldDesc& descriptor,
                           uint16_t& localType, uint16_t& localSize) override;  // 41
  void GetBookmark(void* bookmark) override;                               // 46
  void SetToBookmark(const void* bookmark) override;                       // 47
  void SetToBookmarkLocked(const void* bookmark, void* record, int32_t lock) override;  // 48
  // A range start given by fewer fields than the key is a bound, not a key to find: the
  // first record at or after it may begin otherwise and still lie in the range, which the
  // range check judges.
  void GotoFirst() override;                                               // 51
  // Greater or equal for a partial key or an explicit length, else equal.
  void SeekKey(bool keyItself, void* record, const void* key, uint16_t length,
               uint16_t fieldCount) override;                              // 59
  void BeginCursorTransaction(bool asked) override;                        // 62
  void EndCursorTransaction(bool asked) override;                          // 63
  void ReleaseLocks() override;                                            // 64
  void InsertRecord(int32_t lock, void* record) override;                  // 70
  // releaseLock: the caller does not want the record read again.
  void ModifyRecord(void* record, bool releaseLock) override;              // 72
  void DeleteRecord(void* record) override;                                // 73
  void GetSeqNo(uint32_t& seqNo) override;                                 // 77
  void SetToSeqNo(uint32_t seqNo) override;                                // 78
  void GetCursorProps(TCursorProps& props) override;                       // 79
  void GetRecordCount(uint32_t& count) override;                           // 80
  uint32_t GetPhysicalPosition() override;                                 // 82
  void ReadAtPosition(uint32_t position) override;                         // 83
  void ResolveIndexName(const char* name, uint16_t& indexNumber, char* nameBuffer) override;  // 92
  void SwitchToIndex(const char* indexName, const char* tagName, uint16_t indexNumber,
                     bool stayOnRecord) override;                          // 93
  // Greater or equal by a key shorter than the index's must find a record that begins with
  // it: another prefix is key not found.
  void SearchKey(uint16_t searchMode, bool keyItself, void* record, const void* key,
                 uint16_t length, uint16_t fieldCount) override;           // 95
  void ExtractKey(const void* record, void* key, uint16_t fieldCount,
                  uint16_t length) override;                               // 97
  void GetIndexDescription(uint16_t indexNumber, TIndexDesc& descriptor) override;  // 98
  void AddIndex(const TIndexDesc& descriptor, bool flag) override;         // 104
  void DropIndex(const char* indexName, const char* tagName, uint16_t indexNumber) override;  // 105
  void SetReadLock(int32_t mode) override;                                 // 110
  uint16_t GetVariableLength() override;                                   // 136
  void SetVariableLength(uint16_t length) override;                        // 137
  // After a key search: a greater-or-equal search for a partial key must have found a
  // record that starts with that key.
  virtual void CheckKeySearch(uint16_t op, bool partial, const uint8_t* key,
                              uint16_t length);                            // 139

  TWinBtr& Btr() { return *btr_; }
  bool InTransaction() const { return inTransaction_; }
  bool HasAltCollation() const { return altCollation_; }
  // The FILE.DDF row the cursor's table was found by (zeros for a cursor opened by path).
  const TFileDDFRow& FileRow() const { return fileRow_; }
  void SetFileRow(const TFileDDFRow& row) { fileRow_ = row; }
  const TBtrKeySegment& Segment(int i) const { return segments_[i]; }

 protected:
  // Reads the statistics into the descriptor and the segment table of that key.
  void DescribeKey(uint16_t keyNumber, TIndexDesc& descriptor,
                   std::array<TBtrKeySegment, kMaxKeyFields>& segments);
  // Makes `keyNumber` the current index: its descriptor, its segment table and the key
  // segment overrides of the base's key compares.
  void LoadCurrentIndex(uint16_t keyNumber);

 private:
  // Builds the search key into key_: a key given itself (length bytes, the current key's
  // length when 0), or the segments taken from a record and the rest filled.
  void BuildSearchKey(bool keyItself, const void* record, const void* key,
                          uint16_t length, uint16_t fieldCount, bool passEqual);
  // givenLength: the partial key's length, 0 for a whole key.
  void RunKeySearch(uint16_t op, uint16_t givenLength, void* record);
  // The length of a key given shorter than the current index's (a partial length below the
  // key's length, or the segments of fewer fields than the key has); 0 for a whole key.
  uint16_t PartialKeyLength(uint16_t length, uint16_t fieldCount);
  // The found key starts with the searched one, compared segment by segment as the engine
  // orders them.
  bool SamePrefix(const uint8_t* found, const uint8_t* searched, size_t length) const;
  // Sets the record as the engine's buffer and its length for a memo-last record.
  void PrepareWrite(void* record);
  void FillSegment(int index, uint8_t* at, bool highest);
  int8_t EngineOpenMode();

  std::unique_ptr<TWinBtr> btr_;
  TFileDDFRow fileRow_{};
  bool altCollation_ = false;
  uint8_t collation_[kCollationSize] = {};
  bool inTransaction_ = false;
  bool rangeStartSearch_ = false;  // the key search finds a range's first record
  std::array<TBtrKeySegment, kMaxKeyFields> segments_{};
  uint16_t segmentCount_ = 0;
  uint8_t key_[TWinBtr::kKeyBufferSize] = {};
  std::vector<uint8_t> fieldScratch_;
};
