#include "engines/btrieve/KeyCodec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "formats/PackedDecimal.h"

// Every image a segment produces has a length that depends only on the segment's spec,
// never on its value. That makes a key image (segments concatenated) safe to compare with
// memcmp: a segment can never end early and let the next segment's bytes decide.
// Variable-length text (zstring, lstring, lvar) therefore becomes its text padded with
// zero bytes to the field's capacity, followed by the text length as 2 big-endian bytes:
// a shorter text compares below every longer text it is a prefix of (zero padding against
// the longer text's bytes, then the length), and bytes past the text never count.
// Signed decimal forms (packed, ASCII digits, Microsoft binary floats) carry a leading
// class byte (0 negative, 1 zero or positive) followed by their magnitude, inverted for
// negatives so that larger magnitudes sort lower.

namespace btrieve {

namespace {

constexpr uint8_t kNegativeClass = 0x00;
constexpr uint8_t kNonNegativeClass = 0x01;

// Bytes past the segment's own length that an image may need (text length or class byte).
constexpr size_t kMaxImageOverhead = 2;

constexpr std::array<uint8_t, 256> MakeUpperTable() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b)
    table[b] = static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
  return table;
}
// Case-insensitive keys fold the ASCII letters only: the stored bytes are in the ANSI
// code page, and folding accented letters would need the locale a server never has.
constexpr std::array<uint8_t, 256> kUpper = MakeUpperTable();

uint8_t* Bytes(std::string& out, size_t from) {
  return reinterpret_cast<uint8_t*>(out.data()) + from;
}

void InvertFrom(std::string& out, size_t from) {
  for (uint8_t *p = Bytes(out, from), *end = Bytes(out, out.size()); p != end; ++p)
    *p = static_cast<uint8_t>(~*p);
}

// Case folding and the alternate collating sequence apply to text only; folding comes
// first so a case-insensitive key with a sequence sees the upper-case letter's weight.
void MapText(const SegmentSpec& seg, std::string& out, size_t from) {
  const bool fold = seg.flags & kKeyCaseInsensitive;
  const uint8_t* table = (seg.flags & kKeyAltCollation) ? seg.collation : nullptr;
  uint8_t* const begin = Bytes(out, from);
  uint8_t* const end = Bytes(out, out.size());
  if (fold && table)
    for (uint8_t* p = begin; p != end; ++p) *p = table[kUpper[*p]];
  else if (fold)
    for (uint8_t* p = begin; p != end; ++p) *p = kUpper[*p];
  else if (table)
    for (uint8_t* p = begin; p != end; ++p) *p = table[*p];
}

// string, note and the plain (non-extended, non-binary) key: the bytes as they stand.
void AppendFixedText(const SegmentSpec& seg, const uint8_t* value, std::string& out) {
  const size_t from = out.size();
  out.append(reinterpret_cast<const char*>(value), seg.length);
  MapText(seg, out, from);
}

void AppendPaddedText(const SegmentSpec& seg, const uint8_t* text, size_t textLength,
                      size_t capacity, std::string& out) {
  const size_t from = out.size();
  out.append(reinterpret_cast<const char*>(text), textLength);
  MapText(seg, out, from);
  out.append(capacity - textLength, '\0');
  out.push_back(static_cast<char>(textLength >> 8));
  out.push_back(static_cast<char>(textLength & 0xFF));
}

void AppendZstring(const SegmentSpec& seg, const uint8_t* value, std::string& out) {
  const void* nul = std::memchr(value, 0, seg.length);
  const size_t textLength = nul ? static_cast<const uint8_t*>(nul) - value : seg.length;
  AppendPaddedText(seg, value, textLength, seg.length, out);
}

// Length prefix of `prefixBytes` little-endian bytes; a length beyond the field is taken
// as the whole field, so a damaged prefix can never make us read past the segment.
void AppendPrefixedText(const SegmentSpec& seg, const uint8_t* value, size_t prefixBytes,
                        std::string& out) {
  const size_t capacity = seg.length > prefixBytes ? seg.length - prefixBytes : 0;
  size_t textLength = 0;
  for (size_t i = 0; i < prefixBytes && i < seg.length; ++i)
    textLength |= static_cast<size_t>(value[i]) << (8 * i);
  if (textLength > capacity) textLength = capacity;
  AppendPaddedText(seg, value + (seg.length - capacity), textLength, capacity, out);
}

// The bytes of a machine word at `value` in the reverse order, as one swap.
uint16_t Swapped(uint16_t w) { return __builtin_bswap16(w); }
uint32_t Swapped(uint32_t w) { return __builtin_bswap32(w); }
uint64_t Swapped(uint64_t w) { return __builtin_bswap64(w); }
template <typename Word>
void StoreReversed(const uint8_t* value, uint8_t* image) {
  Word w;
  std::memcpy(&w, value, sizeof w);
  w = Swapped(w);
  std::memcpy(image, &w, sizeof w);
}

// Little-endian unsigned of any length: most significant byte first. Every search and
// every change makes integer images, so the common widths are one swap each.
void AppendUnsigned(const uint8_t* value, size_t length, std::string& out) {
  const size_t from = out.size();
  out.resize(from + length);
  uint8_t* image = Bytes(out, from);
  switch (length) {
    case 2: return StoreReversed<uint16_t>(value, image);
    case 4: return StoreReversed<uint32_t>(value, image);
    case 8: return StoreReversed<uint64_t>(value, image);
    default: break;
  }
  for (size_t i = 0; i < length; ++i) image[i] = value[length - 1 - i];
}

// Two's complement little-endian: big-endian with the sign bit flipped.
void AppendSigned(const uint8_t* value, size_t length, std::string& out) {
  const size_t from = out.size();
  AppendUnsigned(value, length, out);
  if (length) *Bytes(out, from) ^= 0x80;
}

// IEEE little-endian: positives get the sign bit set, negatives are inverted whole.
// Negative zero is written as positive zero: the two are equal keys.
void AppendIeeeFloat(const uint8_t* value, size_t length, std::string& out) {
  const size_t from = out.size();
  AppendUnsigned(value, length, out);
  if (!length) return;
  uint8_t* image = Bytes(out, from);
  if (!(image[0] & 0x80)) {
    image[0] |= 0x80;
    return;
  }
  bool magnitudeZero = (image[0] & 0x7F) == 0;
  for (size_t i = 1; magnitudeZero && i < length; ++i) magnitudeZero = image[i] == 0;
  if (magnitudeZero)
    image[0] = 0x80;
  else
    InvertFrom(out, from);
}

void FinishSigned(bool negative, std::string& out, size_t classAt) {
  bool zero = true;
  for (const uint8_t *p = Bytes(out, classAt + 1), *end = Bytes(out, out.size());
       zero && p != end; ++p)
    zero = *p == 0;
  if (negative && !zero) {
    InvertFrom(out, classAt + 1);
  } else {
    *Bytes(out, classAt) = kNonNegativeClass;
  }
}

// Microsoft binary format: the last byte is the exponent (0 means the value is zero),
// the byte before it holds the sign in its top bit and the mantissa's top 7 bits, the
// rest is the mantissa downwards. The magnitude is exponent, then mantissa.
void AppendBfloat(const uint8_t* value, size_t length, std::string& out) {
  if (length < 2) return AppendUnsigned(value, length, out);
  const size_t classAt = out.size();
  out.push_back(static_cast<char>(kNegativeClass));
  const uint8_t exponent = value[length - 1];
  if (exponent == 0) {
    out.append(length, '\0');
  } else {
    out.push_back(static_cast<char>(exponent));
    out.push_back(static_cast<char>(value[length - 2] & 0x7F));
    AppendUnsigned(value, length - 2, out);
  }
  FinishSigned(value[length - 2] & 0x80, out, classAt);
}

// Packed decimal (decimal, money): two digits a byte, the last nibble is the sign.
// 0xD and 0xB are negative; every other sign nibble counts as positive.
void AppendPacked(const uint8_t* value, size_t length, std::string& out) {
  if (!length) return;
  const size_t classAt = out.size();
  out.push_back(static_cast<char>(kNegativeClass));
  out.append(reinterpret_cast<const char*>(value), length);
  *Bytes(out, out.size() - 1) &= 0xF0;
  FinishSigned(packed::IsNegative(value, length, packed::SignRule::kDOrB), out, classAt);
}

struct DigitByte {
  uint8_t digit = 0;
  bool negative = false;
};

// One table serves every ASCII numeric form: plain digits, blanks and '+' as positive
// filler, a separate '-' sign (leading or trailing), the overpunched last digit
// ('{' 'A'-'I' positive, '}' 'J'-'R' negative) and the signed-ASCII negative last digit
// ('p'-'y'). The forms never use each other's sign characters, so a value of any of the
// numeric, numeric STS and numeric SA types decodes the same under the one table. Other
// bytes are taken as a zero digit.
constexpr std::array<DigitByte, 256> MakeDigitTable() {
  std::array<DigitByte, 256> table{};
  for (int d = 0; d < 10; ++d) {
    table['0' + d] = {static_cast<uint8_t>(d), false};
    table['p' + d] = {static_cast<uint8_t>(d), true};
  }
  for (int d = 1; d < 10; ++d) {
    table['A' + d - 1] = {static_cast<uint8_t>(d), false};
    table['J' + d - 1] = {static_cast<uint8_t>(d), true};
  }
  table['{'] = {0, false};
  table['}'] = {0, true};
  table['-'] = {0, true};
  return table;
}
constexpr std::array<DigitByte, 256> kDigits = MakeDigitTable();

void AppendAsciiNumber(const uint8_t* value, size_t length, std::string& out) {
  const size_t classAt = out.size();
  out.resize(classAt + 1 + length);  // class byte kNegativeClass (0), then the digits
  uint8_t* image = Bytes(out, classAt + 1);
  bool negative = false;
  for (size_t i = 0; i < length; ++i) {
    const DigitByte d = kDigits[value[i]];
    image[i] = d.digit;
    negative |= d.negative;
  }
  FinishSigned(negative, out, classAt);
}

uint8_t SegmentType(const SegmentSpec& seg) {
  if (seg.flags & kKeyExtendedType) return seg.extType;
  return (seg.flags & kKeyBinary) ? kUnsignedBinary : kString;
}

bool SegmentInside(const SegmentSpec& seg, size_t available) {
  return seg.position >= 1 && size_t{seg.position} - 1 + seg.length <= available;
}

bool AllSegmentsInside(const KeyDef& key, size_t available) {
  for (const SegmentSpec& seg : key.segments)
    if (!SegmentInside(seg, available)) return false;
  return true;
}

void ReserveFor(const KeyDef& key, size_t keyLength, std::string& out) {
  out.reserve(out.size() + keyLength + kMaxImageOverhead * key.segments.size());
}

// The text byte of the lowest or highest weight after case folding and the collating
// sequence; `skipZero` for texts that a zero byte would end.
uint8_t ExtremeTextByte(const SegmentSpec& seg, bool highest, bool skipZero) {
  std::string one(1, '\0');
  uint8_t best = skipZero ? 1 : 0;
  uint8_t bestWeight = 0;
  for (int b = best; b < 256; ++b) {
    one[0] = static_cast<char>(b);
    MapText(seg, one, 0);
    const uint8_t weight = static_cast<uint8_t>(one[0]);
    if (b == best || (highest ? weight > bestWeight : weight < bestWeight)) {
      best = static_cast<uint8_t>(b);
      bestWeight = weight;
    }
  }
  return best;
}

// A text after a little-endian length prefix of `prefixBytes`: the lowest is the empty
// text, the highest the longest the prefix can count, of the highest byte.
void ExtremePrefixedText(const SegmentSpec& seg, size_t prefixBytes, bool highest, uint8_t* out) {
  std::memset(out, 0, seg.length);
  if (!highest || seg.length <= prefixBytes) return;
  const size_t capacity = seg.length - prefixBytes;
  const size_t longest = std::min<size_t>(capacity, (size_t{1} << (8 * prefixBytes)) - 1);
  for (size_t i = 0; i < prefixBytes; ++i) out[i] = static_cast<uint8_t>(longest >> (8 * i));
  std::memset(out + prefixBytes, ExtremeTextByte(seg, true, false), capacity);
}

}  // namespace

size_t KeyDef::keyLength() const {
  size_t total = 0;
  for (const SegmentSpec& seg : segments) total += seg.length;
  return total;
}

void AppendSegmentImage(const SegmentSpec& seg, const uint8_t* value, std::string& out) {
  const size_t from = out.size();
  switch (SegmentType(seg)) {
    case kZstring: AppendZstring(seg, value, out); break;
    case kLstring: AppendPrefixedText(seg, value, 1, out); break;
    case kLvar: AppendPrefixedText(seg, value, 2, out); break;
    case kInteger:
    case kAutoIncrement:
    case kCurrency: AppendSigned(value, seg.length, out); break;
    // date (day, month, year) and time (hundredths .. hour) are little-endian too:
    // most significant part last.
    case kDate:
    case kTime:
    case kLogical:
    case kUnsignedBinary:
    case kBit:
    case kTimestamp: AppendUnsigned(value, seg.length, out); break;
    case kFloat: AppendIeeeFloat(value, seg.length, out); break;
    case kBfloat: AppendBfloat(value, seg.length, out); break;
    case kDecimal:
    case kMoney: AppendPacked(value, seg.length, out); break;
    case kNumeric:
    case kNumericSTS:
    case kNumericSA: AppendAsciiNumber(value, seg.length, out); break;
    case kString:
    case kNote: AppendFixedText(seg, value, out); break;
    default:  // a type number we do not know: the bytes as they stand
      out.append(reinterpret_cast<const char*>(value), seg.length);
      break;
  }
  if (seg.flags & kKeyDescending) InvertFrom(out, from);
}

void ExtremeSegmentValue(const SegmentSpec& seg, bool highest, uint8_t* out) {
  const size_t n = seg.length;
  if (n == 0) return;
  if (seg.flags & kKeyDescending) highest = !highest;
  switch (SegmentType(seg)) {
    case kInteger:
    case kAutoIncrement:
    case kCurrency:  // two's complement: the sign in the top bit of the last byte
      std::memset(out, highest ? 0xFF : 0x00, n);
      out[n - 1] = highest ? 0x7F : 0x80;
      return;
    case kFloat:  // the largest positive and negative NaNs bound the infinities
      std::memset(out, 0xFF, n);
      if (highest) out[n - 1] = 0x7F;
      return;
    case kBfloat:
      if (n < 2) break;
      std::memset(out, 0xFF, n);  // the largest exponent and mantissa, negative
      if (highest) out[n - 2] = 0x7F;
      return;
    case kDecimal:
    case kMoney:  // every nibble F: the largest magnitude, its sign nibble F positive or D negative
      std::memset(out, 0xFF, n);
      if (!highest) out[n - 1] = 0xFD;
      return;
    case kNumeric:
    case kNumericSTS:
    case kNumericSA:  // nines: 'y' is a negative nine in every form
      std::memset(out, highest ? '9' : 'y', n);
      return;
    case kZstring:  // the empty text, or the whole field without a terminating zero
      std::memset(out, highest ? ExtremeTextByte(seg, true, true) : 0, n);
      return;
    case kLstring: return ExtremePrefixedText(seg, 1, highest, out);
    case kLvar: return ExtremePrefixedText(seg, 2, highest, out);
    case kString:
    case kNote: std::memset(out, ExtremeTextByte(seg, highest, false), n); return;
    default: break;
  }
  std::memset(out, highest ? 0xFF : 0x00, n);  // images that keep the bytes' unsigned order
}

bool RecordKeyImage(const KeyDef& key, const uint8_t* record, size_t recordLength,
                    std::string& out) {
  out.clear();
  if (!AllSegmentsInside(key, recordLength)) return false;
  ReserveFor(key, key.keyLength(), out);
  for (const SegmentSpec& seg : key.segments)
    AppendSegmentImage(seg, record + (seg.position - 1), out);
  return true;
}

bool BufferKeyImage(const KeyDef& key, const uint8_t* keyBuffer, size_t available,
                    std::string& out) {
  out.clear();
  const size_t keyLength = key.keyLength();
  if (keyLength > available) return false;
  ReserveFor(key, keyLength, out);
  for (const SegmentSpec& seg : key.segments) {
    AppendSegmentImage(seg, keyBuffer, out);
    keyBuffer += seg.length;
  }
  return true;
}

size_t ExtractKeyValue(const KeyDef& key, const uint8_t* record, size_t recordLength,
                       uint8_t* keyBuffer, size_t capacity) {
  if (!AllSegmentsInside(key, recordLength)) return 0;
  size_t written = 0;
  for (const SegmentSpec& seg : key.segments) {
    const size_t n = seg.length < capacity - written ? seg.length : capacity - written;
    if (n) std::memcpy(keyBuffer + written, record + (seg.position - 1), n);
    written += n;
  }
  return written;
}

bool SameKeyBytes(const KeyDef& key, const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
  const bool inA = AllSegmentsInside(key, aLength);
  if (inA != AllSegmentsInside(key, bLength)) return false;
  if (!inA) return true;
  for (const SegmentSpec& seg : key.segments)
    if (std::memcmp(a + (seg.position - 1), b + (seg.position - 1), seg.length) != 0) return false;
  return true;
}

bool IsNullKey(const KeyDef& key, const uint8_t* record, size_t recordLength) {
  if (!key.nullKey() || !AllSegmentsInside(key, recordLength)) return false;
  for (const SegmentSpec& seg : key.segments) {
    const uint8_t* p = record + (seg.position - 1);
    for (size_t i = 0; i < seg.length; ++i)
      if (p[i] != seg.nullValue) return false;
  }
  return true;
}

}  // namespace btrieve
