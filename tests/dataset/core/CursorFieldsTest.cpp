// Field access through the field cache, properties, key comparison, index names and the
// cursor-properties record of the cursor base.
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "dataset/core/BseCompare.h"

using namespace testing_core;

namespace {

// A driver that supplies no field descriptions of its own.
class TBareTable : public TBaseTable {
 public:
  // Passes null for every collaborator, so the cursor has no field descriptions and its calls take
  // their fallback paths.
  TBareTable() : TBaseTable(nullptr, 0, 0, nullptr, nullptr, nullptr) {}
};

// Packed members are compared by value (unary +), never bound to a reference.
template <class T>
T At(const TCursorProps& props, size_t offset) {
  // memcpy reads a value at any byte offset without alignment or reference binding. The offsets
  // are the layout positions that RecordLayout asserts.
  T v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&props) + offset, sizeof v);
  return v;
}

}  // namespace

// Item numbers run 1 to 6, so 0 and 7 fail. Names are matched without regard to case, and an
// unknown name gives 0.
TEST(FieldCache, LoadsFieldsInOrderAndFindsNamesWithoutCase) {
  auto table = MakeTable(FiveRows());
  TQueltFieldCache& cache = table->FieldCache();
  ASSERT_EQ(cache.Count(), 6);
  EXPECT_EQ(cache.Item(3)->FieldName(), "SMALL");
  EXPECT_EQ(cache.FieldNumberByName("name"), 2);
  EXPECT_EQ(cache.FieldNumberByName("Memo"), 6);
  EXPECT_EQ(cache.FieldNumberByName("NOSUCH"), 0);
  EXPECT_EQ(CodeOf([&] { cache.Item(0); }), DBIERR_INVALIDRECSTRUCT);
  EXPECT_EQ(CodeOf([&] { cache.Item(7); }), DBIERR_INVALIDRECSTRUCT);  // the driver has 6
}

// Items are found by position as the collection holds them, also after one leaves it, and
// every coming, going or renaming changes the generation that name lookups are kept by.
TEST(FieldCache, PositionsFollowTheCollectionAndChangesMoveTheGeneration) {
  // Cached returns only items already in the collection, without loading. Items(2) is the third
  // item counted from zero. After the third item is freed, the former fourth moves to position 3,
  // the renamed name stops matching, and with five items Cached(6) is null.
  auto table = MakeTable(FiveRows());
  TQueltFieldCache& cache = table->FieldCache();
  ASSERT_EQ(cache.Count(), 6);
  uint32_t generation = cache.Generation();
  TFieldCacheItem* third = cache.Cached(3);
  TFieldCacheItem* fourth = cache.Cached(4);
  ASSERT_NE(third, nullptr);
  third->SetFieldName("THIRD");
  EXPECT_NE(cache.Generation(), generation);
  generation = cache.Generation();
  EXPECT_EQ(cache.FieldNumberByName("third"), 3);

  FreeObject(third);
  EXPECT_NE(cache.Generation(), generation);
  ASSERT_EQ(cache.Count(), 5);
  EXPECT_EQ(cache.Cached(3), fourth);
  EXPECT_EQ(cache.Cached(3), cache.Items(2));
  EXPECT_EQ(cache.Cached(6), nullptr);
  EXPECT_EQ(cache.FieldNumberByName("THIRD"), 0);

  generation = cache.Generation();
  cache.Clear();
  EXPECT_NE(cache.Generation(), generation);
  EXPECT_EQ(cache.Cached(1), nullptr);
  // After Clear, asking for field 2 loads fields from the driver only up to that one, hence a
  // count of 2.
  EXPECT_EQ(cache.Item(2)->FieldName(), "NAME") << "fields load again from the driver";
  EXPECT_EQ(cache.Count(), 2);
}

// A table whose driver supplies no fields cannot load one, so the call is not supported. A cache
// with no table reports a bad record structure instead.
TEST(FieldCache, FieldBeyondTheLoadedOnesNeedsTheDriver) {
  auto table = MakeObject<TBareTable>();
  EXPECT_EQ(CodeOf([&] { table->FieldCache().Item(1); }), DBIERR_NOTSUPPORTED);
  TQueltFieldCache orphan(nullptr);
  EXPECT_EQ(CodeOf([&] { orphan.Item(1); }), DBIERR_INVALIDRECSTRUCT);
}

TEST(FieldCache, NameKeepsAtMost31Characters) {
  auto table = MakeTable(FiveRows());
  TFieldCacheItem* item = table->FieldCache().Item(1);
  item->SetFieldName(std::string(40, 'X'));
  // A 40-character name is cut to its first 31 characters.
  EXPECT_EQ(item->FieldName(), std::string(31, 'X'));
}

TEST(CursorFields, FieldsWithoutStatusBlocksAreNeverWrittenThroughAMissingStatus) {
  // Btrieve fields have no null offset: reading, writing and rebinding must leave the
  // record's bytes outside the field alone.
  auto table = MakeTable(FiveRows());
  std::vector<uint8_t> rec = MakeRecord({7, "Smith", 3, 0, 0});
  const std::vector<uint8_t> before = rec;
  bool blank = true;
  table->GetField(2, rec.data(), nullptr, blank);
  EXPECT_FALSE(blank);
  table->GetField(6, rec.data(), nullptr, blank);  // memo of 300 zero bytes: blank
  EXPECT_TRUE(blank);
  EXPECT_EQ(rec, before);
  int16_t small = 9;
  // With no status block, a null value for field 4 must leave its bytes as they are; the expected
  // record differs only in SMALL, which becomes 9.
  table->PutField(3, rec.data(), &small);
  table->PutField(4, rec.data(), nullptr);
  table->FieldCache().Rebind(rec.data());
  std::vector<uint8_t> expected = MakeRecord({7, "Smith", 9, 0, 0});
  EXPECT_EQ(rec, expected);
}

// With status blocks, each of the six fields gets 8 more bytes, plus one byte, beyond kRecordSize.
TEST(CursorFields, StatusBlocksCarryBlankAndModified) {
  auto table = MakeTable(FiveRows(), true);
  std::vector<uint8_t> rec = Buffer();
  ASSERT_EQ(table->GetRecordBufferSize(), kRecordSize + 8 * 6 + 1);
  // InitRecord blanks every field, and GetInitRecord returns the buffer last initialized.
  table->InitRecord(rec.data());
  EXPECT_EQ(table->GetInitRecord(), rec.data());
  bool blank = false;
  table->GetField(1, rec.data(), nullptr, blank);
  EXPECT_TRUE(blank);
  int32_t id = 42;
  // Writing a value marks the field modified and clears its blank flag; writing null blanks it
  // again.
  table->PutField(1, rec.data(), &id);
  TFieldCacheItem* item = table->FieldCache().Item(1);
  EXPECT_TRUE(item->IsModified());
  int32_t read = 0;
  table->GetField(1, rec.data(), &read, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(read, 42);
  table->PutField(1, rec.data(), nullptr);
  table->VerifyField(1, rec.data(), blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(CodeOf([&] { table->GetField(1, nullptr, &read, blank); }), DBIERR_INVALIDPARAM);
  EXPECT_EQ(CodeOf([&] { table->PutField(1, nullptr, &id); }), DBIERR_INVALIDPARAM);
  EXPECT_EQ(CodeOf([&] { table->InitRecord(nullptr); }), DBIERR_INVALIDPARAM);
}

// The field is looked up by offset and length. Offset 5 with length 12 finds NAME. Offset 17 with
// no field of length 99 falls back to the field at that place, SMALL. Offset 2 matches no field
// and raises a bad record structure naming the file.
TEST(CursorFields, DescriptionByPositionPrefersTheMatchingLength) {
  auto table = MakeTable(FiveRows());
  TFieldDesc d{};
  table->GetFieldDescriptionAt(5, 12, d);
  EXPECT_STREQ(d.FieldName, "NAME");
  EXPECT_EQ(+d.LocalSize, 12);
  table->GetFieldDescriptionAt(17, 99, d);  // no such length: the field at that place
  EXPECT_STREQ(d.FieldName, "SMALL");
  try {
    table->GetFieldDescriptionAt(2, 4, d);
    FAIL();
  } catch (const EQueltEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), DBIERR_INVALIDRECSTRUCT);
    EXPECT_EQ(e.Context(), "Table: test.dat");
  }
}

// Only three descriptions are filled; the fourth keeps its zero FieldNumber.
TEST(CursorFields, DescriptionsCarryLocalTypeAndSize) {
  auto table = MakeTable(FiveRows());
  TFieldDesc d[8] = {};
  table->GetFieldDescriptions(d, 3);
  EXPECT_EQ(+d[2].FieldNumber, 3);
  EXPECT_EQ(+d[2].LocalType, fldINT16);
  EXPECT_EQ(+d[2].LocalSize, 2);
  EXPECT_EQ(+d[3].FieldNumber, 0);  // capacity respected
}

// Property 0 yields 20 in 2 bytes, and property 1 reports a length of 0. A one-byte buffer for
// property 5 is rejected. An unknown id fails on GetProp but is ignored by SetProp. CheckProp on
// property 1 rejects 0 and accepts 1.
TEST(CursorProperties, IdsKnownToTheBase) {
  auto table = MakeTable(FiveRows());
  int16_t small = 0;
  uint16_t length = 9;
  table->GetProp(0, &small, sizeof small, length);
  EXPECT_EQ(small, 20);
  EXPECT_EQ(length, 2);
  table->GetProp(1, &small, sizeof small, length);
  EXPECT_EQ(length, 0);
  char tiny = 0;
  EXPECT_EQ(CodeOf([&] { table->GetProp(5, &tiny, 1, length); }), DBIERR_INVALIDPARAM);
  EXPECT_EQ(CodeOf([&] { table->GetProp(77, &small, 2, length); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { table->CheckProp(1, 0); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { table->CheckProp(1, 1); }), 0);
  EXPECT_EQ(CodeOf([&] { table->SetProp(77, 1); }), 0);
}

// A null file name keeps test.dat, a 300-character name is cut to 260 characters, and the path is
// trimmed of surrounding blanks.
TEST(CursorProperties, NamesAndPathAreBounded) {
  auto table = MakeTable(FiveRows());
  EXPECT_EQ(table->TableName(), "TESTTABLE");
  table->SetFileName(nullptr);
  EXPECT_EQ(table->GetFileName(), "test.dat");
  table->SetFileName(std::string(300, 'f').c_str());
  EXPECT_EQ(table->GetFileName().size(), 260u);
  table->SetPath("  /data/files  ");
  EXPECT_EQ(table->GetPath(), "/data/files");
}

TEST(CursorProperties, RecordLayout) {
  auto table = MakeTable(FiveRows(), false, 1);
  TFilterListItem* filter = nullptr;
  table->AddFilter(0, 0, false, nullptr, nullptr, filter);
  TCursorProps props;
  // Filling the props with 0xCC first shows which bytes GetCursorProps writes, including the zero
  // fill at 426.
  std::memset(&props, 0xCC, sizeof props);
  table->GetCursorProps(props);
  EXPECT_EQ(At<uint16_t>(props, 295), 6);            // fields
  EXPECT_EQ(At<uint16_t>(props, 297), kRecordSize);  // record size
  EXPECT_EQ(At<uint16_t>(props, 299), kRecordSize);  // no status blocks
  EXPECT_EQ(At<uint16_t>(props, 301), 4);            // key length
  EXPECT_EQ(At<uint16_t>(props, 309), 4);            // bookmark size
  // Share mode 1 gives -1 here; the shared table with status blocks below gives 0.
  EXPECT_EQ(At<int16_t>(props, 311), -1);            // exclusive: stable
  EXPECT_EQ(At<int32_t>(props, 313), 0);
  EXPECT_EQ(At<int32_t>(props, 317), 1);
  EXPECT_EQ(At<int16_t>(props, 323), -1);
  EXPECT_EQ(At<int16_t>(props, 337), -1);
  EXPECT_EQ(At<uint16_t>(props, 339), 255);
  EXPECT_EQ(At<uint16_t>(props, 391), 1);  // filters
  EXPECT_EQ(At<uint8_t>(props, 426), 0);   // zero-filled to the end

  auto withStatus = MakeTable(FiveRows(), true);
  withStatus->GetCursorProps(props);
  EXPECT_EQ(At<uint16_t>(props, 299), kRecordSize + 8 * 6 + 1);
  EXPECT_EQ(At<int16_t>(props, 311), 0);
  EXPECT_EQ(CodeOf([&] { MakeObject<TBareTable>()->GetCursorProps(props); }),
            DBIERR_INVALIDRECSTRUCT);
}

// Each reserved or unsupported entry point fails with its own fixed code. EngineFirst and
// EngineNext raise the boundary errors, Reserved67 and Reserved68 write 0 and -1, and GetTagArea
// returns a non-null area.
TEST(CursorProperties, ReservedSlotsFailWithTheirCodes) {
  auto bare = MakeObject<TBareTable>();
  TBaseTable* cursor = nullptr;
  EXPECT_EQ(CodeOf([&] { bare->Reserved35(); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { bare->Reserved39(); }), DBIERR_NA);
  uint8_t record[8] = {};
  EXPECT_EQ(CodeOf([&] { bare->SeekKey(false, record, nullptr, 0, 0); }), DBIERR_INVALIDHNDL);
  EXPECT_EQ(CodeOf([&] { bare->BeginCursorTransaction(true); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { bare->EndCursorTransaction(true); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { bare->GetPhysicalPosition(); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { bare->ReadAtPosition(1); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { bare->CloneCursor(false, false, cursor); }), DBIERR_INVALIDPARAM);
  EXPECT_EQ(CodeOf([&] { bare->ExtractRecordKey(nullptr, nullptr); }), DBIERR_NA);
  EXPECT_THROW(bare->EngineFirst(), EQueltBOFError);
  EXPECT_THROW(bare->EngineNext(), EQueltEOFError);
  TIndexDesc index;
  std::memset(&index, 0x55, sizeof index);
  // KeyFieldCount is zeroed even though the call fails, overwriting the 0x55 fill.
  EXPECT_EQ(CodeOf([&] { bare->GetIndexDescription(0, index); }), DBIERR_INVALIDHNDL);
  EXPECT_EQ(+index.KeyFieldCount, 0);
  int16_t value16 = 5;
  int32_t value32 = 5;
  bare->Reserved67(value16);
  bare->Reserved68(value32);
  EXPECT_EQ(value16, 0);
  EXPECT_EQ(value32, -1);
  void* area = nullptr;
  bare->GetTagArea(area);
  EXPECT_NE(area, nullptr);
}

// Keys are compared segment by segment as typed values. A field count of 1 compares only ID, so
// the SMALL values -1 and 2 count as equal. Marking segment 1 descending turns -1 into 1, and a
// null key is rejected.
TEST(CursorKeys, CompareKeysFollowsTheIndexSegments) {
  auto table = MakeTable(FiveRows());
  table->UseIndex(1);  // ID + SMALL
  uint8_t a[6], b[6];
  auto key = [](uint8_t* k, int32_t id, int16_t small) {
    std::memcpy(k, &id, 4);
    std::memcpy(k + 4, &small, 2);
  };
  int16_t r = 9;
  key(a, 256, 1);
  key(b, 1, 1);
  table->CompareKeys(a, b, 0, 0, r);
  EXPECT_EQ(r, 1);  // 256 > 1 as numbers, not as little-endian bytes
  key(a, 5, -1);
  key(b, 5, 2);
  table->CompareKeys(a, b, 0, 0, r);
  EXPECT_EQ(r, -1);
  table->CompareKeys(a, b, 1, 0, r);  // first field only
  EXPECT_EQ(r, 0);
  table->KeySegment(1).Descending = true;
  table->CompareKeys(a, b, 0, 0, r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(CodeOf([&] { table->CompareKeys(nullptr, b, 0, 0, r); }), DBIERR_INVALIDPARAM);
}

TEST(CursorKeys, SegmentOverrideAndPartialLength) {
  auto table = MakeTable(FiveRows());
  table->UseIndex(1);
  uint8_t a[6] = {1, 0, 0, 0, 0x10, 0x01};
  uint8_t b[6] = {1, 0, 0, 0, 0x10, 0x02};
  int16_t r = 0;
  // Two fields with a partial length of 1 compare one byte of SMALL, and those bytes are equal.
  table->CompareKeys(a, b, 2, 1, r);  // partial: one byte of SMALL
  EXPECT_EQ(r, 0);
  // With segment 0 overridden to 4 bytes, the first four bytes are equal, so SMALL decides the
  // result of -1. Field 1 keeps its own type afterwards.
  table->KeySegment(0).Override = true;
  table->KeySegment(0).LocalType = fldBYTES;
  table->KeySegment(0).LocalSize = 4;
  table->CompareKeys(a, b, 0, 0, r);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(table->FieldCache().Item(1)->LocalType(), fldINT32);  // restored
}

// Bookmarks are compared as the 4-byte key: 300 is greater than 3.
TEST(CursorKeys, BookmarksCompareAsKeys) {
  auto table = MakeTable(FiveRows());
  int32_t x = 3, y = 300;
  int16_t r = 0;
  table->CompareBookmarks(&y, &x, r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(CodeOf([&] { table->CompareBookmarks(nullptr, &x, r); }), DBIERR_INVALIDPARAM);
}

// "@name@" lists resolve, without regard to case, to the index on exactly those fields. SMALL
// alone has no index. A plain name is not resolved: number stays 77 and the name is copied, cut to
// 31 characters.
TEST(CursorIndexes, ResolvesFieldListsToTheIndexOnExactlyThoseFields) {
  auto table = MakeTable(FiveRows());
  uint16_t number = 77;
  char name[32] = {};
  table->ResolveIndexName("@id@", number, name);
  EXPECT_EQ(number, 0);
  EXPECT_STREQ(name, "ById");
  table->ResolveIndexName("@ID@@Small@", number, name);
  EXPECT_EQ(number, 1);
  EXPECT_STREQ(name, "ByIdSmall");
  EXPECT_EQ(CodeOf([&] { table->ResolveIndexName("@SMALL@", number, name); }), DBIERR_NOSUCHINDEX);
  number = 77;
  table->ResolveIndexName("A plain index name longer than thirty-one", number, name);
  EXPECT_EQ(number, 77);
  EXPECT_EQ(std::string(name), std::string("A plain index name longer than thirty-one").substr(0, 31));
}

TEST(CursorIndexes, SixteenNamesMatchWithoutLookingPastTheList) {
  // Sixteen key fields fill the list; the bytes after it belong to the key expression and
  // must not decide the match.
  auto table = MakeTable(FiveRows());
  TIndexDesc wide;
  std::memset(&wide, 0, sizeof wide);
  std::strcpy(wide.Name, "Wide");
  wide.KeyFieldCount = 16;
  std::string list;
  for (int i = 0; i < 16; ++i) {
    wide.KeyFields[i] = static_cast<uint16_t>(1 + i % 6);
    list += '@';
    list += table->FieldCache().Item(1 + i % 6)->FieldName();
    list += '@';
  }
  // The 'x' bytes sit right after the sixteen key fields.
  std::memset(wide.KeyExpression, 'x', 8);
  table->indexes.push_back(wide);
  uint16_t number = 0;
  // A null name buffer is accepted when only the number is wanted.
  table->ResolveIndexName(list.c_str(), number, nullptr);
  EXPECT_EQ(number, 2);
  // A seventeenth name overfills the list and is rejected.
  EXPECT_EQ(CodeOf([&] { table->ResolveIndexName((list + "@ID@").c_str(), number, nullptr); }),
            DBIERR_INVALIDINDEXNAME);
}

// listingSeen records that the flag was set while listing ran, and ListingIndexes is clear again
// afterwards, even when the listing fails at index 1. Only two descriptions are written, so
// list[2] keeps its 0x55 fill.
TEST(CursorIndexes, ListingMarksTheCursorWhileItRuns) {
  auto table = MakeTable(FiveRows());
  TIndexDesc list[4];
  std::memset(list, 0x55, sizeof list);
  table->GetIndexDescriptions(list, 4);
  EXPECT_TRUE(table->listingSeen);
  EXPECT_FALSE(table->ListingIndexes());
  EXPECT_STREQ(list[1].Name, "ByIdSmall");
  EXPECT_EQ(+list[2].KeyFieldCount, 0x5555);  // two indexes: the rest untouched
  table->failIndexAt = 1;
  EXPECT_EQ(CodeOf([&] { table->GetIndexDescriptions(list, 4); }), DBIERR_NOSUCHINDEX);
  EXPECT_FALSE(table->ListingIndexes());
}
