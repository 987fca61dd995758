// Key images: every key segment of a record (or of a caller's key buffer) is turned into
// a byte string whose plain memcmp order is the order the key's type defines. The engine
// stores and searches only these images, so one routine per type decides ordering for
// insert, search and compare alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/btrieve/BtrApi.h"

namespace btrieve {

struct SegmentSpec {
  uint16_t position = 1;      // 1-based offset of the segment in the record
  uint16_t length = 0;
  uint16_t flags = 0;         // KeyFlag bits of this segment
  uint8_t extType = kString;  // meaningful when flags has kKeyExtendedType (else string/binary)
  uint8_t nullValue = 0;
  const uint8_t* collation = nullptr;  // 256-byte table when flags has kKeyAltCollation
};

struct KeyDef {
  std::vector<SegmentSpec> segments;
  bool duplicates() const { return !segments.empty() && (segments[0].flags & kKeyDuplicates); }
  bool nullKey() const { return !segments.empty() && (segments[0].flags & kKeyNull); }
  // Sum of segment lengths: the length of a key value in a caller's key buffer.
  size_t keyLength() const;
};

// Appends the image of one segment value (the `length` bytes at `value`) to `out`.
void AppendSegmentImage(const SegmentSpec& seg, const uint8_t* value, std::string& out);

// Writes into `out` (`seg.length` bytes) the segment value whose image is the lowest
// (`highest` false) or the highest that any value of the segment has, in the key's order (a
// descending segment's lowest image is its highest value). A key buffer whose later segments
// hold these values finds the first or the last record of its leading segments' values.
void ExtremeSegmentValue(const SegmentSpec& seg, bool highest, uint8_t* out);

// The image of the key as stored for a record of `recordLength` bytes. Returns false when
// the record is too short to hold every segment.
bool RecordKeyImage(const KeyDef& key, const uint8_t* record, size_t recordLength,
                    std::string& out);

// The image of a key value as a caller passes it in the key buffer: the segments' values
// one after another, each `length` bytes. `available` is the key buffer's length; a
// buffer too short for the key gives false.
bool BufferKeyImage(const KeyDef& key, const uint8_t* keyBuffer, size_t available,
                    std::string& out);

// Copies the key value of `record` into `keyBuffer` in the caller's layout (segment after
// segment); returns the number of bytes written, at most `capacity`.
size_t ExtractKeyValue(const KeyDef& key, const uint8_t* record, size_t recordLength,
                       uint8_t* keyBuffer, size_t capacity);

// True when two records hold the same bytes in every segment of the key, or neither holds
// every segment: a record's image, and whether it has an entry, follow from those bytes
// alone, so the two have the same entry (at one position).
bool SameKeyBytes(const KeyDef& key, const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength);

// True when the record's key is null in the sense of the key's null flag: every segment of
// the key holds only its null value. Such a record is left out of the key.
bool IsNullKey(const KeyDef& key, const uint8_t* record, size_t recordLength);

}  // namespace btrieve
