/*
 * Checks the built-in string table from three sides: the raw entries StringEntries lists, the
 * status texts reached through kStatusTextBase, and the database error names reached through
 * kDbiErrorNameBase beside the parallel kDbiErrorCodes array. LoadStr is the one way in: it
 * returns a view of an entry's own text, or an empty view for an id without one. The error tests
 * tie each index to both a code and a name, so a change to either list has to keep the two in the
 * same order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "resources/DbiErrorCodes.h"
#include "resources/StringTable.h"

namespace {

using resources::kDbiErrorCodes;
using resources::kDbiErrorCount;
using resources::LoadStr;
using resources::StringEntries;

// A status, which may be negative as -125 and -101 below show, maps to a text id by plain addition
// to the base; nothing checks the range here, so statuses without a text rely on LoadStr's empty
// result.
std::string_view StatusText(int status) { return LoadStr(resources::kStatusTextBase + status); }
// Index i of kDbiErrorCodes has its name at kDbiErrorNameBase + i, so the names list and the codes
// array must stay in step.
std::string_view DbiName(std::size_t index) {
  return LoadStr(resources::kDbiErrorNameBase + static_cast<int>(index));
}

TEST(StringTable, IdsAreStrictlyAscendingAndEachIsFoundByLoadStr) {
  const auto entries = StringEntries();
  ASSERT_FALSE(entries.empty());
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_LT(entries[i - 1].id, entries[i].id) << "at position " << i;
  }
  for (const auto& e : entries) {
    ASSERT_NE(e.text, nullptr) << e.id;
    // Comparing data() pointers, not contents, shows LoadStr hands back a view onto the entry's
    // own text.
    EXPECT_EQ(LoadStr(e.id).data(), e.text) << e.id;
  }
}

TEST(StringTable, EveryIdLiesInAKnownRange) {
  const auto in = [](int id, int lo, int hi) { return id >= lo && id <= hi; };
  for (const auto& e : StringEntries()) {
    EXPECT_TRUE(in(e.id, 4875, 4899) || in(e.id, 5001, 5162) || in(e.id, 5200, 5381) || in(e.id, 5501, 5570) ||
                in(e.id, 5800, 5917) || in(e.id, 6001, 6021) || in(e.id, 14000, 14470))
        << e.id;
  }
}

TEST(StringTable, MissingIdsGiveTheEmptyText) {
  // Ids in the gaps between ranges, just beyond the first and last, and the int extremes must all
  // give an empty view.
  for (int id : {INT_MIN, -1, 0, 4999, 5000, 5163, 6000, 6022, 13999, 14471, INT_MAX}) {
    EXPECT_TRUE(LoadStr(id).empty()) << id;
  }
}

TEST(StatusTexts, QuotedTextsStandExactly) {
  const std::map<int, std::string_view> quoted = {
      {3, "The file is not open"},
      {4, "The application cannot find the key value"},
      {5, "The record has a key field containing a duplicate key value"},
      {9, "The operation encountered the end-of-file"},
      {12, "The MicroKernel cannot find the specified file"},
      {20, "The MicroKernel or Btrieve Requester is inactive"},
      {22, "The data buffer parameter is too short"},
      {44, "The specified key path is invalid"},
      {84, "The record or page is locked"},
      {85, "The file is locked"},
      {1016, "The MicroKernel is already initialized"},
      {-125, "The CALL stored procedure statement completed successfully"},
      {-101, "The SET statement completed successfully"},
  };
  for (const auto& [status, text] : quoted) EXPECT_EQ(StatusText(status), text) << status;
}

TEST(StatusTexts, TextsAreNonEmptyAndEndWithoutPeriod) {
  int count = 0;
  for (const auto& e : StringEntries()) {
    // Only ids below the error-name base are status texts; the names at and above it follow other
    // rules, checked by the DbiErrors tests.
    if (e.id >= resources::kDbiErrorNameBase) continue;
    ++count;
    const std::string_view text = e.text;
    ASSERT_FALSE(text.empty()) << e.id;
    EXPECT_NE(text.back(), '.') << e.id;
    EXPECT_NE(text.back(), ' ') << e.id;
  }
  // Most of the record-manager and all start-up statuses carry a text.
  EXPECT_GT(count, 140);
}

TEST(StatusTexts, StatusZeroAndStatusesBeyondTheRangesHaveNoText) {
  // Status 0 and statuses just outside the filled ranges have no text, while every start-up status
  // from 1001 to 1021 has one.
  for (int status : {0, 163, 999, 1022, 2999, -108}) {
    EXPECT_TRUE(StatusText(status).empty()) << status;
  }
  for (int status = 1001; status <= 1021; ++status) {
    EXPECT_FALSE(StatusText(status).empty()) << status;
  }
}

TEST(DbiErrors, HasOneNameForEachOfTheCodes) {
  // The count is pinned both at compile time and against the array's real size, so adding a code
  // without its name fails here.
  static_assert(kDbiErrorCount == 471);
  EXPECT_EQ(std::size(kDbiErrorCodes), 471u);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kDbiErrorCount; ++i) {
    const std::string_view name = DbiName(i);
    ASSERT_FALSE(name.empty()) << i;
    // Names are stored without the DBIERR_ prefix and hold only capitals, digits and underscores;
    // the set catches two indices with one name.
    EXPECT_FALSE(name.starts_with("DBIERR_")) << i;
    EXPECT_TRUE(std::ranges::all_of(name, [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    })) << name;
    EXPECT_TRUE(names.insert(name).second) << "duplicate name " << name;
  }
  // Index 471, one past the last, has no name, so the names end exactly where the codes do.
  EXPECT_TRUE(LoadStr(resources::kDbiErrorNameBase + 471).empty());
}

// The first-match lookup by code depends on this: one code only appears twice.
TEST(DbiErrors, OnlyRecDeletedAndKeyOrRecDeletedShareACode) {
  std::map<uint16_t, int> seen;
  for (uint16_t code : kDbiErrorCodes) ++seen[code];
  for (const auto& [code, n] : seen) {
    // Every code is counted exactly once except 0x2204, held by indices 14 and 15 as the table
    // below shows.
    EXPECT_EQ(n, code == 0x2204 ? 2 : 1) << std::hex << code;
  }
}

struct DbiCase {
  std::size_t index;
  uint16_t code;
  std::string_view name;
};

// First and last of every category, plus the irregular places of the two lists
// that give each code.
constexpr DbiCase kDbiCases[] = {
    {0, 0x0000, "NONE"},
    {1, 0x2101, "SYSFILEOPEN"},          {10, 0x210A, "CANTLOADLIBRARY"},
    {11, 0x2201, "BOF"},                 {22, 0x220B, "LDNOTFOUND"},
    {14, 0x2204, "RECDELETED"},          {15, 0x2204, "KEYORRECDELETED"},
    {16, 0x2205, "NOCURRREC"},
    {23, 0x2301, "HEADERCORRUPT"},       {31, 0x2309, "FOREIGNINDEX"},
    {32, 0x2401, "READERR"},             {37, 0x2406, "ACCESSDISABLED"},
    {38, 0x2501, "NOMEMORY"},            {63, 0x251A, "BLOBLIMIT"},
    {64, 0x2601, "KEYVIOL"},             {85, 0x2616, "FIELDMULTILINKED"},
    {86, 0x2701, "OUTOFRANGE"},          {166, 0x2751, "INVALIDPROCEDURENAME"},
    {167, 0x2801, "LOCKED"},             {186, 0x2814, "OPTRECLOCKRECDEL"},
    {187, 0x2901, "NOTSUFFFIELDRIGHTS"}, {194, 0x2908, "NOTSUFFSQLRIGHTS"},
    {195, 0x2A01, "NOTABLOB"},           {214, 0x2A14, "CONNECTNOTSHARED"},
    {215, 0x2B01, "OSEINVFNC"},          {250, 0x2B6A, "NOSERVERSW"},
    {227, 0x2B0D, "OSEINVDAT"},          {228, 0x2B0F, "OSENODEV"},
    {235, 0x2B16, "OSEXDEV"},            {236, 0x2B21, "OSEDOM"},
    {239, 0x2B27, "OSUNKNOWN"},          {240, 0x2B32, "OSSHAREVIOL"},
    {242, 0x2B65, "OSNETERR"},           {243, 0x2B34, "OSINT24FAIL"},
    {245, 0x2B64, "NOTEXACT"},           {246, 0x2B66, "OSUNKNOWNSRVERR"},
    {251, 0x2C01, "NETINITERR"},         {262, 0x2C0C, "SERVERCOMMLOST"},
    {263, 0x3E01, "WRONGDRVNAME"},       {269, 0x3E07, "VENDINITFAIL"},
    {270, 0x2E01, "AMBJOASY"},           {430, 0x2EA1, "QUERYTOOLONG"},
    {431, 0x2F01, "INTERFACEVER"},       {437, 0x2F07, "SERVERVERSION"},
    {438, 0x3001, "NOTSUPPORTED"},       {442, 0x3005, "NOMULTCONNECT"},
    {443, 0x3101, "INVALIDDBSPEC"},      {448, 0x3106, "INVALIDCFGPARAM"},
    {449, 0x3201, "OBJIMPLICITLYDROPPED"}, {460, 0x320C, "FIELDMUSTBETRIMMED"},
    {461, 0x3301, "FILEEXISTS"},         {465, 0x3305, "PDX10TABLE"},
    {466, 0x3401, "DIFFSORTORDER"},      {468, 0x3403, "PDX35LDDRIVER"},
    {469, 0x2D01, "REQOPTPARAM"},        {470, 0x2D02, "INVALIDOPTPARAM"},
};

TEST(DbiErrors, CategoryBoundariesCarryTheirIndexCodeAndName) {
  for (const auto& c : kDbiCases) {
    EXPECT_EQ(kDbiErrorCodes[c.index], c.code) << "index " << c.index;
    EXPECT_EQ(DbiName(c.index), c.name) << "index " << c.index;
  }
}

// Inside each category given as a range, the codes run on by one with the index.
TEST(DbiErrors, RangedCategoriesAreConsecutive) {
  // Inclusive index ranges; category 0x22 (indices 11 to 22) is left out because 14 and 15 share a
  // code, and 0x2B (215 to 250) because its codes jump, for example 0x2B16 at 235 to 0x2B21 at
  // 236.
  const std::pair<std::size_t, std::size_t> ranges[] = {
      {1, 10},    {23, 31},   {32, 37},   {38, 63},   {64, 85},   {86, 166},
      {167, 186}, {187, 194}, {195, 214}, {251, 262}, {263, 269}, {270, 430},
      {431, 437}, {438, 442}, {443, 448}, {449, 460}, {461, 465}, {466, 468},
      {469, 470}};
  for (const auto& [first, last] : ranges) {
    for (std::size_t i = first + 1; i <= last; ++i) {
      // For example, in range {1, 10} index 2 must hold 0x2101 + 1 = 0x2102, and the run ends at
      // 0x210A on index 10.
      EXPECT_EQ(kDbiErrorCodes[i], kDbiErrorCodes[i - 1] + 1) << "index " << i;
    }
  }
}

}  // namespace
