// The Btrieve type map, the descriptor of a dictionary row, and the native codecs.
#include <cmath>
#include <vector>
#include <string>
#include <cstring>
#include <limits>

#include "ConvTestSupport.h"
#include "classlib/DateUtils.h"

namespace {

// 2026-12-12 as a time-stamp day number, and 13:15:30.50 in milliseconds.
constexpr int32_t kDay = 739962;
// 13:15:30.50 is 47,730,500 milliseconds.
constexpr int32_t kTime = ((13 * 60 + 15) * 60 + 30) * 1000 + 500;
// 739962 × 86,400,000 + 47,730,500 = 63,932,764,530,500 milliseconds. This needs 64 bits, which is
// why kDay is widened before the multiply.
constexpr int64_t kStampMs = int64_t{kDay} * 86400000 + kTime;

// ---------------------------------------------------------------------------------------
// Type map

struct MapCase {
  // The Btrieve type code and the field's length in bytes.
  uint16_t type, length;
  // The expected outputs of MapBtrieveType, in the order it takes its reference arguments.
  uint16_t logical, subType, units, localSize;
};

class TypeMapTest : public ConvTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(TypeMapTest, MapsTypeAndLength) {
  const MapCase& c = GetParam();
  // Presets every output to 99, so an output the map fails to set cannot match an expected zero by
  // chance.
  uint16_t logical = 99, subType = 99, units = 99, localSize = 99;
  MapBtrieveType(c.type, c.length, logical, subType, units, localSize);
  EXPECT_EQ(logical, c.logical);
  EXPECT_EQ(subType, c.subType);
  EXPECT_EQ(units, c.units);
  EXPECT_EQ(localSize, c.localSize);
}

// Strings of type 0 past 255 bytes change to logical 3, subtype 22, with units capped at 255. Type
// 11 keeps length-1 units, so 257 also switches. Type 10 gives length-1 units, and 13 gives
// length-4 (100→96). Float-like codes take local size 8 whatever their length. An integer of 3
// bytes maps to logical 0, as the unknown code 21 does. Type 15 maps like 14's signed sizes, but
// with subtype 29. The extended date codes map to logical 2, like native date 3. Codes 236 and 240
// map to 10, like native time 4.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, TypeMapTest,
    ::testing::Values(
        MapCase{0, 10, 1, 0, 10, 10}, MapCase{0, 255, 1, 0, 255, 255},
        MapCase{0, 256, 3, 22, 255, 256}, MapCase{1, 1, 5, 0, 2, 1}, MapCase{1, 2, 5, 0, 2, 2},
        MapCase{1, 4, 6, 0, 4, 4}, MapCase{1, 8, 18, 0, 8, 8}, MapCase{1, 3, 0, 0, 3, 3},
        MapCase{2, 4, 7, 0, 4, 8}, MapCase{2, 10, 7, 0, 10, 8}, MapCase{5, 6, 7, 0, 6, 8},
        MapCase{8, 5, 7, 0, 5, 8}, MapCase{9, 4, 7, 0, 4, 8}, MapCase{17, 6, 7, 0, 6, 8},
        MapCase{18, 6, 7, 0, 6, 8}, MapCase{3, 4, 2, 0, 4, 8}, MapCase{4, 4, 10, 0, 4, 8},
        MapCase{6, 8, 7, 21, 8, 8}, MapCase{19, 8, 7, 21, 8, 8}, MapCase{7, 2, 4, 0, 4, 2},
        MapCase{10, 20, 1, 0, 19, 20}, MapCase{11, 1, 9, 0, 1, 1}, MapCase{11, 2, 1, 0, 1, 2},
        MapCase{11, 256, 1, 0, 255, 256}, MapCase{11, 257, 3, 22, 256, 257},
        MapCase{12, 1, 9, 0, 1, 1}, MapCase{12, 300, 3, 22, 299, 300},
        MapCase{13, 3, 9, 0, 3, 3}, MapCase{13, 100, 3, 22, 96, 100},
        MapCase{14, 1, 12, 0, 2, 1}, MapCase{14, 2, 12, 0, 2, 2}, MapCase{14, 4, 13, 0, 4, 4},
        MapCase{14, 6, 9, 0, 6, 6}, MapCase{14, 8, 19, 0, 8, 8}, MapCase{14, 3, 0, 0, 3, 3},
        MapCase{15, 1, 5, 29, 2, 1}, MapCase{15, 2, 5, 29, 2, 2}, MapCase{15, 4, 6, 29, 4, 4},
        MapCase{15, 6, 9, 29, 6, 6}, MapCase{15, 8, 18, 29, 8, 8},
        MapCase{15, 3, 0, 29, 3, 3}, MapCase{16, 1, 4, 0, 1, 1}, MapCase{20, 8, 11, 0, 8, 8},
        MapCase{21, 4, 0, 0, 4, 4}, MapCase{227, 4, 0, 0, 4, 4}, MapCase{228, 4, 2, 0, 4, 4},
        MapCase{233, 4, 2, 0, 4, 4}, MapCase{234, 4, 2, 0, 4, 4}, MapCase{241, 4, 2, 0, 4, 4},
        MapCase{242, 4, 2, 0, 4, 4}, MapCase{243, 6, 2, 0, 6, 6}, MapCase{244, 8, 2, 0, 8, 8},
        MapCase{245, 4, 2, 0, 4, 4}, MapCase{229, 4, 7, 0, 4, 8}, MapCase{230, 2, 7, 0, 2, 8},
        MapCase{231, 8, 7, 0, 8, 8}, MapCase{232, 5, 7, 0, 5, 8}, MapCase{235, 4, 7, 0, 4, 8},
        MapCase{237, 8, 7, 0, 8, 8}, MapCase{238, 10, 7, 0, 10, 8},
        MapCase{239, 4, 7, 0, 4, 8}, MapCase{246, 8, 7, 0, 8, 8}, MapCase{247, 4, 7, 0, 4, 8},
        MapCase{255, 6, 7, 0, 6, 8}, MapCase{236, 4, 10, 0, 4, 4},
        MapCase{240, 4, 10, 0, 4, 4}, MapCase{248, 4, 0, 0, 4, 4}, MapCase{252, 4, 0, 0, 4, 4},
        MapCase{253, 8, 11, 0, 8, 8}, MapCase{254, 8, 7, 21, 8, 8}));

// The flag turns the table's default one-byte row {1, 1, 5, 0, 2, 1} into fldUINT16, keeping two
// units.
TEST_F(ConvTest, OneByteIntegerMapsUnsignedWithSmallIntAsByte) {
  BtrFieldFlags.SmallIntAsByte = true;
  uint16_t logical = 0, subType = 0, units = 0, localSize = 0;
  MapBtrieveType(btInteger, 1, logical, subType, units, localSize);
  EXPECT_EQ(logical, fldUINT16);
  EXPECT_EQ(units, 2);
}

// ---------------------------------------------------------------------------------------
// Descriptor of a FIELD.DDF row

TFieldDDFRow Row(const char* name, uint8_t type, uint16_t offset, uint16_t size,
                 uint8_t decimals) {
  // Zero-initialises the row, so every member not set below is zero.
  TFieldDDFRow row{};
  // The name is blank-padded to the field's width. Its terminator is not copied, as in a stored
  // dictionary row.
  std::memset(row.Name, ' ', sizeof row.Name);
  std::memcpy(row.Name, name, std::strlen(name));
  row.DataType = type;
  row.Offset = offset;
  row.Size = size;
  row.Decimals = decimals;
  return row;
}

TEST_F(ConvTest, DescriptorFromRowTakesNamePlaceAndType) {
  TFieldDesc desc;
  // Fills with 0x5A, so a member the builder leaves unset shows as 0x5A rather than passing as
  // zero.
  std::memset(&desc, 0x5A, sizeof desc);
  // The leading blanks and trailing tab must be trimmed to AMOUNT. A six-byte btDecimal with two
  // decimals maps to fldFLOAT with units 6 and 2.
  TFieldDDFRow row = Row("  AMOUNT\t", btDecimal, 12, 6, 2);
  FieldDescFromDictRow(row, 7, desc);
  EXPECT_EQ(desc.FieldNumber, 7);
  EXPECT_STREQ(desc.FieldName, "AMOUNT");
  EXPECT_EQ(desc.FieldType, fldFLOAT);
  EXPECT_EQ(desc.FieldSubType, 0);
  EXPECT_EQ(desc.FieldUnits1, 6);
  EXPECT_EQ(desc.FieldUnits2, 2);
  EXPECT_EQ(desc.FieldOffset, 12);
  EXPECT_EQ(desc.FieldLength, 6);
  EXPECT_EQ(desc.NullOffset, 0);
  EXPECT_EQ(desc.ValidityState, 2);
  EXPECT_EQ(desc.Rights, 3);
  EXPECT_EQ(desc.Calculated, 0);
  EXPECT_EQ(desc.LocalType, 0);  // the map's local size is not kept here
  EXPECT_EQ(desc.LocalSize, 0);
}

// For these three names, a note field becomes a blob. The graphic and binary subtypes get units 0,
// and the memo gets the length less one (300 → 299).
TEST_F(ConvTest, DescriptorOfBlobTakesSubtypeFromName) {
  struct {
    const char* name;
    uint16_t subType;
    int16_t units;
  } cases[] = {{"PHOTO111", fldstGRAPHIC, 0}, {"DATA222", fldstBINARY, 0},
               {"NOTES", fldstMEMO, 299}};
  for (const auto& c : cases) {
    TFieldDesc desc;
    FieldDescFromDictRow(Row(c.name, btNote, 0, 300, 0), 1, desc);
    EXPECT_EQ(desc.FieldType, fldBLOB) << c.name;
    EXPECT_EQ(desc.FieldSubType, c.subType) << c.name;
    EXPECT_EQ(desc.FieldUnits1, c.units) << c.name;
  }
}

TEST_F(ConvTest, DescriptorNameFillsTwentyCharacters) {
  TFieldDesc desc;
  // A name of twenty characters must come back whole, with its terminator following it.
  FieldDescFromDictRow(Row("ABCDEFGHIJKLMNOPQRST", btString, 0, 4, 0), 1, desc);
  EXPECT_STREQ(desc.FieldName, "ABCDEFGHIJKLMNOPQRST");
}

// ---------------------------------------------------------------------------------------
// Codecs, both ways

// Reads the image, and writes the value back unless the case is one that reads only.
TEST_P(CodecTest, ReadsAndWrites) {
  const CodecCase& c = GetParam();
  // Starts blank at 1, so a read that does not clear it to 0 fails the check.
  int16_t blank = 1;
  EXPECT_EQ(ReadCase(c, blank, c.logical.size()), c.logical);
  EXPECT_EQ(blank, 0);
  // Read-only rows (writable false) skip the write, because their logical value does not map back
  // to the same image.
  if (c.writable) {
    EXPECT_EQ(WriteCase(c), c.btrieve);
  }
}

// Copies the first ten bytes of a long double, which is the 80-bit extended image on platforms
// where long double has that format.
Bytes Extended(double v) {
  long double x = v;
  Bytes out(10);
  std::memcpy(out.data(), &x, 10);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    EveryTypeAndLength, CodecTest,
    ::testing::Values(
        CodecCase{"string", 0, 10, 0, Text("abc       "), Z("abc")},
        CodecCase{"string_inner_blank", 0, 6, 0, Text("a b   "), Z("a b")},
        CodecCase{"string_full", 0, 3, 0, Text("abc"), Z("abc")},
        CodecCase{"string_memo", 0, 300, 0, Text("x" + std::string(299, ' ')), Z("x")},
        // Padding cut a word at a time must stop at the text, inner blanks kept.
        CodecCase{"string_long_padding", 0, 24, 0,
                  Text(std::string("a        b").append(14, ' ')), Z("a        b")},
        CodecCase{"string_only_blanks", 0, 17, 0, Text(std::string(17, ' ')), Z(""), false},
        CodecCase{"int1", 1, 1, 0, Hex("FF"), I16(-1)},
        CodecCase{"int1_max", 1, 1, 0, Hex("7F"), I16(127)},
        CodecCase{"int2", 1, 2, 0, Hex("34 12"), I16(0x1234)},
        CodecCase{"int4", 1, 4, 0, Hex("78 56 34 12"), I32(0x12345678)},
        CodecCase{"int8", 1, 8, 0, Hex("01 00 00 00 00 00 00 80"), I64(INT64_MIN + 1),
                  false},
        CodecCase{"float4", 2, 4, 0, Hex("00 00 C0 3F"), D(1.5)},
        CodecCase{"float8", 2, 8, 0, D(-2.25), D(-2.25)},
        CodecCase{"float10", 2, 10, 0, Extended(1234.5), D(1234.5)},
        CodecCase{"date", 3, 4, 0, Hex("0C 0C EA 07"), I32(kDay)},
        CodecCase{"date_first_day", 3, 4, 0, Hex("01 01 01 00"), I32(1)},
        CodecCase{"date_1899", 3, 4, 0, Hex("1E 0C 6B 07"), I32(693594)},
        CodecCase{"time", 4, 4, 0, Hex("32 1E 0F 0D"), I32(kTime)},
        CodecCase{"decimal", 5, 3, 2, Hex("12 34 5F"), D(123.45)},
        CodecCase{"decimal_negative", 5, 3, 2, Hex("12 34 5D"), D(-123.45)},
        CodecCase{"decimal_small", 5, 4, 4, Hex("00 00 00 5F"), D(0.0005)},
        CodecCase{"money", 6, 3, 0, Hex("00 12 3F"), D(1.23)},
        CodecCase{"logical", 7, 2, 0, Hex("01 00"), I32(-1)},
        CodecCase{"logical1", 7, 1, 0, Hex("01"), I32(-1)},
        CodecCase{"logical4", 7, 4, 0, Hex("01 00 00 00"), I32(-1)},
        CodecCase{"numeric_neg1", 8, 5, 0, Text("0012J"), D(-121)},
        CodecCase{"numeric_neg0", 8, 5, 0, Text("0012}"), D(-120)},
        CodecCase{"numeric_pos0", 8, 5, 0, Text("0012{"), D(120)},
        CodecCase{"numeric_pos9", 8, 5, 0, Text("0012I"), D(129)},
        CodecCase{"numeric_decimals", 8, 5, 2, Text("0123E"), D(12.35)},
        CodecCase{"numeric_plain_digit", 8, 5, 0, Text("00125"), D(125), false},
        CodecCase{"bfloat4", 9, 4, 0, Hex("00 00 00 81"), D(1.0)},
        CodecCase{"bfloat4_negative", 9, 4, 0, Hex("00 00 C0 81"), D(-1.5)},
        CodecCase{"bfloat4_tenth", 9, 4, 0, Hex("CD CC 4C 7D"), D(static_cast<float>(0.1))},
        CodecCase{"bfloat8", 9, 8, 0, Hex("00 00 00 00 00 00 20 84"), D(10.0)},
        CodecCase{"lstring", 10, 6, 0, Hex("03 61 62 63 00 00"), Z("abc")},
        CodecCase{"lstring_full", 10, 4, 0, Hex("03 61 62 63"), Z("abc")},
        CodecCase{"zstring", 11, 6, 0, Hex("61 62 63 00 00 00"), Z("abc")},
        CodecCase{"zstring_full", 11, 4, 0, Hex("61 62 63 00"), Z("abc")},
        CodecCase{"zstring_byte", 11, 1, 0, Hex("41"), Hex("41"), false},
        CodecCase{"note", 12, 6, 0, Hex("61 62 63 00 00 00"), Z("abc"), false},
        CodecCase{"lvar", 13, 5, 0, Hex("01 00 FF 7F 02"), Hex("01 00 FF 7F 02")},
        CodecCase{"unsigned1", 14, 1, 0, Hex("FF"), U16(255)},
        CodecCase{"unsigned2", 14, 2, 0, Hex("FF FF"), U16(65535)},
        CodecCase{"unsigned4", 14, 4, 0, Hex("FF FF FF FF"), Value(uint32_t{0xFFFFFFFF})},
        CodecCase{"unsigned6", 14, 6, 0, Hex("01 02 03 04 05 06"), Hex("01 02 03 04 05 06")},
        CodecCase{"unsigned8", 14, 8, 0, Hex("FF FF FF FF FF FF FF FF"), Value(UINT64_MAX)},
        CodecCase{"autoinc2", 15, 2, 0, Hex("05 00"), I16(5)},
        CodecCase{"autoinc4", 15, 4, 0, Hex("05 00 00 00"), I32(5)},
        CodecCase{"bit", 16, 1, 3, Hex("08"), I16(-1), false},
        CodecCase{"bit_clear", 16, 1, 3, Hex("F7"), I16(0), false},
        CodecCase{"trailing_sign", 17, 6, 2, Text("01234-"), D(-12.34)},
        CodecCase{"trailing_sign_pos", 17, 4, 0, Text("007+"), D(7)},
        CodecCase{"signed_ascii", 18, 5, 0, Text("0012J"), D(-121)},
        CodecCase{"currency", 19, 8, 0, I64(1234567), D(123.4567)},
        CodecCase{"currency_negative", 19, 8, 0, I64(-5000), D(-0.5)},
        CodecCase{"timestamp", 20, 8, 0, I64((kStampMs - 86400000) * 10000), D(kStampMs)},
        CodecCase{"numeric_232", 232, 5, 0, Text("0012J"), D(-121)},
        CodecCase{"bcd_float", 238, 10, 0, Hex("43 00 00 00 00 00 00 50 34 12"), D(123.45)},
        CodecCase{"bcd_float_negative", 238, 10, 0, Hex("C0 00 00 00 00 00 00 00 00 50"),
                  D(-0.5)},
        CodecCase{"bcd_float_small", 238, 10, 0, Hex("3E 00 00 00 00 00 00 50 12 78"),
                  D(0.0078125)},
        CodecCase{"date_time", 253, 8, 0, D(1.5),
                  D((693594.0 + 1) * 86400000 + 43200000)},
        CodecCase{"real48", 255, 6, 0, Hex("81 00 00 00 00 00"), D(1.0)},
        CodecCase{"real48_negative", 255, 6, 0, Hex("82 00 00 00 00 A0"), D(-2.5)}),
    CaseName);

// A fixed-width text reads without its trailing blanks, whatever their number and the
// field's width; blanks inside the text, and a text ended by a zero, stay as they are.
TEST_F(ConvTest, StringsLoseEveryTrailingBlankAndNothingElse) {
  // Tries every width from 1 to 40, every text length up to the width, four bodies with blanks
  // placed differently, and both ends, with and without a zero.
  for (uint16_t width = 1; width <= 40; ++width) {
    for (size_t length = 0; length <= width; ++length) {
      for (const char* body : {"x", "a b", " lead", "end "}) {
        // Cuts the body to the length, then pads it with letters. For example, "x" at length 3
        // becomes "xbc", and "end " at length 4 keeps its trailing blank, which the expected text
        // then drops.
        std::string text = std::string(body).substr(0, length);
        while (text.size() < length) text += static_cast<char>('a' + text.size() % 26);
        for (const bool zeroEnded : {false, true}) {
          std::vector<char> stored(width, ' ');
          std::memcpy(stored.data(), text.data(), text.size());
          // A zero fits only when the text is shorter than the field. A full field stays
          // unterminated.
          if (zeroEnded && text.size() < width) stored[text.size()] = '\0';
          // The reference: up to the first zero, then blanks off the end one by one.
          std::string expected(stored.data(), strnlen(stored.data(), width));
          while (!expected.empty() && expected.back() == ' ') expected.pop_back();
          // Terminates the destination at its last byte, so std::string stops there even when the
          // read writes nothing.
          std::vector<char> read(width + 1u, '#');
          read[width] = '\0';
          int16_t blank = 0;
          ReadBtrieveValue(btString, width, 0, blank, read.data(), stored.data(), width);
          // Only an empty expected text may read as blank, and the destination is not compared
          // then.
          if (blank) {  // an all-zero field reads as blank, nothing written
            EXPECT_TRUE(expected.empty());
            continue;
          }
          EXPECT_EQ(std::string(read.data()), expected)
              << "width " << width << ", text '" << text << "'" << (zeroEnded ? ", zero-ended" : "");
        }
      }
    }
  }
}

// A text is read up to its first zero wherever that stands (inside the first word, the
// bytes after the last whole word, or nowhere), in fields from a few bytes to a memo's width;
// the read writes the text and its terminator and no byte after them.
TEST_F(ConvTest, StringReadStopsAtTheFirstZeroAndWritesNothingPastItsText) {
  // The widths sit on both sides of multiples of 8, 16, 32 and 64, and 90 stands for a memo-sized
  // field.
  for (const uint16_t width : {1, 3, 7, 8, 9, 15, 16, 17, 20, 23, 24, 31, 33, 63, 64, 65, 90}) {
    for (size_t zeroAt = 0; zeroAt <= width; ++zeroAt) {
      for (const char fill : {'x', ' '}) {
        std::vector<char> stored(width);
        // A blank fill still begins with "aa", and the byte before the zero is 'e'. For width 8,
        // zero at 4 and fill ' ', the bytes are "aa e", a zero, two blanks and a zero, so the
        // expected text is "aa e".
        for (size_t i = 0; i < width; ++i) stored[i] = i + 1 == zeroAt ? 'e' : fill == ' ' && i < 2 ? 'a' : fill;
        if (zeroAt < width) stored[zeroAt] = '\0';
        // A second zero after the first must not be taken for the end.
        if (zeroAt + 3 < width) stored[zeroAt + 3] = '\0';
        // zeroAt equal to the width means there is no zero, so the whole field is the text.
        std::string expected(stored.data(), std::min<size_t>(zeroAt, width));
        while (!expected.empty() && expected.back() == ' ') expected.pop_back();
        // Eight spare '#' bytes show any write past the terminator.
        std::vector<char> read(width + 8u, '#');
        int16_t blank = 0;
        ReadBtrieveValue(btString, width, 0, blank, read.data(), stored.data(), width);
        if (blank) {
          // Only a zero in the first byte gives an empty text, since a blank fill still starts
          // with "aa".
          EXPECT_EQ(zeroAt, 0u) << "width " << width;
          continue;
        }
        const std::string got(read.data());
        EXPECT_EQ(got, expected) << "width " << width << ", zero at " << zeroAt << ", fill '" << fill << "'";
        // Starts one byte past the terminator, which the read itself must write.
        for (size_t i = got.size() + 1; i < read.size(); ++i)
          ASSERT_EQ(read[i], '#') << "width " << width << ", zero at " << zeroAt << ", byte " << i;
      }
    }
  }
}

TEST_F(ConvTest, TimeStampShiftsByTimeZoneBias) {
  // The bias is in minutes, and -60 takes a further 3,600,000 ms off the stored value. The stored
  // value is (kStampMs − 86,400,000 − 3,600,000) × 10,000.
  TimeZoneBias = -60;  // one hour east of UTC
  const CodecCase c{"ts", 20, 8, 0, I64((kStampMs - 86400000 - 3600000) * 10000), D(kStampMs)};
  int16_t blank = 0;
  EXPECT_EQ(ReadCase(c, blank, 8), c.logical);
  EXPECT_EQ(WriteCase(c), c.btrieve);
}

// "No time stamp" (0) is written as eight zero bytes, and those read back as blank, not as a
// value no date-time can show.
TEST_F(ConvTest, NoTimeStampWritesZerosThatReadAsBlank) {
  // A logical 0 must write eight zero bytes, and reading them back must set blank to -1.
  const CodecCase c{"ts0", 20, 8, 0, I64(0), D(0)};
  EXPECT_EQ(WriteCase(c), c.btrieve);
  int16_t blank = 0;
  ReadCase(c, blank, 8);
  EXPECT_EQ(blank, -1);
}

TEST_F(ConvTest, BitWriteKeepsOtherBits) {
  // 0x81 has bits 0 and 7 set, and decimals gives the bit number. Setting bit 3 gives 0x89, and
  // clearing bit 7 then gives 0x09.
  uint8_t field = 0x81;
  const int16_t on = -1, off = 0;
  WriteBtrieveValue(btBit, 1, 3, &field, &on);
  EXPECT_EQ(field, 0x89);
  WriteBtrieveValue(btBit, 1, 7, &field, &off);
  EXPECT_EQ(field, 0x09);
}

TEST_F(ConvTest, BitAboveSevenReadsFalse) {
  const uint8_t field = 0xFF;
  // Decimals 8 names no bit of the byte, so the read gives 0 even with every bit set.
  int16_t value = 1, blank = 0;
  ReadBtrieveValue(btBit, 1, 8, blank, &value, &field, 1);
  EXPECT_EQ(value, 0);
}

TEST_F(ConvTest, FalseLogicalWritesZero) {
  uint8_t field[4] = {9, 9, 9, 9};
  const int32_t no = 0;
  // False must clear all four bytes, not just the first.
  WriteBtrieveValue(btLogical, 4, 0, field, &no);
  EXPECT_EQ(Bytes(field, field + 4), Hex("00 00 00 00"));
}

// ---------------------------------------------------------------------------------------
// Blank rules

TEST_P(BlankTest, ReadsAnAllZeroField) {
  const BlankCase& c = GetParam();
  const Bytes zeros(c.length, 0);
  // 16 bytes cover the widest logical value read here, and 0xEE shows which bytes were written.
  Guarded out(16, 0xEE);
  // Starts blank at 7, a value no rule produces, so the read must set it.
  int16_t blank = 7;
  ReadBtrieveValue(c.type, c.length, 0, blank, out.data(), zeros.data(), c.length);
  EXPECT_EQ(blank, c.blank);
  EXPECT_TRUE(out.GuardsIntact());
  const Bytes inner = out.Inner();
  switch (c.value) {
    case BlankRead::Untouched: EXPECT_EQ(inner, Bytes(16, 0xEE)); break;
    case BlankRead::ZeroNumber: EXPECT_EQ(Bytes(inner.begin(), inner.begin() + 8), D(0)); break;
    case BlankRead::ZeroInteger: EXPECT_EQ(Bytes(inner.begin(), inner.begin() + 4), I32(0)); break;
    case BlankRead::EmptyText: EXPECT_EQ(inner[0], 0); break;
  }
}

// A note reads as empty text, yet is blank. Unsigned, logical and float fields read 0 and are
// never blank.
INSTANTIATE_TEST_SUITE_P(
    NativeTypes, BlankTest,
    ::testing::Values(BlankCase{"string", 0, 8, -1, BlankRead::Untouched},
                      BlankCase{"date", 3, 4, -1, BlankRead::Untouched},
                      BlankCase{"time", 4, 4, -1, BlankRead::Untouched},
                      BlankCase{"lstring", 10, 8, -1, BlankRead::Untouched},
                      BlankCase{"zstring", 11, 8, -1, BlankRead::Untouched},
                      BlankCase{"note", 12, 6, -1, BlankRead::EmptyText},  // read all the same
                      BlankCase{"date_time", 253, 8, -1, BlankRead::Untouched},
                      BlankCase{"timestamp", 20, 8, -1, BlankRead::Untouched},
                      BlankCase{"decimal", 5, 4, 0, BlankRead::ZeroNumber},
                      BlankCase{"money", 6, 4, 0, BlankRead::ZeroNumber},
                      BlankCase{"numeric", 8, 4, 0, BlankRead::ZeroNumber},
                      BlankCase{"bfloat", 9, 4, 0, BlankRead::ZeroNumber},
                      BlankCase{"trailing_sign", 17, 4, 0, BlankRead::ZeroNumber},
                      BlankCase{"signed_ascii", 18, 4, 0, BlankRead::ZeroNumber},
                      BlankCase{"numeric_232", 232, 4, 0, BlankRead::ZeroNumber},
                      BlankCase{"bcd_float", 238, 10, 0, BlankRead::ZeroNumber},
                      BlankCase{"real48", 255, 6, 0, BlankRead::ZeroNumber},
                      // Unsigned fields and logicals are never blank.
                      BlankCase{"unsigned", 14, 4, 0, BlankRead::ZeroInteger},
                      BlankCase{"logical", 7, 4, 0, BlankRead::ZeroInteger},
                      BlankCase{"float", 2, 8, 0, BlankRead::ZeroNumber}),
    BlankCaseName);

// A field is all zeros only when every byte of it is: one byte set anywhere, in a field of
// any length, makes a text or an integer read as a value.
TEST_F(ConvTest, OneByteSetAnywhereIsNotBlank) {
  struct Case {
    uint16_t type;
    std::vector<uint16_t> lengths;
  } cases[] = {{btString, {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 20, 23}}, {btInteger, {2, 4, 8}}};
  for (const Case& c : cases) {
    for (uint16_t length : c.lengths) {
      Bytes field(length, 0);
      Guarded out(32, 0xEE);
      int16_t blank = 0;
      ReadBtrieveValue(c.type, length, 0, blank, out.data(), field.data(), length);
      // First the all-zero field must be blank. Then each single nonzero byte position must make
      // it a value.
      EXPECT_EQ(blank, -1) << c.type << " all zeros, length " << length;
      for (uint16_t at = 0; at < length; ++at) {
        field.assign(length, 0);
        field[at] = 0x41;
        // Sets blank to -1 before each read, so the read has to clear it to 0.
        blank = -1;
        ReadBtrieveValue(c.type, length, 0, blank, out.data(), field.data(), length);
        EXPECT_EQ(blank, 0) << c.type << " length " << length << ", byte " << at;
      }
      EXPECT_TRUE(out.GuardsIntact());
    }
  }
}

TEST_F(ConvTest, ZeroIntegerIsBlankUnlessIntegersShowAsZero) {
  const Bytes zeros(4, 0);
  for (bool showAsZero : {false, true}) {
    BtrFieldFlags.IntegersShowAsZero = showAsZero;
    for (uint16_t type : {btInteger, btAutoInc}) {
      int32_t value = 7;
      int16_t blank = 0;
      ReadBtrieveValue(type, 4, 0, blank, &value, zeros.data(), 4);
      // The value reads 0 either way. Only the blank flag follows IntegersShowAsZero.
      EXPECT_EQ(value, 0);
      EXPECT_EQ(blank, showAsZero ? 0 : -1) << type;
    }
  }
}

TEST_F(ConvTest, NullDestinationOnlyTestsForBlank) {
  const Bytes zeros(4, 0), date = Hex("0C 0C EA 07");
  int16_t blank = 0;
  // With no destination, the call only decides blank: zeros are blank and a real date is not.
  ReadBtrieveValue(btDate, 4, 0, blank, nullptr, zeros.data(), 4);
  EXPECT_EQ(blank, -1);
  ReadBtrieveValue(btDate, 4, 0, blank, nullptr, date.data(), 4);
  EXPECT_EQ(blank, 0);
}

// The types read before the rule table (text, whole numbers, 8-byte floats) keep their
// blank rules: an empty text is blank, with or without a destination; a zero whole number
// is blank only when read; an 8-byte float of zeros reads as 0.0 and is never blank.
TEST_F(ConvTest, CommonTypesKeepTheirBlankRulesWithAndWithoutADestination) {
  struct Case {
    const char* name;
    uint16_t type;
    uint16_t length;
    bool empty;
    int16_t blankRead;
    int16_t blankTestOnly;
  };
  const Case cases[] = {
      {"text_empty", btString, 12, true, -1, -1},     {"text", btString, 12, false, 0, 0},
      {"integer_zero", btInteger, 4, true, -1, 0},    {"integer", btInteger, 4, false, 0, 0},
      {"autoinc_zero", btAutoInc, 2, true, -1, 0},    {"autoinc", btAutoInc, 2, false, 0, 0},
      {"float_zero", btFloat, 8, true, 0, 0},         {"float", btFloat, 8, false, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes stored(c.length, 0);
    // A non-empty text starts with 'A'. A non-empty float has only its last byte set, 0x3F, which
    // gives a positive double.
    if (!c.empty) stored[0] = c.type == btFloat ? 0 : 'A';
    if (!c.empty && c.type == btFloat) stored[7] = 0x3F;  // a positive double
    std::vector<uint8_t> read(32, 0xEE);
    int16_t blank = 7;
    ReadBtrieveValue(c.type, c.length, 0, blank, read.data(), stored.data(), c.length);
    EXPECT_EQ(blank, c.blankRead) << c.name;
    // The float's bytes are compared as a double, so zeros must come back as 0.0 with blank 0.
    if (c.type == btFloat) {
      double expected = 0;
      std::memcpy(&expected, stored.data(), 8);
      double got = -1;
      std::memcpy(&got, read.data(), 8);
      EXPECT_EQ(got, expected) << c.name;
    }
    if (c.type == btString && c.empty) {
      EXPECT_EQ(read[0], 0xEE) << c.name << ": a blank text writes nothing";
    }
    blank = 7;
    // A zero whole number is blank only when read into a destination, so here it must report 0.
    ReadBtrieveValue(c.type, c.length, 0, blank, nullptr, stored.data(), c.length);
    EXPECT_EQ(blank, c.blankTestOnly) << c.name << " without a destination";
  }
}

TEST_F(ConvTest, BlankFillSizes) {
  // A four-byte float still clears 8 bytes, the width of its logical double. A blob clears at most
  // 255 bytes.
  EXPECT_EQ(BlankFillSize(fldFLOAT, 4), 8);
  EXPECT_EQ(BlankFillSize(fldZSTRING, 11), 11);
  EXPECT_EQ(BlankFillSize(fldBLOB, 1000), 255);
  // A blob shorter than 255 bytes is cleared over its own length only.
  EXPECT_EQ(BlankFillSize(fldBLOB, 100), 100);
}

// ---------------------------------------------------------------------------------------
// Dates and times out of the ordinary

TEST_F(ConvTest, DateWithAZeroPartReadsDayZero) {
  // Each image zeroes one part, the day, the month or the year. A single zero part gives day 0 but
  // is not blank, because only an all-zero field is.
  for (const char* image : {"00 0C EA 07", "0C 00 EA 07", "0C 0C 00 00"}) {
    const Bytes field = Hex(image);
    int32_t day = 7;
    int16_t blank = 0;
    ReadBtrieveValue(btDate, 4, 0, blank, &day, field.data(), 4);
    EXPECT_EQ(day, 0) << image;
    EXPECT_EQ(blank, 0) << image;
  }
}

TEST_F(ConvTest, InvalidTimeReadsZero) {
  // The hour is the last byte, as in the time row, and 0x18 makes it hour 24, so the read gives 0.
  const Bytes field = Hex("00 00 00 18");  // hour 24
  int32_t msecs = 7;
  int16_t blank = 0;
  ReadBtrieveValue(btTime, 4, 0, blank, &msecs, field.data(), 4);
  EXPECT_EQ(msecs, 0);
}

TEST_F(ConvTest, DayZeroWritesTheBlankDate) {
  // Day 0 must write the all-zero date, the blank image.
  const CodecCase c{"date0", 3, 4, 0, Hex("00 00 00 00"), I32(0)};
  EXPECT_EQ(WriteCase(c), c.btrieve);
}

// ---------------------------------------------------------------------------------------
// Failures and the "Read" and "Write" flags

struct FailureCase {
  const char* name;
  uint16_t type;
  uint16_t length;
  int16_t decimals;
  // A Btrieve image to read, or a logical value to write.
  Bytes value;  // a Btrieve image to read or a logical value to write
};
// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

class ReadFailureTest : public ConvTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReadFailureTest, RaisesOrZeroFillsWithRead) {
  const FailureCase& c = GetParam();
  Guarded out(16, 0xEE);
  int16_t blank = 0;
  // The first read does not set Read, and it must fail.
  EXPECT_EQ(StatusOf([&] {
              ReadBtrieveValue(c.type, c.length, c.decimals, blank, out.data(), c.value.data(),
                               c.length);
            }),
            kConversionFailedStatus);
  // Once Read is set, the same read must return normally and clear the destination.
  BtrFieldFlags.Read = true;
  EXPECT_EQ(StatusOf([&] {
              ReadBtrieveValue(c.type, c.length, c.decimals, blank, out.data(), c.value.data(),
                               c.length);
            }),
            0);
  uint16_t logical = 0, subType = 0, units = 0, localSize = 0;
  MapBtrieveType(c.type, c.length, logical, subType, units, localSize);
  // The clear width comes from the type map. float6 maps to fldFLOAT, so 8 bytes are cleared,
  // while int3 maps to logical 0 and clears its own 3 bytes.
  const size_t cleared = logical == fldFLOAT ? 8 : c.length;
  const Bytes inner = out.Inner();
  EXPECT_EQ(Bytes(inner.begin(), inner.begin() + static_cast<long>(cleared)), Bytes(cleared, 0));
  EXPECT_TRUE(out.GuardsIntact());
}

// impossible_date is day 30 of month 2 in 2026. numeric_blank_digit has a blank where a digit
// belongs. sts_no_sign lacks the trailing sign that type 17 needs. Code 21 maps to logical 0, and
// 250 is an extended code with no codec.
INSTANTIATE_TEST_SUITE_P(
    Codecs, ReadFailureTest,
    ::testing::Values(FailureCase{"int3", 1, 3, 0, Hex("01 02 03")},
                      FailureCase{"int6", 1, 6, 0, Hex("01 02 03 04 05 06")},
                      FailureCase{"float6", 2, 6, 0, Hex("01 02 03 04 05 06")},
                      FailureCase{"impossible_date", 3, 4, 0, Hex("1E 02 EA 07")},
                      FailureCase{"packed_bad_digit", 5, 2, 0, Hex("1A 2F")},
                      FailureCase{"numeric_bad_sign", 8, 3, 0, Text("12#")},
                      FailureCase{"numeric_blank_digit", 8, 3, 0, Text(" 12")},
                      FailureCase{"sts_no_sign", 17, 3, 0, Text("123")},
                      FailureCase{"bfloat6", 9, 6, 0, Hex("01 02 03 04 05 06")},
                      FailureCase{"unknown_type", 21, 4, 0, Hex("01 02 03 04")},
                      FailureCase{"unsupported_ext", 250, 4, 0, Hex("01 02 03 04")}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

class WriteFailureTest : public ConvTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriteFailureTest, RaisesOrSkipsWithWriteAndLeavesTheFieldZero) {
  const FailureCase& c = GetParam();
  Bytes source = c.value;
  // Pads the source to 16 zero bytes, so a codec reading a wider logical value than the case
  // supplies reads zeros.
  source.resize(16, 0);
  for (bool skip : {false, true}) {
    BtrFieldFlags.Write = skip;
    // Fills the field with 0xEE, so both paths must be seen to zero exactly its length.
    Guarded out(c.length, 0xEE);
    EXPECT_EQ(StatusOf([&] {
                WriteBtrieveValue(c.type, c.length, c.decimals, out.data(), source.data());
              }),
              skip ? 0 : kConversionFailedStatus)
        << skip;
    EXPECT_EQ(out.Inner(), Bytes(c.length, 0)) << skip;
    EXPECT_TRUE(out.GuardsIntact()) << skip;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, WriteFailureTest,
    ::testing::Values(
        FailureCase{"int8", 1, 8, 0, I64(5)},
        // An integer too large for its field is an error, not its low bytes.
        FailureCase{"int1_300", 1, 1, 0, I16(300)},
        FailureCase{"int1_minus129", 1, 1, 0, I16(-129)},
        FailureCase{"unsigned1_256", 14, 1, 0, U16(256)},
        FailureCase{"autoinc1_128", 15, 1, 0, I16(128)},
        // A packed or numeric value too large for its field is an error.
        FailureCase{"packed_too_large", 5, 3, 2, D(1234.5)},
        FailureCase{"money_too_large", 6, 2, 0, D(10.0)},
        FailureCase{"numeric_too_large", 8, 3, 0, D(1234)},
        FailureCase{"signed_ascii_too_large", 18, 3, 1, D(-100.5)},
        FailureCase{"sts_too_large", 17, 4, 0, D(1000)},
        FailureCase{"numeric_232_too_large", 232, 2, 0, D(100)},
        FailureCase{"packed_nan", 5, 3, 0, D(std::nan(""))},
        FailureCase{"float4_too_large", 2, 4, 0, D(1e39)},
        FailureCase{"float3", 2, 3, 0, D(1)},
        FailureCase{"bfloat_too_large", 9, 8, 0, D(1e300)},
        FailureCase{"logical3", 7, 3, 0, I32(-1)},
        FailureCase{"note", 12, 8, 0, Z("abc")},
        FailureCase{"date_out_of_range", 3, 4, 0, I32(-5)},
        FailureCase{"time_out_of_range", 4, 4, 0, I32(86400000)},
        FailureCase{"currency_too_large", 19, 8, 0, D(1e16)},
        FailureCase{"bcd_float_too_large", 238, 10, 0, D(1e70)},
        FailureCase{"real48_too_large", 255, 6, 0, D(1e300)},
        FailureCase{"timestamp_before_year_1", 20, 8, 0, D(-5e10)},
        FailureCase{"unknown_type", 100, 4, 0, I32(1)}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ConvTest, FailedReadIsAnEngineErrorWithTheEngineText) {
  const Bytes field = Hex("01 02 03");
  int32_t value = 0;
  int16_t blank = 0;
  // Reads a three-byte integer, a length the codec has no layout for.
  try {
    ReadBtrieveValue(btInteger, 3, 0, blank, &value, field.data(), 3);
    // Reached only if the read returned instead of throwing.
    FAIL() << "no failure";
  } catch (const EBtrieveEngineError& e) {
    EXPECT_EQ(e.Status(), kConversionFailedStatus);
    EXPECT_FALSE(e.NativeMessage().empty());
  }
}

// ---------------------------------------------------------------------------------------
// The faults of the old codecs

TEST_F(ConvTest, StringWriteStaysInsideItsField) {
  const std::string longText = "abcdefghij";
  for (bool padded : {true, false}) {
    BtrFieldFlags.StringPaddedSpaces = padded;
    Guarded out(4, 0xEE);
    // Ten characters must be cut to the four-byte field, padded or not, with no terminator written
    // past it.
    WriteBtrieveValue(btString, 4, 0, out.data(), Z(longText).data());
    EXPECT_EQ(out.Inner(), Text("abcd"));
    EXPECT_TRUE(out.GuardsIntact());
  }
}

TEST_F(ConvTest, StringWithoutPaddingEndsWithZero) {
  BtrFieldFlags.StringPaddedSpaces = false;
  Guarded out(10, 0xEE);
  // Without padding, the text is followed by zeros to the field's end.
  WriteBtrieveValue(btString, 10, 0, out.data(), Z("abc").data());
  EXPECT_EQ(out.Inner(), Hex("61 62 63 00 00 00 00 00 00 00"));
}

TEST_F(ConvTest, FourByteFloatKeepsSinglePrecision) {
  // The values test tiny magnitudes, several significant digits and a value near the float limit.
  // Each must equal its float cast and must not become zero.
  for (double v : {0.00004, 1e-30, 123456.789, -3.0e38}) {
    float stored = 0;
    WriteBtrieveValue(btFloat, 4, 0, &stored, &v);
    EXPECT_EQ(stored, static_cast<float>(v)) << v;
    EXPECT_NE(stored, 0.0f) << v;
  }
}

TEST_F(ConvTest, CurrencyWriteStoresTheValue) {
  const double v = -1234.5678;
  int64_t stored = 0;
  // -1234.5678 × 10,000 must store -12,345,678.
  WriteBtrieveValue(btCurrency, 8, 0, &stored, &v);
  EXPECT_EQ(stored, -12345678);
}

TEST_F(ConvTest, PackedWriteRoundsToTheFieldsDecimals) {
  // 1.235 at two decimals rounds to 1.24, which gives digits 00124 with the plus sign F.
  const CodecCase c{"packed_round", 5, 3, 2, Hex("00 12 4F"), D(1.235)};
  EXPECT_EQ(WriteCase(c), c.btrieve);
  // A negative value that rounds to zero is written as zero, not as minus zero.
  const CodecCase z{"packed_minus_zero", 5, 2, 2, Hex("00 0F"), D(-0.001)};
  EXPECT_EQ(WriteCase(z), z.btrieve);
}

TEST_F(ConvTest, LargestValueThatFitsIsWritten) {
  // 999.99 fills the five digits of a 3-byte packed field. For type 8, R ends "99R", a minus sign
  // on the last 9, so it reads -999. "999+" fills type 17's three digits.
  const CodecCase packed{"packed_full", 5, 3, 2, Hex("99 99 9F"), D(999.99)};
  const CodecCase numeric{"numeric_full", 8, 3, 0, Text("99R"), D(-999)};
  const CodecCase sts{"sts_full", 17, 4, 0, Text("999+"), D(999)};
  EXPECT_EQ(WriteCase(packed), packed.btrieve);
  EXPECT_EQ(WriteCase(numeric), numeric.btrieve);
  EXPECT_EQ(WriteCase(sts), sts.btrieve);
}

// ---------------------------------------------------------------------------------------
// Flags

TEST_F(ConvTest, SmallIntAsByteReadsAndWritesUnsignedBytes) {
  BtrFieldFlags.SmallIntAsByte = true;
  const CodecCase c{"byte", 1, 1, 0, Hex("FF"), U16(255)};
  int16_t blank = 0;
  // The one-byte FF reads as unsigned 255 into a two-byte destination, and writes back as FF.
  EXPECT_EQ(ReadCase(c, blank, 2), c.logical);
  EXPECT_EQ(WriteCase(c), c.btrieve);
}

// ---------------------------------------------------------------------------------------
// Round trips over many values, where a single table row would show little.

TEST_F(ConvTest, NumbersRoundTripThroughEveryNumberCodec) {
  struct {
    uint16_t type, length;
    // The decimal-text types get four decimals, enough for 12345.6789. Binary and float types take
    // no decimals.
    int16_t decimals;
  } fields[] = {{5, 8, 4}, {8, 10, 4}, {17, 10, 4}, {18, 10, 4}, {232, 10, 4}, {238, 10, 0},
                {255, 6, 0}, {9, 8, 0}, {2, 10, 0}, {19, 8, 0}};
  for (double v : {0.5, -0.5, 1.0, 12345.6789, -98765.4321, 0.0001})
    for (const auto& f : fields)
      EXPECT_NEAR(RoundTrip(f.type, f.length, f.decimals, v), v, std::fabs(v) * 1e-11)
          << f.type << " " << v;
}

TEST_F(ConvTest, DatesAndTimesRoundTrip) {
  // Day 693594 is the one the date_1899 row reads.
  for (int32_t day : {1, 693594, kDay, 3652059})  // 0001-01-01 ... 9999-12-31
    EXPECT_EQ(RoundTrip(btDate, 4, 0, day), day);
  // btTime keeps hundredths, as the 50 in the time row shows, so every test time is a multiple of
  // 10 ms.
  for (int32_t msecs : {10, 999990, kTime, 86399990})
    EXPECT_EQ(RoundTrip(btTime, 4, 0, msecs), msecs);
}

}  // namespace
