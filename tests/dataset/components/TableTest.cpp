// The table component through the library's start-up over the real engines: a table opened by
// name in a database named by its directory through the default session "Btrieve", its
// index chosen by name or by key fields, its definitions read without opening, the database
// held while open and given back at close, and a master-detail link between two tables.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "binding/BtrWObj.h"
#include "classlib/DbLinks.h"
#include "classlib/ui/ScriptedUi.h"
#include "dataset/components/BseEngineErrors.h"
#include "dataset/components/BtrMain.h"
#include "tests/classlib/DatabaseErrorOf.h"
#include "tests/dataset/btrieve/BtrTestSupport.h"
#include "tests/dataset/btrieve/SessionFixture.h"

namespace {

using Ids = std::vector<int32_t>;
using testing_db::DatabaseErrorOf;

// Tests the table component against real database files, one fresh set of tables per test. SetUp
// starts the library after the session fixture's own set-up, and TearDown frees every table made
// through Table before calling ShutdownBtrMain until QbSessionList reports no sessions, then tears
// the fixture down, so a test need not close what it opens. WalkIds reads the ID column from first
// record to end of data and is how most tests compare record order. A test that frees one of its
// tables itself must also erase that table's entry, or TearDown would free it a second time.
class TableTest : public btr_test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    StartupBtrMain();
  }
  void TearDown() override {
    for (TqbTable* t : tables) FreeObject(t);
    while (QbSessionList()) ShutdownBtrMain();
    SessionFixture::TearDown();
  }

  // Makes an unowned table on the fixture's data directory, named but not opened, and records it
  // for TearDown; the pointer stays valid until then unless the test frees it and erases its
  // entry.
  TqbTable* Table(const std::string& name) {
    tables.push_back(NewObject<TqbTable>(nullptr));
    tables.back()->SetDatabaseName(Data());
    tables.back()->SetTableName(name);
    return tables.back();
  }

  // Leaves the cursor at end of data; the ids come in the order of the index in use and only for
  // records that pass any filter that is on.
  static Ids WalkIds(TDataSet* d) {
    Ids ids;
    for (d->First(); !d->Eof(); d->Next()) ids.push_back(static_cast<int32_t>(d->FieldByName("ID")->AsInteger()));
    return ids;
  }

  // Every table to free in TearDown, in the order Table made them.
  std::vector<TqbTable*> tables;
};

// The ids of Types in the order of the index on PRICE, duplicates in insertion order.
Ids IdsByPrice() {
  std::vector<dict_test::TypesRow> rows = dict_test::TypesRows();
  // stable_sort, not sort, is what keeps rows of equal price in the order TypesRows lists them,
  // which is the order the test expects the PRICE index to walk.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.price < b.price; });
  Ids ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

TEST_F(TableTest, OpensByNameThroughTheDefaultSessionAndAnotherProcessReadsThePost) {
  TqbTable* types = Table("Types");
  types->Open();
  TqlDatabase* database = types->Database();
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->Session(), QbDefaultSession());
  EXPECT_TRUE(QbDefaultSession()->Active());
  // The open sets one flag; the SetDBFlag call below shows the cursor flag among the ones already
  // held.
  EXPECT_EQ(types->DBFlags(), 1);
  EXPECT_EQ(database->RefCount(), 1);
  ASSERT_EQ(database->DatasetCount(), 1);
  EXPECT_EQ(database->Datasets(0), static_cast<TqlBoundDataset*>(types));
  EXPECT_TRUE(types->CanModify());
  // With the default index the walk follows ID order, so the negative id comes first.
  EXPECT_EQ(WalkIds(types), (Ids{-5, 3, 7, 12, 20}));
  // Asking for a flag the table already holds returns true and takes no second reference, as the
  // unchanged RefCount shows.
  EXPECT_TRUE(types->SetDBFlag(TqlDBDataset::kFlagCursor, true)) << "already held";
  EXPECT_EQ(database->RefCount(), 1);

  ASSERT_TRUE(types->Locate("ID", Variant::FromInteger(7), 0));
  types->Edit();
  types->FieldByName("NAME")->SetAsString("Brown");
  types->Post();

  // Another process reads record 7 straight from the file.
  const std::string path = Data() + "/types.dat";
  // The child reads through its own engine file object, not the table, so a passing read shows the
  // post reached the file and not only this process's memory.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 1;
    try {
      TWinBtr file;
      std::vector<char> record(dict_test::kTypesLength);
      file.Open(path.c_str(), nullptr, 0);
      const int32_t id = 7;
      file.SetDataBuffer(record.data(), record.size());
      file.GetEqual(&id, sizeof id, 0);
      // Five bytes at offset 4 of the record are compared with the five letters of the posted
      // name.
      const std::string name(record.data() + 4, 5);
      code = name == "Brown" ? 0 : 2;
    } catch (...) {
      code = 3;
    }
    // _exit, not exit, so the forked child runs no destructors or test teardown on state it shares
    // with the parent.
    _exit(code);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 unread, 2 another name, 3 engine error";

  // Each open takes the database once and each close gives it back; the session keeps it.
  types->Close();
  EXPECT_EQ(types->Database(), nullptr);
  EXPECT_EQ(types->DBFlags(), 0);
  EXPECT_EQ(database->RefCount(), 0);
  EXPECT_EQ(database->DatasetCount(), 0);
  types->Open();
  EXPECT_EQ(types->Database(), database);
  EXPECT_EQ(database->RefCount(), 1);
  ASSERT_TRUE(types->Locate("ID", Variant::FromInteger(7), 0));
  EXPECT_EQ(types->FieldByName("NAME")->AsString(), "Brown");
  // The filter applies on top of the ID order, so the walk keeps only -5 and 7, in that order.
  types->SetFilterText("NAME = 'Brown' OR ID < 0");
  types->SetFiltered(true);
  EXPECT_EQ(WalkIds(types), (Ids{-5, 7}));
}

// A text field reads back as its whole text, code page converted or (with transliteration
// off) as stored, whatever the record read before it held: a text filling the field, a
// converted byte at its end, a short text after a long one, and a blank.
TEST_F(TableTest, TextFieldsReadTheirOwnTextConvertedOrAsStored) {
  struct Case {
    int32_t id;
    std::string ansi;  // as set and read back converted
    std::string oem;   // as stored, read back without conversion
  };
  const Case cases[] = {{-5, "caf\xE9", "caf\x82"},
                        {3, "abcdefghijklmnopqrs\xE9", "abcdefghijklmnopqrs\x82"},
                        {7, "Al", "Al"},
                        {12, "", ""},
                        {20, "twelve bytes", "twelve bytes"}};
  TqbTable* types = Table("Types");
  types->Open();
  TField* name = types->FieldByName("NAME");
  auto* text = dynamic_cast<TStringField*>(name);
  ASSERT_NE(text, nullptr);
  // All five records are written before any is read, so each read follows a record whose text
  // differs from it in length or content.
  for (const Case& c : cases) {
    ASSERT_TRUE(types->Locate("ID", Variant::FromInteger(c.id), 0));
    types->Edit();
    name->SetAsString(c.ansi);
    types->Post();
  }
  // Transliterate is switched on the field between passes; the same stored bytes come back
  // converted on the first pass and raw on the second.
  for (bool convert : {true, false}) {
    text->Transliterate = convert;
    // Each pass rewinds, because the previous pass left the cursor past the last case.
    types->First();
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "id " << c.id << (convert ? " converted" : " as stored"));
      ASSERT_FALSE(types->Eof());
      EXPECT_EQ(types->FieldByName("ID")->AsInteger(), c.id);
      EXPECT_EQ(name->AsString(), convert ? c.ansi : c.oem);
      types->Next();
    }
  }
}

TEST_F(TableTest, ChoosesItsIndexByNameOrByKeyFields) {
  TqbTable* types = Table("Types");
  // Set before Open, the key-field choice picks the index on PRICE; IndexName stays empty because
  // the index was chosen by fields, not by name.
  types->SetIndexFieldNames("PRICE");
  types->Open();
  EXPECT_EQ(types->IndexFieldNames(), "PRICE");
  EXPECT_EQ(types->IndexName(), "");
  EXPECT_EQ(WalkIds(types), IdsByPrice());

  // Choosing by name clears the key-field choice, so the two properties never both hold a value.
  types->SetIndexName(" 0 - ID");
  EXPECT_EQ(types->IndexName(), " 0 - ID");
  EXPECT_EQ(types->IndexFieldNames(), "");
  EXPECT_EQ(WalkIds(types), (Ids{-5, 3, 7, 12, 20}));

  // Setting key fields and then clearing them leaves neither property set.
  types->SetIndexFieldNames("PRICE");
  types->SetIndexFieldNames("");
  EXPECT_EQ(types->IndexName(), "");
  EXPECT_EQ(types->IndexFieldNames(), "");

  // No index starts with FEE, so the setter raises a database error and the earlier, empty, value
  // remains.
  EXPECT_FALSE(DatabaseErrorOf([&] { types->SetIndexFieldNames("FEE"); }).empty());
  EXPECT_EQ(types->IndexFieldNames(), "") << "a refused index leaves the one in use";
}

TEST_F(TableTest, ReadsItsDefinitionsWithoutOpeningAndLetsTheDatabaseGo) {
  TqbTable* closed = Table("Types");
  // Update on a closed table reads the definitions and lets the database go at once, leaving no
  // database and no flags behind.
  closed->FieldDefs().Update();
  EXPECT_FALSE(closed->Active());
  EXPECT_EQ(closed->Database(), nullptr);
  EXPECT_EQ(closed->DBFlags(), 0);
  closed->IndexDefs().Update();
  EXPECT_EQ(closed->Database(), nullptr);
  EXPECT_EQ(closed->DBFlags(), 0);

  TqbTable* open = Table("Types");
  open->Open();
  // The whole field list, in order, as the open cursor describes it.
  ASSERT_EQ(closed->FieldDefs().Count(), open->FieldDefs().Count());
  ASSERT_GT(closed->FieldDefs().Count(), 16);
  for (int i = 0; i < open->FieldDefs().Count(); ++i) {
    EXPECT_EQ(closed->FieldDefs().Items(i)->Name, open->FieldDefs().Items(i)->Name);
    EXPECT_EQ(closed->FieldDefs().Items(i)->DataType, open->FieldDefs().Items(i)->DataType);
  }
  open->IndexDefs().Update();
  // Both tables read eight indexes; only the first four are checked in detail below.
  ASSERT_EQ(closed->IndexDefs().Count(), 8);
  ASSERT_EQ(open->IndexDefs().Count(), 8);
  struct Expected { const char* name; const char* fields; TIndexOptions options; };
  const Expected expected[] = {{" 0 - ID", "ID", ixPrimary | ixUnique},
                               {" 1 - NAME", "NAME", ixCaseInsensitive},
                               {" 2 - NAME+ID", "NAME;ID", 0},
                               {" 3 - AMOUNT", "AMOUNT", ixDescending}};
  for (int i = 0; i < 4; ++i) {
    // The closed and the open table must describe each index alike, down to its options.
    for (TqbTable* t : {closed, open}) {
      TIndexDef* def = t->IndexDefs().Items(i);
      EXPECT_EQ(def->Name, expected[i].name);
      EXPECT_EQ(def->Fields, expected[i].fields);
      EXPECT_EQ(def->DescFields, "") << "every key field descending reads as none";
      EXPECT_EQ(def->Options, expected[i].options) << def->Name;
    }
  }
}

TEST_F(TableTest, ACallersEditOfTheDefinitionsMarksThemToBeStored) {
  // Each edit runs on a fresh table whose definitions were just read, a read that leaves StoreDefs
  // false.
  const std::vector<std::pair<const char*, std::function<void(TqbTable*)>>> edits = {
      {"field added", [](TqbTable* t) { t->FieldDefs().Add("EXTRA", ftInteger); }},
      {"field removed", [](TqbTable* t) { FreeObject(t->FieldDefs().Items(0)); }},
      {"fields cleared", [](TqbTable* t) { t->FieldDefs().Clear(); }},
      {"index added", [](TqbTable* t) { t->IndexDefs().Add("BYNAME", "NAME", 0); }},
      {"index removed", [](TqbTable* t) { FreeObject(t->IndexDefs().Items(1)); }},
      {"indexes assigned", [](TqbTable* t) {
         // An unowned set of definitions; assigning a whole set counts as an edit too.
         TIndexDefs other(nullptr);
         other.Add("BYID", "ID", ixPrimary);
         t->SetIndexDefs(other);
       }},
  };
  for (const auto& [what, edit] : edits) {
    TqbTable* t = Table("Types");
    t->FieldDefs().Update();
    t->IndexDefs().Update();
    ASSERT_FALSE(t->StoreDefs) << what;
    edit(t);
    EXPECT_TRUE(t->StoreDefs) << what;
  }
  // Edits between BeginUpdate and EndUpdate count once they end.
  TqbTable* t = Table("Types");
  t->FieldDefs().BeginUpdate();
  t->FieldDefs().Add("EXTRA", ftInteger);
  EXPECT_FALSE(t->StoreDefs);
  t->FieldDefs().EndUpdate();
  EXPECT_TRUE(t->StoreDefs);
}

TEST_F(TableTest, ReadingTheDefinitionsFromTheEngineLeavesStoreDefsAsItWas) {
  const std::vector<std::pair<const char*, std::function<void(TqbTable*)>>> reads = {
      {"InitFieldDefs closed", [](TqbTable* t) { t->InitFieldDefs(); }},
      {"UpdateIndexDefs closed", [](TqbTable* t) { t->UpdateIndexDefs(); }},
      {"definitions updated", [](TqbTable* t) { t->FieldDefs().Update(); t->IndexDefs().Update(); }},
      {"Open", [](TqbTable* t) { t->Open(); }},
      {"InitFieldDefs open", [](TqbTable* t) { t->Open(); t->InitFieldDefs(); }},
      {"UpdateIndexDefs open", [](TqbTable* t) { t->Open(); t->UpdateIndexDefs(); }},
      {"index by fields", [](TqbTable* t) { t->SetIndexFieldNames("PRICE"); t->Open(); }},
  };
  // Both starting values are tried, so a read is shown neither to set nor to clear the flag, also
  // across Close.
  for (bool before : {false, true}) {
    for (const auto& [what, read] : reads) {
      TqbTable* t = Table("Types");
      t->StoreDefs = before;
      read(t);
      EXPECT_GT(t->FieldDefs().Count(), 0) << what;
      EXPECT_EQ(t->StoreDefs, before) << what;
      t->Close();
      EXPECT_EQ(t->StoreDefs, before) << what;
    }
  }
}

TEST_F(TableTest, RefusesChangesWhileOpenAndNamesWhatIsMissing) {
  TqbTable* types = Table("Types");
  TqbTable* unnamed = Table("");
  // The same missing-name error comes from Open and from a definition read on a closed table.
  EXPECT_NE(DatabaseErrorOf([&] { unnamed->Open(); }).find("Missing TableName property"), std::string::npos);
  EXPECT_NE(DatabaseErrorOf([&] { unnamed->FieldDefs().Update(); }).find("Missing TableName property"),
            std::string::npos);
  EXPECT_EQ(unnamed->Database(), nullptr) << "a failed definition read lets the database go";

  TqbTable* lost = Table("Types");
  // No session has this name, so Open raises and the table stays closed.
  lost->SetSessionName("Nowhere");
  EXPECT_NE(DatabaseErrorOf([&] { lost->Open(); }).find("Invalid session name Nowhere"), std::string::npos);
  EXPECT_FALSE(lost->Active());

  types->Open();
  // Each setter raises while the table is open, and the checks below show none of the values
  // changed.
  EXPECT_FALSE(DatabaseErrorOf([&] { types->SetTableName("Memos"); }).empty());
  EXPECT_FALSE(DatabaseErrorOf([&] { types->SetDatabaseName("/elsewhere"); }).empty());
  EXPECT_FALSE(DatabaseErrorOf([&] { types->SetReadOnly(true); }).empty());
  EXPECT_FALSE(DatabaseErrorOf([&] { types->SetExclusive(true); }).empty());
  EXPECT_EQ(types->TableName(), "Types");
  EXPECT_EQ(types->DatabaseName(), Data());
  EXPECT_FALSE(types->ReadOnly());
  EXPECT_FALSE(types->Exclusive());
  // A form being read stores the name without checks.
  types->BeginLoading();
  types->SetDatabaseName("/streamed");
  EXPECT_EQ(types->DatabaseName(), "/streamed");
  // Loading ends before Close, with the streamed name still in place.
  types->Loaded();
  types->Close();
}

TEST_F(TableTest, WithoutDefaultIndexTheTableOpensInItsOwnOrder) {
  TqbTable* types = Table("Types");
  types->DefaultIndex = false;
  types->Open();
  Ids ids = WalkIds(types);
  // Without the default index the file's own order is not fixed by this test, so the ids are
  // sorted before comparing.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (Ids{-5, 3, 7, 12, 20}));
}

TEST_F(TableTest, ReadOnlyTableCannotBeModified) {
  TqbTable* types = Table("Types");
  types->SetReadOnly(true);
  types->Open();
  EXPECT_FALSE(types->CanModify());
  // Edit on a read-only table raises a database error instead of entering edit state.
  EXPECT_FALSE(DatabaseErrorOf([&] { types->Edit(); }).empty());
}

TEST_F(TableTest, CheckOpenAsksTheSessionForAPasswordOnlyForInsufficientRights) {
  TqbTable* types = Table("Types");
  int asked = 0;
  bool give = true;
  // The handler counts calls and answers through continueOn; give switches its answer between
  // calls.
  QbDefaultSession()->OnPassword = [&](TqlSession&, bool& continueOn) {
    ++asked;
    continueOn = give;
  };
  // Code 0 needs no check: true, and the handler is not asked.
  EXPECT_TRUE(types->CheckOpen(0));
  // Insufficient rights with a password given returns false, meaning the open should be tried
  // again.
  EXPECT_FALSE(types->CheckOpen(DBIERR_NOTSUFFTABLERIGHTS)) << "a password: try again";
  EXPECT_EQ(asked, 1);
  give = false;
  try {
    // With the password refused the same code comes back inside an ETDBEngineError.
    types->CheckOpen(DBIERR_NOTSUFFTABLERIGHTS);
    ADD_FAILURE() << "a refused password raises";
  } catch (const ETDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), DBIERR_NOTSUFFTABLERIGHTS);
  }
  try {
    types->CheckOpen(DBIERR_TABLEREADONLY);
    ADD_FAILURE() << "any other code raises";
  } catch (const ETDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), DBIERR_TABLEREADONLY);
  }
  // Only the two insufficient-rights calls asked; the read-only code raised without asking.
  EXPECT_EQ(asked, 2);
}

TEST_F(TableTest, LookupCursorIsMadeOncePerKeyFieldsAndCase) {
  TqbTable* types = Table("Types");
  types->Open();
  types->IndexDefs().Update();
  // A true second argument asks for a lookup that ignores case, which the NAME index serves;
  // asking again returns the very same cursor.
  TBaseTable* any = types->GetLookupCursor("NAME", true);
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(types->GetLookupCursor("NAME", true), any);
  // The index on NAME ignores case, so it serves no case-sensitive lookup.
  EXPECT_EQ(types->GetLookupCursor("NAME", false), nullptr);
  TBaseTable* byId = types->GetLookupCursor("ID", false);
  ASSERT_NE(byId, nullptr);
  // LookupCursorHandle holds the cursor from the latest request, and a request that finds no index
  // sets it to null.
  EXPECT_EQ(types->LookupCursorHandle(), byId);
  EXPECT_EQ(types->GetLookupCursor("FEE", false), nullptr) << "no index starts with FEE";
  EXPECT_EQ(types->LookupCursorHandle(), nullptr);
  // A 130-character field list finds no index and also returns null.
  EXPECT_EQ(types->GetLookupCursor(std::string(130, 'N'), false), nullptr);
  types->Close();
}

TEST_F(TableTest, DetailFollowsItsMasterAndNewDetailsTakeTheMastersKey) {
  TqbTable* types = Table("Types");
  TqbTable* memos = Table("Memos");
  TDataSource* source = NewObject<TDataSource>(nullptr);
  source->SetDataSet(types);
  memos->SetMasterSource(source);
  memos->SetMasterFields("ID");
  // The detail walks by its ID index, the field matched against the master's ID.
  memos->SetIndexFieldNames("ID");
  types->Open();
  memos->Open();
  // The master opens on its first record, id -5.
  EXPECT_EQ(WalkIds(memos), Ids{}) << "master -5 has no memo";
  ASSERT_TRUE(types->Locate("ID", Variant::FromInteger(3), 0));
  // Moving the master changes the detail's records with no call on the detail.
  EXPECT_EQ(WalkIds(memos), Ids{3});
  EXPECT_EQ(memos->FieldByName("TITLE")->AsString(), "third");

  std::vector<TField*> masterFields, detailFields;
  memos->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  ASSERT_EQ(detailFields.size(), 1u);
  EXPECT_EQ(masterFields[0], types->FieldByName("ID"));
  EXPECT_EQ(detailFields[0], memos->FieldByName("ID"));

  ASSERT_TRUE(types->Locate("ID", Variant::FromInteger(12), 0));
  // Append fills the link field from the master's current record, 12.
  memos->Append();
  EXPECT_EQ(memos->FieldByName("ID")->AsInteger(), 12);
  memos->FieldByName("TITLE")->SetAsString("twelfth");
  memos->Post();
  EXPECT_EQ(WalkIds(memos), Ids{12});

  // A master that would lead back to the detail is refused.
  TDataSource* memoSource = NewObject<TDataSource>(nullptr);
  memoSource->SetDataSet(memos);
  // types is already the master of memos, so making memos the master of types would close a loop;
  // the setter raises and leaves types without a master.
  EXPECT_NE(DatabaseErrorOf([&] { types->SetMasterSource(memoSource); }).find("Circular datalinks are not allowed"),
            std::string::npos);
  EXPECT_EQ(types->MasterSource(), nullptr);

  // Without the master the detail shows every memo.
  memos->SetMasterSource(nullptr);
  // The walk now covers the three stored memos and the one appended for 12.
  EXPECT_EQ(WalkIds(memos), (Ids{1, 2, 3, 12}));
  memos->Close();
  types->Close();
  // The sources were made with no owner, so the test frees them, after both tables are closed.
  FreeObject(memoSource);
  FreeObject(source);
}

TEST_F(TableTest, BatchMoveKeepsItsSettingsAndForgetsFreedDatasets) {
  TqbTable* types = Table("Types");
  TqbTable* memos = Table("Memos");
  // GetBatchMoveClass returns a maker; called with no owner it makes a batch move the test frees
  // itself.
  TqlBatchMove* move = types->GetBatchMoveClass()(nullptr);
  ASSERT_NE(dynamic_cast<TqbBatchMove*>(move), nullptr);
  EXPECT_EQ(move->Mode, batAppend);
  EXPECT_TRUE(move->AbortOnKeyViol);
  EXPECT_TRUE(move->AbortOnProblem);
  EXPECT_TRUE(move->Transliterate);
  EXPECT_EQ(move->RecordCount, 0);
  EXPECT_EQ(move->CommitCount, 0);
  TStringList mappings;
  mappings.Add("ID=ID");
  move->SetMappings(mappings);
  mappings.Add("TITLE=NAME");
  EXPECT_EQ(move->Mappings().Count(), 1) << "the batch move keeps its own copy";
  move->SetSource(types);
  move->SetDestination(memos);
  // Freeing the source clears Source in the move; erasing the first entry keeps TearDown from
  // freeing it again.
  FreeObject(types);
  tables.erase(tables.begin());
  EXPECT_EQ(move->Source(), nullptr);
  EXPECT_EQ(move->Destination(), memos);
  // memos is now the first entry, so the same erase removes it.
  FreeObject(memos);
  tables.erase(tables.begin());
  EXPECT_EQ(move->Destination(), nullptr) << "a freed destination of another owner is forgotten";
  FreeObject(move);
}

TEST_F(TableTest, BlobStreamReadsIntoTheCacheAndWritesWhatFits) {
  TqbTable* memos = Table("Memos");
  memos->Open();
  auto* body = dynamic_cast<TBlobField*>(memos->FieldByName("BODY"));
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->Transliterate);
  EXPECT_EQ(body->AsString(), "Hello memo");
  {
    // Read whole once, the record's memo now comes from the cache.
    auto stream = memos->CreateBlobStream(body, bmRead);
    auto* blob = dynamic_cast<TqlBlobStream*>(stream.get());
    ASSERT_NE(blob, nullptr);
    EXPECT_TRUE(blob->Cached());
    // Seeking to the end gives the 10-byte length of the memo; going back 4 gives 6, and a read of
    // up to 8 returns only the 4 bytes left.
    EXPECT_EQ(blob->Seek(0, soFromEnd), 10);
    EXPECT_EQ(blob->Seek(-4, soFromCurrent), 6);
    // Zeroed so the comparison below stops right after the four bytes read.
    char tail[8] = {};
    EXPECT_EQ(blob->Read(tail, 8), 4);
    EXPECT_STREQ(tail, "memo");
    // Seeks before the start raise EStreamError: -1 from the beginning, and -11 from the end of a
    // 10-byte memo.
    EXPECT_THROW(blob->Seek(-1, soFromBeginning), EStreamError);
    EXPECT_THROW(blob->Seek(-11, soFromEnd), EStreamError);
    EXPECT_EQ(blob->Position(), 10) << "a refused seek leaves the position";
  }
  // Without Edit a write stream is refused with a not in edit or insert mode error.
  EXPECT_FALSE(DatabaseErrorOf([&] { memos->CreateBlobStream(body, bmWrite); }).find("not in edit or insert mode") ==
               std::string::npos);

  memos->Edit();
  {
    auto stream = memos->CreateBlobStream(body, bmWrite);
    const std::string tooLong(300, 'y');
    const int32_t written = stream->Write(tooLong.data(), static_cast<int32_t>(tooLong.size()));
    EXPECT_EQ(written, 199) << "a 200-byte memo keeps 199 characters and its terminator";
    EXPECT_EQ(stream->Position(), 199);
    // Write gave a short count when the memo filled, while WriteBuffer raises when nothing more
    // can be stored.
    EXPECT_THROW(stream->WriteBuffer("z", 1), std::exception) << "nothing more fits";
  }
  EXPECT_TRUE(body->Modified());
  memos->Post();
  EXPECT_EQ(body->AsString(), std::string(199, 'y'));

  // Text goes to the file in the native character set and comes back as it was written.
  memos->Next();
  memos->Edit();
  body->SetAsString("caf\xE9");
  memos->Post();
  memos->Close();
  const auto rows = dict_test::ReadAll(Data() + "/memos.dat", nullptr);
  ASSERT_EQ(rows.size(), 3u);
  // The four bytes at offset 24 of the second stored record, the one just edited, are compared
  // with the text in the native character set.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows[1].data()) + 24, 4), "caf\x82");
  memos->Open();
  // Reopening starts at the first record, so one Next returns to the record edited.
  memos->Next();
  EXPECT_EQ(memos->FieldByName("BODY")->AsString(), "caf\xE9");
}

TEST_F(TableTest, BlobStreamWithoutAFieldIsRefused) {
  TqbTable* memos = Table("Memos");
  memos->Open();
  // The error text must match in full, not merely contain the words.
  EXPECT_EQ(DatabaseErrorOf([&] { memos->CreateBlobStream(nullptr, bmRead); }), "Field name missing");
}

// Whatever the field-change event throws, the stream that wrote is freed, the handler hears
// of what it can show, and the blob's change stays in the record.
TEST_F(TableTest, AnyExceptionOfTheChangeEventStaysInTheStreamsDestructor) {
  // Message boxes are captured by the scripted interface instead of being shown, so the test can
  // count them.
  ui::ScopedScriptedUi script;
  TqbTable* memos = Table("Memos");
  memos->Open();
  auto* body = dynamic_cast<TBlobField*>(memos->FieldByName("BODY"));
  ASSERT_NE(body, nullptr);
  // One std::exception and one int; only the first carries text a box can show.
  const std::function<void()> throws[] = {[] { throw std::runtime_error("change refused"); },
                                          [] { throw 7; }};
  for (const auto& raise : throws) {
    memos->Edit();
    body->OnChange = [&raise](TField&) { raise(); };
    {
      // Leaving this block destroys the stream, where the change event runs and its exception must
      // stay.
      auto stream = memos->CreateBlobStream(body, bmWrite);
      stream->WriteBuffer("kept", 4);
    }
    // Cleared so that the Post and Next below run no throwing handler.
    body->OnChange = nullptr;
    EXPECT_TRUE(body->Modified());
    memos->Post();
    EXPECT_EQ(body->AsString(), "kept");
    memos->Next();
  }
  // Only the std::exception produced a box; the int was absorbed without one.
  ASSERT_EQ(script->boxes().size(), 1u);
  EXPECT_EQ(script->boxes()[0].text, "change refused");
}

TEST_F(TableTest, BlobStreamWithoutARecordStaysUnopenedButStillSeeks) {
  TqbTable* memos = Table("Memos");
  // The filter matches no memo, so the table opens empty.
  memos->SetFilterText("ID > 100");
  memos->SetFiltered(true);
  memos->Open();
  ASSERT_TRUE(memos->IsEmpty());
  auto stream = memos->CreateBlobStream(memos->FieldByName("BODY"), bmRead);
  auto* blob = dynamic_cast<TqlBlobStream*>(stream.get());
  ASSERT_NE(blob, nullptr);
  // With no record the stream never opens; Read and Write move nothing, while Seek still sets the
  // position.
  EXPECT_FALSE(blob->Opened());
  char byte = 0;
  EXPECT_EQ(blob->Read(&byte, 1), 0);
  EXPECT_EQ(blob->Write("x", 1), 0);
  EXPECT_EQ(blob->Seek(5, soFromBeginning), 5);
  EXPECT_EQ(blob->Seek(0, soFromEnd), 0) << "an unopened blob counts as empty";
}

}  // namespace
