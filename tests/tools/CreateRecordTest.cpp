// The Create record the tools, tests and benchmarks build, as the engine reads it.
#include "tools/CreateRecord.h"

#include <gtest/gtest.h>

#include "engines/btrieve/BtrLayout.h"

namespace {

// Maps ASCII lowercase to uppercase by subtracting 32 ('q' is 113, giving 81, 'Q') and leaves
// every other byte unchanged, so the collation built from it folds only the 26 letters.
uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// Runs the bytes through the engine's own parser. A status other than kOk is recorded as a
// non-fatal failure, but the layout is still returned, so later checks report what the parser did
// fill in.
btrieve::FileLayout Parse(const std::string& record) {
  btrieve::FileLayout layout;
  EXPECT_EQ(btrieve::ParseCreateRecord(reinterpret_cast<const uint8_t*>(record.data()),
                                       record.size(), layout),
            btrieve::kOk);
  return layout;
}

TEST(CreateRecord, KeysSegmentsTypesAndCollationsReachTheEngineAsGiven) {
  const std::string upper = btrtools::Collation("UPPER", Upper);
  constexpr uint16_t kDuplicates = btrieve::kKeyDuplicates | btrieve::kKeyModifiable;
  // Three keys: a single auto-increment segment, a two-segment key with duplicates allowed, and a
  // string segment that uses the alternate collation.
  const std::vector<btrtools::Key> keys = {
      {{1, 4, 0, btrieve::kAutoIncrement}},
      {{5, 2, kDuplicates}, {9, 8, kDuplicates}},
      {{20, 6, btrieve::kKeyAltCollation, btrieve::kString, 0}},
  };
  const std::string record =
      btrtools::CreateRecord(40, keys, btrieve::kFileVariableLength, {upper}, 1024);
  // The key specs are counted per segment, not per key: 1 + 2 + 1 segments give four images, plus
  // one collation table for the single collation passed.
  ASSERT_EQ(record.size(), sizeof(btrieve::FileSpecImage) +
                               4 * sizeof(btrieve::KeySpecImage) + btrieve::kAltCollationSize);

  const btrieve::FileLayout layout = Parse(record);
  EXPECT_EQ(layout.recordLength, 40);
  EXPECT_EQ(layout.pageSize, 1024);
  EXPECT_TRUE(layout.variableLength());
  ASSERT_EQ(layout.keys.size(), 3u);
  const auto& autoNumber = layout.keys[0].segments.at(0);
  // The segment was given flags 0, so the extended-type flag is added only because a type was
  // given.
  EXPECT_EQ(autoNumber.flags, btrieve::kKeyExtendedType) << "a typed segment is flagged";
  EXPECT_EQ(autoNumber.extType, btrieve::kAutoIncrement);
  ASSERT_EQ(layout.keys[1].segments.size(), 2u);
  // The builder adds kKeySegmented to each segment that has a further segment in the same key.
  EXPECT_EQ(layout.keys[1].segments[0].flags, kDuplicates | btrieve::kKeySegmented);
  EXPECT_EQ(layout.keys[1].segments[1].flags, kDuplicates)
      << "the last segment of a key is not flagged as followed";
  EXPECT_EQ(layout.keys[1].segments[1].position, 9);
  EXPECT_EQ(layout.keys[1].segments[1].length, 8);
  ASSERT_EQ(layout.collations.size(), 1u);
  EXPECT_EQ(layout.collations[0], upper);
  EXPECT_EQ(static_cast<uint8_t>(upper[0]), btrieve::kAltCollationMark);
  EXPECT_EQ(upper.substr(1, 8), std::string("UPPER\0\0\0", 8));
  // The mapping starts at index 9, after the mark byte and the 8-byte padded name, so the entry
  // for 'q' sits at 9 + 113.
  EXPECT_EQ(upper[9 + 'q'], 'Q');
}

TEST(CreateRecord, SegmentsListedAsTheRecordListsThemGroupIntoKeys) {
  // kKeySegmented on a segment means the next one continues the same key; {3, 2, 0} has no such
  // flag and so ends key 0, and {9, 8, ...} starts key 1.
  const std::vector<btrtools::Segment> listed = {
      {1, 2, btrieve::kKeySegmented}, {3, 2, 0}, {9, 8, btrieve::kKeyDuplicates}};
  const std::vector<btrtools::Key> keys = btrtools::KeysOf(listed);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].size(), 2u);
  EXPECT_EQ(keys[1].size(), 1u);
  EXPECT_EQ(keys[1][0].position, 9);
  EXPECT_TRUE(btrtools::KeysOf({}).empty());
  // Built back, the record holds the segments as listed.
  const btrieve::FileLayout layout = Parse(btrtools::CreateRecord(20, keys));
  ASSERT_EQ(layout.keys.size(), 2u);
  // Once rebuilt, the first segment keeps exactly the flag it was listed with, and the key's last
  // segment is still unflagged.
  EXPECT_EQ(layout.keys[0].segments[0].flags, btrieve::kKeySegmented);
  EXPECT_EQ(layout.keys[0].segments[1].flags, 0);
}

}  // namespace
