/*
 * Turns a create-file image (a file spec, then each key's segment descriptors, then any alternate
 * collating sequences) into a FileLayout, and writes a layout back out as a stat image.
 * ParseCreateRecord reads the header, then the segments, then the sequences they refer to. Only
 * after that does it run CheckKey on every key, because collation numbers can be checked only once
 * the sequences are loaded. EncodeLayout and DecodeLayout reuse the stat writer and the create
 * parser as a storage format. ParseKeyRecord checks one added key against an existing layout and
 * commits its sequence only if the key passes.
 */
#include "engines/btrieve/BtrLayout.h"

#include <algorithm>

#include "formats/Unaligned.h"

namespace btrieve {
namespace {

constexpr size_t kMaxKeys = 119;
// Also bounds the number of segments per key in ReadKeySegments.
constexpr size_t kMaxKeyLength = 255;
constexpr size_t kCollationTableOffset = 9;  // after the mark and the 8-byte name

using unaligned::Load;

// Fixed widths a typed segment must have; 0 = any width.
bool TypeLengthValid(uint8_t type, uint16_t length) {
  switch (type) {
    case kInteger:
    case kAutoIncrement: return length == 1 || length == 2 || length == 4 || length == 8;
    case kFloat:
    case kBfloat: return length == 4 || length == 8;
    case kDate:
    case kTime: return length == 4;
    case kCurrency:
    case kTimestamp: return length == 8;
    case kLogical: return length == 1 || length == 2;
    // Types with no fixed width accept any length, but a type code above kTimestamp is rejected.
    default: return type <= kTimestamp;
  }
}

// Reads the segments of one key starting at `at`; advances `at`.
int16_t ReadKeySegments(const uint8_t* data, size_t length, size_t& at, KeyLayout& key) {
  // A segment with kKeySegmented set is followed by another segment of the same key. The first
  // segment without the flag ends the key.
  for (;;) {
    if (at + sizeof(KeySpecImage) > length) return kDataBufferTooShort;
    KeySpecImage seg = Load<KeySpecImage>(data + at);
    at += sizeof(KeySpecImage);
    // The parsed layout keeps no count; WriteStatRecord fills one in for each key.
    seg.uniqueValues = 0;
    const bool more = seg.flags & kKeySegmented;
    key.segments.push_back(seg);
    if (!more) return kOk;
    // A key whose last segment is the 256th passes here, but CheckKey's total-length test rejects
    // it, since every segment is at least one byte.
    if (key.segments.size() > kMaxKeyLength) return kInvalidKeyLength;
  }
}

// Collating sequences referred to by `keys` that are not yet in `collations` follow
// at `at`, in number order.
int16_t ReadCollations(const uint8_t* data, size_t length, size_t at,
                       const std::vector<const KeyLayout*>& keys,
                       std::vector<Collation>& collations) {
  // Counting starts from the sequences already held, so only higher numbers need new data. For
  // example, with two held and a segment naming number 3, needed becomes 4 and two sequences are
  // read.
  size_t needed = collations.size();
  for (const KeyLayout* key : keys)
    for (const KeySpecImage& seg : key->segments)
      if (seg.flags & kKeyAltCollation) needed = std::max<size_t>(needed, seg.collationNumber + 1u);
  while (collations.size() < needed) {
    // Each sequence is exactly kAltCollationSize bytes and must begin with the mark byte.
    if (at + kAltCollationSize > length || data[at] != kAltCollationMark) return kInvalidCollation;
    collations.emplace_back(reinterpret_cast<const char*>(data + at), kAltCollationSize);
    at += kAltCollationSize;
  }
  return kOk;
}

}  // namespace

size_t KeyValueLength(const KeyLayout& key) {
  size_t total = 0;
  for (const KeySpecImage& seg : key.segments) total += seg.length;
  return total;
}

int16_t CheckKey(const KeyLayout& key, const FileLayout& layout) {
  if (key.segments.empty()) return kInvalidKeyLength;
  // These flags must be the same on every segment of a key as on its first segment.
  const uint16_t shared = kKeyDuplicates | kKeyModifiable | kKeyNull;
  const uint16_t first = key.segments[0].flags & shared;
  for (const KeySpecImage& seg : key.segments) {
    if (seg.length == 0) return kInvalidKeyLength;
    // Positions are 1-based. With recordLength 100, position 91 and length 10 end at 100 and fit;
    // length 11 fails.
    if (seg.position == 0 || size_t{seg.position} - 1 + seg.length > layout.recordLength)
      return kInvalidKeyPosition;
    if ((seg.flags & shared) != first) return kInconsistentKeyFlags;
    if ((seg.flags & kKeyExtendedType) && !TypeLengthValid(seg.extType, seg.length))
      return kKeyTypeError;
    if ((seg.flags & kKeyAltCollation) && seg.collationNumber >= layout.collations.size())
      return kInvalidCollation;
  }
  if (KeyValueLength(key) > kMaxKeyLength) return kInvalidKeyLength;
  return kOk;
}

int16_t ParseCreateRecord(const uint8_t* data, size_t length, FileLayout& out) {
  // Reset first; on an error, out keeps whatever was read up to that point.
  out = FileLayout{};
  if (!data || length < sizeof(FileSpecImage)) return kDataBufferTooShort;
  const FileSpecImage spec = Load<FileSpecImage>(data);
  if (spec.recordLength < 4) return kInvalidRecordLength;
  // For example, 1536 passes and 1000 fails.
  if (spec.pageSize < 512 || spec.pageSize % 512 != 0) return kPageSizeError;
  if (spec.keyCount > kMaxKeys) return kNumberOfKeys;
  out.recordLength = spec.recordLength;
  out.pageSize = spec.pageSize;
  out.fileFlags = spec.fileFlags;
  out.keys.resize(spec.keyCount);
  size_t at = sizeof(FileSpecImage);
  // Pointers into out.keys stay valid because the vector was sized before the loop.
  std::vector<const KeyLayout*> keys;
  for (KeyLayout& key : out.keys) {
    if (int16_t st = ReadKeySegments(data, length, at, key)) return st;
    keys.push_back(&key);
  }
  if (int16_t st = ReadCollations(data, length, at, keys, out.collations)) return st;
  for (const KeyLayout& key : out.keys)
    if (int16_t st = CheckKey(key, out)) return st;
  return kOk;
}

int16_t ParseKeyRecord(const uint8_t* data, size_t length, FileLayout& layout,
                       KeyLayout& out) {
  out = KeyLayout{};
  if (!data) return kDataBufferTooShort;
  // The file already has the maximum number of keys, so one more cannot be added.
  if (layout.keys.size() >= kMaxKeys) return kNumberOfKeys;
  size_t at = 0;
  if (int16_t st = ReadKeySegments(data, length, at, out)) return st;
  // The probe has the file's record length and collations but no keys. layout is changed only
  // after CheckKey passes, so a rejected key leaves it as it was.
  FileLayout probe{layout.recordLength, layout.pageSize, layout.fileFlags, {}, layout.collations};
  // A sequence that follows the descriptors belongs to the new key; it is numbered
  // after the sequences the file already has.
  if (at + kAltCollationSize <= length && data[at] == kAltCollationMark) {
    probe.collations.emplace_back(reinterpret_cast<const char*>(data + at), kAltCollationSize);
    // Every alternate-collation segment is renumbered to the appended sequence. Without a trailing
    // sequence, the numbers in the descriptors must name existing ones.
    for (KeySpecImage& seg : out.segments)
      if (seg.flags & kKeyAltCollation)
        seg.collationNumber = static_cast<uint8_t>(probe.collations.size() - 1);
  }
  if (int16_t st = CheckKey(out, probe)) return st;
  layout.collations = std::move(probe.collations);
  return kOk;
}

size_t WriteStatRecord(const FileLayout& layout, uint32_t recordCount,
                       const std::vector<uint32_t>& uniqueValues, uint8_t* out,
                       size_t capacity) {
  size_t at = 0;
  // Copies only while there is room, but always advances by the full size. Called with capacity 0,
  // the writer therefore returns the length it needs.
  auto put = [&](const void* src, size_t n) {
    if (at < capacity) std::memcpy(out + at, src, std::min(n, capacity - at));
    at += n;
  };
  FileSpecImage spec{};
  spec.recordLength = layout.recordLength;
  spec.pageSize = layout.pageSize;
  spec.keyCount = static_cast<uint16_t>(layout.keys.size());
  spec.recordCount = recordCount;
  spec.fileFlags = layout.fileFlags;
  put(&spec, sizeof spec);
  for (size_t k = 0; k < layout.keys.size(); ++k) {
    for (KeySpecImage seg : layout.keys[k].segments) {
      // Key k gets uniqueValues[k]; keys without an entry get 0.
      seg.uniqueValues = k < uniqueValues.size() ? uniqueValues[k] : 0;
      put(&seg, sizeof seg);
    }
  }
  for (const Collation& c : layout.collations) put(c.data(), c.size());
  return at;
}

std::string EncodeLayout(const FileLayout& layout) {
  // The first pass only measures the length; the second fills the string.
  std::string bytes(WriteStatRecord(layout, 0, {}, nullptr, 0), '\0');
  WriteStatRecord(layout, 0, {}, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}

bool DecodeLayout(const std::string& bytes, FileLayout& out) {
  // Works on EncodeLayout's output because ParseCreateRecord ignores recordCount and clears the
  // per-segment counts.
  return ParseCreateRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out) ==
         kOk;
}

KeyDef MakeKeyDef(const KeyLayout& key, const FileLayout& layout) {
  KeyDef def;
  for (const KeySpecImage& img : key.segments) {
    SegmentSpec seg;
    seg.position = img.position;
    seg.length = img.length;
    seg.flags = img.flags;
    seg.extType = img.extType;
    seg.nullValue = img.nullValue;
    // The pointer skips the mark and name and points into layout's string, so it is valid only
    // while layout.collations is unchanged. A number out of range leaves collation at its default.
    if ((img.flags & kKeyAltCollation) && img.collationNumber < layout.collations.size())
      seg.collation = reinterpret_cast<const uint8_t*>(
          layout.collations[img.collationNumber].data() + kCollationTableOffset);
    def.segments.push_back(seg);
  }
  return def;
}

}  // namespace btrieve
