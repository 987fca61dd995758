// The codec's read of one Btrieve value into a logical buffer (ReadBtrieveValue), kept here
// so that the Btrieve cursor's field read compiles it in: every field a walk reads passes
// through it. The types nearly every record holds (text, whole numbers, 8-byte floats) are
// read inline; every other type, and a failed read, goes to BtrConv.cpp.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dataset/btrieve/BtrConv.h"
#include "dataset/core/ShortCopy.h"
#include "formats/Unaligned.h"

namespace btrconv {

using unaligned::Load;
using unaligned::Store;

inline bool AllZero(const uint8_t* p, uint16_t length) {
  uint16_t i = 0;
  for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t))
    if (Load<uint64_t>(p + i) != 0) return false;
  // Fewer than eight bytes are left: four, two and one look at them.
  if (length - i >= 4) {
    if (Load<uint32_t>(p + i) != 0) return false;
    i += 4;
  }
  if (length - i >= 2) {
    if (Load<uint16_t>(p + i) != 0) return false;
    i += 2;
  }
  return i == length || p[i] == 0;
}

// The zero bytes of a word: the high bit of each zero byte is set, and the lowest set bit
// marks the first zero byte (a borrow can only set bits above a zero byte).
constexpr uint64_t ZeroBytes(uint64_t word) {
  return (word - 0x0101010101010101) & ~word & 0x8080808080808080;
}

// The length of the text at s up to its first #0, at most max. The bytes after the first #0
// need not be there (a caller's value may be shorter than the field it is written to).
inline size_t TextLength(const char* s, size_t max) {
  const void* zero = std::memchr(s, 0, max);
  return zero ? static_cast<size_t>(static_cast<const char*>(zero) - s) : max;
}
inline size_t TextLength(const uint8_t* p, size_t max) {
  return TextLength(reinterpret_cast<const char*>(p), max);
}

// TextLength of a stored field, all of whose max bytes are there. A field is short: it is
// looked at eight bytes a time in place, the bytes after the last whole word through the
// word that ends the field (its first bytes already seen to hold no zero).
inline size_t FieldTextLength(const char* s, size_t max) {
  // A memo's long text, and a field shorter than a word, are left to the library's search.
  if (max > 64 || max < sizeof(uint64_t)) return TextLength(s, max);
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= max; i += sizeof(uint64_t))
    if (const uint64_t zeros = ZeroBytes(Load<uint64_t>(s + i)))
      return i + static_cast<size_t>(std::countr_zero(zeros)) / 8;
  if (i == max) return max;
  i = max - sizeof(uint64_t);
  const uint64_t zeros = ZeroBytes(Load<uint64_t>(s + i));
  return zeros ? i + static_cast<size_t>(std::countr_zero(zeros)) / 8 : max;
}

// Type 0: characters up to #0, trailing blanks cut.
inline void ReadString(char* d, const char* s, size_t maxChars) {
  size_t n = FieldTextLength(s, maxChars);
  // A short text in a wide field leaves long padding: it is cut a word at a time first.
  constexpr uint64_t kBlanks = 0x2020202020202020;
  while (n >= sizeof kBlanks && Load<uint64_t>(s + n - sizeof kBlanks) == kBlanks) n -= sizeof kBlanks;
  // Fewer than eight blanks are left at the end: with a word before them, its last bytes that
  // differ from nothing but a blank are counted from its top (the word is not all blanks);
  // else four, two and one take them off.
  if (n >= sizeof kBlanks) {
    n -= static_cast<size_t>(std::countl_zero(Load<uint64_t>(s + n - sizeof kBlanks) ^ kBlanks)) / 8;
  } else {
    if (n >= 4 && Load<uint32_t>(s + n - 4) == static_cast<uint32_t>(kBlanks)) n -= 4;
    if (n >= 2 && Load<uint16_t>(s + n - 2) == static_cast<uint16_t>(kBlanks)) n -= 2;
    if (n >= 1 && s[n - 1] == ' ') --n;
  }
  short_copy::Copy(d, s, n);
  d[n] = '\0';
}

// A whole number of one of the widths a load takes, copied; zero tells whether it is 0.
template <class T>
inline bool CopyWhole(const uint8_t* s, void* d, bool& zero) {
  const T v = Load<T>(s);
  Store(d, v);
  zero = v == 0;
  return true;
}

// allowSix: a 6-byte field is copied (unsigned fields). Every width is copied by loads of
// its own size, so that the read makes no call.
inline bool ReadInteger(const uint8_t* s, uint16_t len, bool unsignedByte, bool allowSix, void* d,
                        bool& zero) {
  switch (len) {
    case 1: {
      const int16_t v = unsignedByte ? int16_t{s[0]} : int16_t{static_cast<int8_t>(s[0])};
      Store(d, v);
      zero = v == 0;
      return true;
    }
    case 2: return CopyWhole<uint16_t>(s, d, zero);
    case 4: return CopyWhole<uint32_t>(s, d, zero);
    case 8: return CopyWhole<uint64_t>(s, d, zero);
    case 6:
      if (!allowSix) return false;
      std::memcpy(d, s, 6);
      zero = AllZero(s, 6);
      return true;
    default:
      return false;
  }
}

enum class Blank { None, Report, ReportAndRead, Zero, ZeroInteger };

constexpr Blank BlankRuleOf(uint16_t type) {
  switch (type) {
    // A time stamp of all zeros is what the library itself writes for "no time stamp".
    case 0: case 3: case 4: case 10: case 11: case 20: case 228: case 233: case 234:
    case 236: case 240: case 241: case 242: case 243: case 244: case 245: case 253:
      return Blank::Report;
    case 12:
      return Blank::ReportAndRead;
    case 5: case 6: case 8: case 9: case 17: case 18: case 232: case 235: case 237:
    case 238: case 239: case 246: case 247: case 254: case 255:
      return Blank::Zero;
    case 1: case 15:
      return Blank::ZeroInteger;
    default:
      return Blank::None;
  }
}

// The rule of every type below 256 (each field read asks for one), from BlankRuleOf.
inline constexpr auto kBlankRules = [] {
  std::array<Blank, 256> rules{};
  for (uint16_t type = 0; type < rules.size(); ++type) rules[type] = BlankRuleOf(type);
  return rules;
}();

inline Blank BlankRuleAt(uint16_t type) { return type < kBlankRules.size() ? kBlankRules[type] : Blank::None; }

// Every type but those Read reads itself; false when the value cannot be read.
bool ReadOtherValue(uint16_t type, uint16_t len, int decimals, void* dst, const uint8_t* s,
                    uint16_t logicalLength);
// A value that cannot be read: raised, or its logical buffer zero-filled when the "Fields"
// flags say so.
void ReadFailed(uint16_t btrieveType, uint16_t length, void* destination);

// Text, whole numbers of a size that can be read and 8-byte floats are what nearly every
// record holds: they are read here, their blank rules known. False (nothing written, blank
// 0) leaves every other value to Read's remaining steps.
[[gnu::always_inline]] inline bool ReadCommon(uint16_t btrieveType, uint16_t length, int16_t& blank,
                                              void* destination, const uint8_t* s) {
  static_assert(BlankRuleOf(btString) == Blank::Report && BlankRuleOf(btInteger) == Blank::ZeroInteger &&
                BlankRuleOf(btAutoInc) == Blank::ZeroInteger && BlankRuleOf(btFloat) == Blank::None);
  blank = 0;
  switch (btrieveType) {
    case btString:
      // A text that starts with a character is not empty: only one that starts with #0 is
      // looked at whole.
      if ((length == 0 || s[0] == 0) && AllZero(s, length)) {
        blank = -1;
        return true;
      }
      if (destination)
        ReadString(static_cast<char*>(destination), reinterpret_cast<const char*>(s),
                   length >= 256 ? length - 1u : length);
      return true;
    case btInteger: case btAutoInc: {
      if (!destination) return true;
      bool zero = false;
      if (!ReadInteger(s, length, BtrFieldFlags.SmallIntAsByte, false, destination, zero)) return false;
      if (zero && !BtrFieldFlags.IntegersShowAsZero) blank = -1;
      return true;
    }
    case btFloat:
      if (length != 8) return false;
      if (destination) Store(destination, Load<double>(s));
      return true;
    default:
      return false;
  }
}

// ReadBtrieveValue's work (see BtrConv.h). The common types pay neither for the rule table
// nor for the other conversions' frame (ReadOtherValue).
[[gnu::always_inline]] inline void Read(uint16_t btrieveType, uint16_t length, int16_t decimals, int16_t& blank,
                                        void* destination, const void* source, uint16_t logicalLength) {
  const auto* s = static_cast<const uint8_t*>(source);
  if (ReadCommon(btrieveType, length, blank, destination, s)) return;
  // A whole number ReadCommon left has a size no whole number has.
  if (btrieveType == btInteger || btrieveType == btAutoInc) {
    ReadFailed(btrieveType, length, destination);
    return;
  }
  const Blank rule = BlankRuleAt(btrieveType);
  // Only the rules that look at an empty field pay for scanning it.
  const bool empty = rule != Blank::None && rule != Blank::ZeroInteger && AllZero(s, length);
  switch (rule) {
    case Blank::Report:
      if (empty) {
        blank = -1;
        return;
      }
      break;
    case Blank::ReportAndRead:
      if (empty) blank = -1;
      break;
    case Blank::Zero:
      if (empty) {
        if (destination) Store(destination, 0.0);
        return;
      }
      break;
    case Blank::ZeroInteger:
    case Blank::None:
      break;
  }
  if (!destination) return;
  if (ReadOtherValue(btrieveType, length, decimals, destination, s, logicalLength)) return;
  ReadFailed(btrieveType, length, destination);
}

}  // namespace btrconv
