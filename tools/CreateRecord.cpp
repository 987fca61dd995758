/*
 * Builds a Create record as one byte string: a file descriptor image, then a segment image for
 * each segment of each key in key order, then the collating sequences appended as given.
 * SegmentFlags adds the flag bits that CreateRecord writes into each segment image. KeysOf
 * regroups a flat segment list into keys by reading those same segmented bits back.
 */
#include "tools/CreateRecord.h"

#include <algorithm>
#include <cstring>

namespace btrtools {
namespace {

template <typename Image>
void Append(std::string& out, const Image& image) {
  // Copies the object's raw bytes in host byte order, padding included, so the record's layout is
  // exactly that of the image struct.
  out.append(reinterpret_cast<const char*>(&image), sizeof image);
}

}  // namespace

std::string CreateRecord(uint16_t recordLength, const std::vector<Key>& keys, uint16_t fileFlags,
                         const std::vector<std::string>& collations, uint16_t pageSize) {
  btrieve::FileSpecImage spec{};
  spec.recordLength = recordLength;
  spec.pageSize = pageSize;
  // Counts keys, not segments: keys of 2 and 1 segments give 2, while 3 segment images follow.
  spec.keyCount = static_cast<uint16_t>(keys.size());
  spec.fileFlags = fileFlags;
  std::string out;
  Append(out, spec);
  for (const Key& key : keys) {
    for (size_t i = 0; i < key.size(); ++i) {
      const Segment& segment = key[i];
      btrieve::KeySpecImage image{};
      image.position = segment.position;
      image.length = segment.length;
      image.flags = SegmentFlags(key, i);
      image.extType = segment.extType;
      image.nullValue = segment.nullValue;
      image.collationNumber = segment.collation;
      Append(out, image);
    }
  }
  // Each sequence is appended unchanged; the caller supplies whole blocks built by Collation.
  for (const std::string& c : collations) out += c;
  return out;
}

uint16_t SegmentFlags(const Key& key, size_t part) {
  const Segment& segment = key[part];
  uint16_t flags = segment.flags;
  if (segment.extType != btrieve::kString) flags |= btrieve::kKeyExtendedType;
  // Every segment but the last is marked segmented: in a 3-segment key, parts 0 and 1 get the bit
  // and part 2 does not.
  if (part + 1 < key.size()) flags |= btrieve::kKeySegmented;
  return flags;
}

std::vector<Key> KeysOf(const std::vector<Segment>& segments) {
  std::vector<Key> keys;
  bool open = false;
  for (const Segment& segment : segments) {
    // A new key starts whenever the previous segment lacked kKeySegmented. Flags {segmented, 0, 0}
    // give keys of 2, 1 and 1 segments.
    if (!open) keys.emplace_back();
    keys.back().push_back(segment);
    open = segment.flags & btrieve::kKeySegmented;
  }
  return keys;
}

std::string Collation(const std::string& name, uint8_t (*map)(uint8_t)) {
  std::string c(btrieve::kAltCollationSize, '\0');
  c[0] = static_cast<char>(btrieve::kAltCollationMark);
  // Names are cut to 8 bytes; a shorter name leaves the rest of bytes 1 to 8 zero.
  std::memcpy(&c[1], name.data(), std::min<size_t>(8, name.size()));
  // The mapped table fills bytes 9 to 264, one byte for each value 0 to 255.
  for (int i = 0; i < 256; ++i) c[9 + i] = static_cast<char>(map(static_cast<uint8_t>(i)));
  return c;
}

}  // namespace btrtools
