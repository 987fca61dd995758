// The dataset base over the Btrieve driver on the dictionary fixture, through the facade:
// a table of every type opened, walked, edited, filtered, ranged by key, searched, its memo
// blobs and bookmarks read, and a record another user removed first deleted without error.
#include <gtest/gtest.h>


#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DBIDatasetSupport.h"
#include "dataset/btrieve/BtrDatabase.h"
#include "dataset/components/BseEngineErrors.h"
#include "tests/dataset/btrieve/BtrTestSupport.h"
#include "tests/platform/OtherProcess.h"

using namespace dbi_test;

namespace {

::testing::Environment* const engineEnvironment =
    ::testing::AddGlobalTestEnvironment(new engine_test::EngineEnvironment);

using Ids = std::vector<int32_t>;

class DBIBtr : public btr_test::DictDatabaseTest {
 protected:
  void TearDown() override {
    for (TTestDataset* d : datasets) FreeObject(d);
    DictDatabaseTest::TearDown();
  }

  // A dataset on a table of the fixture, as the table component will open it, on the
  // index named or on the first.
  TTestDataset* Dataset(const std::string& table, std::string index = {}) {
    datasets.push_back(NewObject<TTestDataset>(nullptr, facade.get(), [this, table, index] {
      TBaseTable* cursor = nullptr;
      TTableOpenArgs args;
      args.IndexName = index.c_str();
      CheckEngineResult(facade.get(), facade->OpenTable(db, table.c_str(), args, cursor));
      return cursor;
    }));
    return datasets.back();
  }

  static Ids WalkIds(TDataSet* d) {
    Ids ids;
    for (d->First(); !d->Eof(); d->Next()) ids.push_back(static_cast<int32_t>(d->FieldByName("ID")->AsInteger()));
    return ids;
  }

  std::vector<TTestDataset*> datasets;
};

TEST_F(DBIBtr, OpensATableOfEveryTypeAndWalksItInKeyOrder) {
  TTestDataset* ds = Dataset("Types");
  ds->Open();
  EXPECT_EQ(ds->FieldDefs().Find("ID")->DataType, ftInteger);
  EXPECT_EQ(ds->FieldDefs().Find("NAME")->DataType, ftString);
  EXPECT_EQ(ds->FieldDefs().Find("NAME")->Size, 20);
  EXPECT_EQ(ds->FieldDefs().Find("COUNT")->DataType, ftSmallint);
  EXPECT_EQ(ds->FieldDefs().Find("BORN")->DataType, ftDate);
  EXPECT_EQ(ds->FieldDefs().Find("ACTIVE")->DataType, ftBoolean);
  EXPECT_EQ(WalkIds(ds), (Ids{-5, 3, 7, 12, 20}));
  EXPECT_EQ(ds->RecordCount(), 5);
  ds->Last();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Evans");
  ds->Prior();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 12);
  EXPECT_TRUE(ds->FieldByName("BORN")->AsDateTime() > 0);
}

TEST_F(DBIBtr, EditsInsertsAndDeletesReachTheFile) {
  TTestDataset* ds = Dataset("Types");
  ds->Open();
  ASSERT_TRUE(ds->Locate("ID", Variant::FromInteger(7), 0));
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Brown");
  ds->Post();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(30);
  ds->FieldByName("NAME")->SetAsString("Young");
  ds->Post();
  ASSERT_TRUE(ds->Locate("ID", Variant::FromInteger(-5), 0));
  ds->Delete();
  ds->Close();
  ds->Open();
  EXPECT_EQ(WalkIds(ds), (Ids{3, 7, 12, 20, 30}));
  ASSERT_TRUE(ds->Locate("ID", Variant::FromInteger(7), 0));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Brown");
}

TEST_F(DBIBtr, FiltersByExpressionAndByEvent) {
  TTestDataset* ds = Dataset("Types");
  ds->SetFilterText("AMOUNT > 0");
  ds->SetFiltered(true);
  ds->Open();
  EXPECT_EQ(WalkIds(ds), (Ids{3, 7, 12}));
  ds->SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("ID")->AsInteger() != 7; });
  EXPECT_EQ(WalkIds(ds), (Ids{3, 12}));
  ds->SetFiltered(false);
  EXPECT_EQ(WalkIds(ds), (Ids{-5, 3, 7, 12, 20}));
  ds->SetFilterText("NAME = 'baker'");
  ds->SetOnFilterRecord(nullptr);
  EXPECT_TRUE(ds->FindFirst());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 7);
}

TEST_F(DBIBtr, KeyRangeThroughTheKeyBuffersLimitsTheWalk) {
  TTestDataset* master = Dataset("Types");
  TTestDataset* detail = Dataset("Types");
  master->Open();
  ASSERT_TRUE(master->Locate("ID", Variant::FromInteger(12), 0));
  detail->Open();
  EXPECT_EQ(detail->IndexFieldCount(), 1);
  EXPECT_EQ(detail->KeySize(), 4);
  detail->SetLinkRange({master->FieldByName("ID")});
  ASSERT_TRUE(detail->ApplyKeyRange());
  detail->First();
  EXPECT_EQ(WalkIds(detail), (Ids{12}));
  EXPECT_FALSE(detail->ApplyKeyRange());
  ASSERT_TRUE(detail->ClearKeyRange());
  EXPECT_EQ(WalkIds(detail), (Ids{-5, 3, 7, 12, 20}));
}

// With no record current (a filter shows none) the switch is made without keeping one.
TEST_F(DBIBtr, ChangeIndexSwitchesAlsoWithoutACurrentRecord) {
  TTestDataset* ds = Dataset("Types");
  ds->SetFilterText("ID > 100");
  ds->SetFiltered(true);
  ds->Open();
  ASSERT_TRUE(ds->IsEmpty());
  ds->ChangeIndex("@NAME@", nullptr);
  ds->SetFiltered(false);
  Ids ids = WalkIds(ds);
  EXPECT_EQ(ids.front(), -5);  // Adams
  EXPECT_EQ(ids.back(), 20);   // Evans
  EXPECT_EQ(ids[3], 12);       // Clark, after both bakers
}

// The facade's key read is a slot no cursor fills, so a search on the index's own fields
// goes through the lookup filter and still finds the record.
TEST_F(DBIBtr, LocateAndLookupFindOnIndexAndOtherFields) {
  TTestDataset* ds = Dataset("Types");
  ds->Open();
  EXPECT_TRUE(ds->Locate("ID", Variant::FromInteger(12), 0));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Clark");
  EXPECT_TRUE(ds->Locate("NAME", Variant::FromString("EVANS"), loCaseInsensitive));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 20);
  EXPECT_TRUE(ds->Locate("NAME", Variant::FromString("Ad"), loPartialKey));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), -5);
  EXPECT_FALSE(ds->Locate("ID", Variant::FromInteger(99), 0));
  EXPECT_EQ(ds->Lookup("ID", Variant::FromInteger(3), "NAME"), Variant::FromString("Baker"));
  EXPECT_TRUE(VarIsNull(ds->Lookup("ID", Variant::FromInteger(4), "NAME")));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), -5);
}

TEST_F(DBIBtr, ReadsMemoBlobsAndGrowsTheArrayByAQuarter) {
  TTestDataset* ds = Dataset("Memos");
  ds->Open();
  const int body = ds->FieldByName("BODY")->FieldNo();
  EXPECT_EQ(ds->FieldByName("BODY")->DataType(), ftMemo);
  std::string buffer;
  EXPECT_EQ(ds->GetBlobFieldData(body, buffer), 10);
  EXPECT_EQ(buffer.size(), 12u);
  EXPECT_EQ(buffer.substr(0, 10), "Hello memo");
  ds->Next();
  EXPECT_EQ(ds->GetBlobFieldData(body, buffer), 0);  // an empty memo reads nothing
  ds->Next();
  buffer.clear();
  EXPECT_EQ(ds->GetBlobFieldData(body, buffer), 150);
  EXPECT_EQ(buffer.size(), 187u);
  EXPECT_EQ(buffer.substr(0, 150), std::string(150, 'x'));
}

// A record image near 64 KB: the areas of a record buffer (image, blob cache, information,
// bookmark) together pass 16 bits, and every byte of the image still reads back and posts.
TEST_F(DBIBtr, ARecordNearSixtyFourKilobytesReadsAndPostsExactly) {
  const dict_test::Table huge{20, "Huge", "huge.dat", 0, 4,
                              {{"ID", btInteger, 0, 4}, {"BODY", btNote, 4, 65500}},
                              {{1, 4, btrieve::kKeyModifiable, 1}}, {}, 1};
  dict_test::AddTable(dir.path(), huge);
  const std::string text(65400, 'n');
  std::vector<uint8_t> image(4 + text.size() + 1, 0);
  image[0] = 1;
  std::memcpy(image.data() + 4, text.data(), text.size());
  dict_test::Insert(dir.File("huge.dat"), image, nullptr);
  dict_test::Insert(dir.File("huge.dat"), {2, 0, 0, 0, 's', 0}, nullptr);

  TTestDataset* ds = Dataset("Huge");
  ds->Open();
  const int body = ds->FieldByName("BODY")->FieldNo();
  std::string buffer;
  EXPECT_EQ(ds->GetBlobFieldData(body, buffer), static_cast<int>(text.size()));
  EXPECT_EQ(buffer.substr(0, text.size()), text);
  ds->Edit();
  ds->FieldByName("ID")->SetAsInteger(3);
  ds->Post();
  ds->Close();
  ds->Open();
  EXPECT_EQ(WalkIds(ds), (Ids{2, 3}));
  ds->Last();
  buffer.clear();
  EXPECT_EQ(ds->GetBlobFieldData(body, buffer), static_cast<int>(text.size()));
  EXPECT_EQ(buffer.substr(0, text.size()), text);
}

// Closing the database frees the cursors on it; a dataset that still holds its handle is told
// the handle is gone, and closing it afterwards is safe.
TEST_F(DBIBtr, ADatasetWhoseDatabaseClosedAnswersInvalidHandle) {
  TTestDataset* ds = Dataset("Types");
  ds->Open();
  ASSERT_EQ(facade->CloseDatabase(db), 0);
  uint16_t code = 0;
  try {
    ds->Next();
  } catch (const ETDBEngineError& e) {
    code = e.ErrorCode();
  }
  EXPECT_EQ(code, DBIERR_INVALIDHNDL) << std::hex << code;
  EXPECT_NO_THROW(ds->Close());
}

// The blob cache belongs to the active buffer: other buffers are left alone, a record read
// again starts empty, and what is cached is freed with the buffers at close (the leak check
// would see it otherwise).
TEST_F(DBIBtr, BlobCacheHoldsTheActiveRecordsContents) {
  TTestDataset* ds = Dataset("Memos");
  ds->Open();
  TField* body = ds->FieldByName("BODY");
  ds->WriteBlobCache(body, ds->ActiveBuffer(), "Hello memo");
  EXPECT_EQ(ds->ReadBlobCache(body, ds->ActiveBuffer()), "Hello memo");
  ds->WriteBlobCache(body, ds->TempBuffer(), "elsewhere");
  EXPECT_EQ(ds->ReadBlobCache(body, ds->TempBuffer()), "");
  ds->Next();
  EXPECT_EQ(ds->ReadBlobCache(body, ds->ActiveBuffer()), "");
  ds->WriteBlobCache(body, ds->ActiveBuffer(), "kept until close");
  ds->Close();
}

TEST_F(DBIBtr, BookmarksReturnToTheirRecords) {
  TTestDataset* ds = Dataset("Types");
  ds->Open();
  ds->Next();
  const TBookmark three = ds->GetBookmark();
  ds->Last();
  const TBookmark twenty = ds->GetBookmark();
  EXPECT_TRUE(ds->BookmarkValid(three.data()));
  EXPECT_EQ(ds->CompareBookmarks(three.data(), twenty.data()), -1);
  EXPECT_EQ(ds->CompareBookmarks(twenty.data(), twenty.data()), 0);
  ds->GotoBookmark(three);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
}

TEST_F(DBIBtr, DeletingARecordAnotherUserRemovedRaisesNothing) {
  TTestDataset* first = Dataset("Types");
  TTestDataset* second = Dataset("Types");
  first->Open();
  second->Open();
  ASSERT_TRUE(first->Locate("ID", Variant::FromInteger(20), 0));
  ASSERT_TRUE(second->Locate("ID", Variant::FromInteger(20), 0));
  second->Delete();
  EXPECT_NO_THROW(first->Delete());
  EXPECT_EQ(WalkIds(first), (Ids{-5, 3, 7, 12}));
}

// The lock an edit takes is the engine's record lock: another process cannot delete the
// record while the edit is open, and can once it is posted.
TEST_F(DBIBtr, AnEditHoldsItsRecordAgainstAnotherProcessUntilPosted) {
  TTestDataset* ds = Dataset("Types");
  ds->Open();
  ASSERT_TRUE(ds->Locate("ID", Variant::FromInteger(12), 0));
  const std::string path = dir.File("types.dat");
  // The other process: on each request, tries to delete record 12 and answers the status.
  test_support::OtherProcess other([&] {
    auto file = std::make_shared<TWinBtr>();
    file->SetBufferSize(dict_test::kTypesLength);
    file->Open(path.c_str(), nullptr, 0);
    return [file] {
      return btr_test::StatusOf([&] {
        const int32_t id = 12;
        file->GetEqual(&id, sizeof id, 0);
        file->Delete();
      });
    };
  });
  auto otherDeletes = [&] { return other.Ask(); };
  ds->Edit();
  const int16_t whileEditing = otherDeletes();
  EXPECT_TRUE(whileEditing == 84 || whileEditing == 85) << whileEditing;
  ds->FieldByName("NAME")->SetAsString("Cole");
  ds->Post();
  EXPECT_EQ(otherDeletes(), 0);
  other.Finish();
  EXPECT_EQ(WalkIds(ds), (Ids{-5, 3, 7, 20}));
}

}  // namespace

namespace {

// The index information follows the index the cursor reads by: the key fields, the key size
// and the case rule of each index of the fixture, by '@' field list or by key number.
struct IndexInfoCase {
  std::string index;
  std::vector<std::string> keyFields;
  uint16_t keySize;
  bool caseInsensitive;
};

const std::vector<IndexInfoCase> kIndexInfoCases = {
    {"@NAME@", {"NAME"}, 20, true},
    {" 2", {"NAME", "ID"}, 24, false},
    {" 3", {"AMOUNT"}, 8, false},
    // Resolved by walking the indexes while another one is current.
    {"@ID@", {"ID"}, 4, false},
};

void ExpectIndexInfo(TTestDataset* ds, const IndexInfoCase& c) {
  SCOPED_TRACE(c.index);
  EXPECT_EQ(ds->IndexFieldCount(), static_cast<int>(c.keyFields.size()));
  EXPECT_EQ(ds->KeySize(), c.keySize);
  std::vector<TField*> keyFields;
  for (const std::string& name : c.keyFields) keyFields.push_back(ds->FieldByName(name));
  EXPECT_TRUE(ds->FieldsMatchIndex(keyFields, c.caseInsensitive));
  for (const char* name : {"ID", "NAME", "AMOUNT", "LNAME"}) {
    const bool key = std::find(c.keyFields.begin(), c.keyFields.end(), name) != c.keyFields.end();
    EXPECT_EQ(ds->FieldByName(name)->IsIndexField(), key) << name;
  }
}

TEST_F(DBIBtr, IndexInformationIsThatOfTheIndexChangedTo) {
  TTestDataset* ds = Dataset("Types");
  ds->Open();
  ExpectIndexInfo(ds, {"first", {"ID"}, 4, false});
  for (const IndexInfoCase& c : kIndexInfoCases) {
    ds->ChangeIndex(c.index.c_str(), nullptr);
    ExpectIndexInfo(ds, c);
  }
}

TEST_F(DBIBtr, IndexInformationIsThatOfTheIndexOpenedOn) {
  for (const IndexInfoCase& c : kIndexInfoCases) {
    TTestDataset* ds = Dataset("Types", c.index);
    ds->Open();
    ExpectIndexInfo(ds, c);
  }
}

}  // namespace
