// The engine's reading and writing of the Create/Stat record (file descriptor, key segment
// descriptors, alternate collating sequences, laid out in BtrApi.h with the statuses), and
// the handle kept in the caller's position block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engines/btrieve/BtrApi.h"
#include "engines/btrieve/KeyCodec.h"

namespace btrieve {

using Collation = std::string;  // kAltCollationSize bytes: 0xAC, 8-byte name, table

// One key as the file defines it: its segment descriptors in order.
struct KeyLayout {
  std::vector<KeySpecImage> segments;
};

// A file's whole layout: what Create receives and Stat returns, minus the counts.
struct FileLayout {
  uint16_t recordLength = 0;
  uint16_t pageSize = 0;
  uint16_t fileFlags = 0;
  std::vector<KeyLayout> keys;  // by key number
  std::vector<Collation> collations;

  bool variableLength() const { return fileFlags & kFileVariableLength; }
};

// Reads a Create record (`length` bytes at `data`). Returns a status.
int16_t ParseCreateRecord(const uint8_t* data, size_t length, FileLayout& out);

// Reads `count` segment descriptors of one new key (Create Index), with collating
// sequences that may follow them. The key is checked against `layout`, whose
// collation list grows by the sequences the key brings along.
int16_t ParseKeyRecord(const uint8_t* data, size_t length, FileLayout& layout, KeyLayout& out);

// Checks one key against the record length and the file's collating sequences.
int16_t CheckKey(const KeyLayout& key, const FileLayout& layout);

// Serialises the stored form of a layout (file spec + key specs + collations) and back.
std::string EncodeLayout(const FileLayout& layout);
bool DecodeLayout(const std::string& bytes, FileLayout& out);

// The codec's view of a key: collation pointers refer into `layout.collations`, which must
// outlive the result and not change while it is in use.
KeyDef MakeKeyDef(const KeyLayout& key, const FileLayout& layout);

// The key's total length in a caller's key buffer.
size_t KeyValueLength(const KeyLayout& key);

// The Stat image: file spec, every segment, the collating sequences. `uniqueValues`
// holds one count per key. Writes at most `capacity` bytes; returns the full size.
size_t WriteStatRecord(const FileLayout& layout, uint32_t recordCount,
                       const std::vector<uint32_t>& uniqueValues, uint8_t* out,
                       size_t capacity);

// The engine's handle inside the caller's 128-byte position block.
#pragma pack(push, 1)
struct PositionHandle {
  uint32_t magic;
  uint32_t slot;
  uint64_t serial;
};
#pragma pack(pop)
static_assert(sizeof(PositionHandle) == 16);
constexpr uint32_t kPositionMagic = 0x4D52564Bu;

}  // namespace btrieve
