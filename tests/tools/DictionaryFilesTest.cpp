// The data dictionary rows the tools build, read back through the dataset library's row
// layout, and the dictionary files' own keys as the engine reads their Create records.
#include "tools/DictionaryFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "dataset/btrieve/BtrConv.h"
#include "engines/btrieve/BtrLayout.h"

namespace {

using btrtools::DictTable;

// Copies the raw row into the dataset library's struct, so the row's byte layout must match that
// struct exactly; a size mismatch is reported before the copy.
TFieldDDFRow FieldOf(const std::string& row) {
  TFieldDDFRow f;
  EXPECT_EQ(row.size(), sizeof f);
  std::memcpy(&f, row.data(), sizeof f);
  return f;
}

// file id, field id, key number, part, flags
std::array<uint16_t, 5> IndexOf(const std::string& row) {
  // An index row is five 16-bit words, 10 bytes.
  std::array<uint16_t, 5> words{};
  EXPECT_EQ(row.size(), sizeof words);
  std::memcpy(words.data(), row.data(), sizeof words);
  return words;
}

TEST(DictionaryFiles, RowsNumberTablesAndFieldsAndNameTheFieldWhereEachKeySegmentBegins) {
  constexpr uint16_t kDup = btrieve::kKeyDuplicates;
  // Key positions are 1-based record positions, while field offsets are 0-based. Alpha's third key
  // starts at position 3, offset 2, which falls inside ID (offsets 0-3) rather than at the start
  // of a field.
  const std::vector<DictTable> tables = {
      {"Alpha", "data/a.dat", 20,
       {{"ID", btrieve::kAutoIncrement, 0, 4},
        {"NAME", btrieve::kString, 4, 10},
        {"AMOUNT", btrieve::kDecimal, 14, 6, 2}},
       {{{1, 4, 0, btrieve::kAutoIncrement}},
        {{5, 10, kDup}, {15, 6, kDup, btrieve::kDecimal}},  // two segments
        {{3, 2, kDup}}}},                                    // begins inside a field
      {"A table name longer than twenty", "b.dat", 2, {{"X", btrieve::kInteger, 0, 2}},
       {{{1, 2, 0, btrieve::kInteger}}}, btrtools::kSystemTable},
  };
  const btrtools::DictionaryRows rows = btrtools::MakeDictionaryRows(tables);

  ASSERT_EQ(rows.files.size(), 2u);
  // 97 bytes: a 2-byte id, a 20-byte name at 2, a 64-byte location at 22 and a flags byte at 86 (2
  // + 20 + 64).
  for (const std::string& row : rows.files) ASSERT_EQ(row.size(), 97u);
  int16_t id;
  std::memcpy(&id, rows.files[1].data(), 2);
  // Table ids count from 1 in list order, so the second table gets 2.
  EXPECT_EQ(id, 2);
  EXPECT_EQ(rows.files[0].substr(2, 20), "Alpha               ");
  // Names are cut to 20 characters and shorter ones are padded with spaces; "A table name longer "
  // is exactly the first 20.
  EXPECT_EQ(rows.files[1].substr(2, 20), "A table name longer ");
  // The location is space-padded to 64: 10 characters plus 54 spaces.
  EXPECT_EQ(rows.files[0].substr(22, 64), "data/a.dat" + std::string(54, ' '));
  EXPECT_EQ(rows.files[0][86], 0);
  EXPECT_EQ(rows.files[1][86], btrtools::kSystemTable);

  ASSERT_EQ(rows.fields.size(), 4u);
  const TFieldDDFRow amount = FieldOf(rows.fields[2]);
  // The unary plus promotes the char-sized members to int, so they are compared and printed as
  // numbers.
  EXPECT_EQ(+amount.FieldId, 3);
  EXPECT_EQ(+amount.FileId, 1);
  EXPECT_EQ(std::string(amount.Name, 20), "AMOUNT              ");
  EXPECT_EQ(+amount.DataType, +btrieve::kDecimal);
  EXPECT_EQ(+amount.Offset, 14);
  EXPECT_EQ(+amount.Size, 6);
  EXPECT_EQ(+amount.Decimals, 2);
  const TFieldDDFRow x = FieldOf(rows.fields[3]);
  EXPECT_EQ(+x.FieldId, 4) << "field ids run on across the tables";
  EXPECT_EQ(+x.FileId, 2);

  using Index = std::array<uint16_t, 5>;
  ASSERT_EQ(rows.indexes.size(), 5u);
  const uint16_t typed = btrieve::kKeyExtendedType;
  // Each key segment gives one row: key number, its part within the key, and the field whose
  // offset equals the segment's position minus 1. Position 1 is offset 0, which is ID, field 1.
  EXPECT_EQ(IndexOf(rows.indexes[0]), (Index{1, 1, 0, 0, typed}));
  // Position 5 is offset 4, NAME (field 2). As the first of two parts, it carries kKeySegmented.
  EXPECT_EQ(IndexOf(rows.indexes[1]), (Index{1, 2, 1, 0, kDup | btrieve::kKeySegmented}));
  // Position 15 is offset 14, AMOUNT (field 3), as part 1. The decimal type adds the typed flag,
  // and as the last part it is not segmented.
  EXPECT_EQ(IndexOf(rows.indexes[2]), (Index{1, 3, 1, 1, kDup | typed}));
  // Offset 2 begins no field, so the field id is 0.
  EXPECT_EQ(IndexOf(rows.indexes[3]), (Index{1, 0, 2, 0, kDup}));
  // The second table's X carries field id 4 because field ids continue across tables.
  EXPECT_EQ(IndexOf(rows.indexes[4]), (Index{2, 4, 0, 0, typed}));
}

// What the readers rely on: FILE.DDF and FIELD.DDF rows of their sizes, FIELD.DDF's key 1 on
// the file id (a field list seeks a table's first field there), INDEX.DDF's key 0 on it too.
TEST(DictionaryFiles, TheDictionaryFilesDescribeThemselvesWithTheKeysTheReadersUse) {
  const std::vector<DictTable> system = btrtools::DictionarySystemTables();
  ASSERT_EQ(system.size(), 3u);
  const char* locations[] = {"FILE.DDF", "FIELD.DDF", "INDEX.DDF"};
  const uint16_t sizes[] = {97, 32, 10};
  for (size_t i = 0; i < system.size(); ++i) {
    const DictTable& t = system[i];
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.location, locations[i]);
    EXPECT_EQ(t.recordLength, sizes[i]);
    EXPECT_EQ(t.flags, btrtools::kSystemTable);
    // Tracks where the previous field ended: each field must start there, and the last one must
    // end at the record length, so the fields leave no gap and no overlap.
    uint16_t covered = 0;
    for (const btrtools::DictField& f : t.fields) {
      EXPECT_EQ(f.offset, covered) << f.name << ": the fields tile the row";
      covered = static_cast<uint16_t>(f.offset + f.size);
    }
    EXPECT_EQ(covered, t.recordLength);
    // The table's own keys, built into a Create record, must parse and keep its record length.
    const std::string create = btrtools::CreateRecord(t.recordLength, t.keys);
    btrieve::FileLayout layout;
    ASSERT_EQ(btrieve::ParseCreateRecord(reinterpret_cast<const uint8_t*>(create.data()),
                                         create.size(), layout),
              btrieve::kOk);
    EXPECT_EQ(layout.recordLength, t.recordLength);
  }
  // Returns the first segment of the given key of the given system table; at() throws if the key
  // or segment is absent.
  const auto keySegment = [&](size_t table, size_t key) { return system[table].keys.at(key).at(0); };
  EXPECT_EQ(keySegment(1, 1).position, 3);  // FIELD.DDF: file id, bytes 3-4
  EXPECT_EQ(keySegment(1, 1).length, 2);
  // The file id is compared as an integer, not as raw bytes.
  EXPECT_EQ(keySegment(1, 1).extType, btrieve::kInteger);
  EXPECT_TRUE(keySegment(1, 1).flags & btrieve::kKeyDuplicates);
  EXPECT_EQ(keySegment(2, 0).position, 1);  // INDEX.DDF: file id, bytes 1-2
  EXPECT_TRUE(keySegment(2, 0).flags & btrieve::kKeyDuplicates);
}

}  // namespace
