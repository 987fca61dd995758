// The Create record of the record engine, built from keys given segment by segment: the one
// builder of the tools, the tests and the benchmarks that create record files. The layout is
// the engine's published one (engines/btrieve/BtrApi.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/btrieve/BtrApi.h"

namespace btrtools {

struct Segment {
  uint16_t position;  // 1-based first byte
  uint16_t length;
  // btrieve::KeyFlag bits. kKeySegmented is set by the builder on every segment of a key but
  // its last; kKeyExtendedType whenever extType is not a string.
  uint16_t flags = 0;
  uint8_t extType = btrieve::kString;
  uint8_t collation = 0;  // the number of the file's collating sequence (kKeyAltCollation)
  uint8_t nullValue = 0;
};
using Key = std::vector<Segment>;

constexpr uint16_t kDefaultPageSize = 4096;

// The file descriptor, every key's segment descriptors in key order, then the collating
// sequences (each kAltCollationSize bytes, see Collation).
std::string CreateRecord(uint16_t recordLength, const std::vector<Key>& keys,
                         uint16_t fileFlags = 0, const std::vector<std::string>& collations = {},
                         uint16_t pageSize = kDefaultPageSize);

// The flags the Create record gives segment `part` of a key.
uint16_t SegmentFlags(const Key& key, size_t part);

// Keys from segments listed as the Create record lists them: a segment flagged
// kKeySegmented is followed by another of the same key.
std::vector<Key> KeysOf(const std::vector<Segment>& segments);

// An alternate collating sequence named `name` (at most 8 bytes kept) whose table maps each
// byte through `map`.
std::string Collation(const std::string& name, uint8_t (*map)(uint8_t));

}  // namespace btrtools
