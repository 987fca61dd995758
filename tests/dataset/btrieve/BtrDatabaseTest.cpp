// The Btrieve database on the fixture dictionary, reached through the engine facade as the
// dataset layer reaches it: names and file names to tables, tables of every type read,
// written, searched and filtered, table and field lists, drop, rename, transactions and
// field lists from resources.
#include <gtest/gtest.h>


#include <filesystem>
#include <memory>

#include "BtrTestSupport.h"
#include "classlib/ui/Forms.h"
#include "classlib/ui/ScriptedUi.h"
#include "dataset/btrieve/BtrDatabase.h"
#include "dataset/btrieve/BtrRes.h"
#include "dataset/core/BseEngine.h"
#include "dataset/core/BseSession.h"
#include "tests/dataset/core/ExprBuilder.h"
#include "tests/platform/OtherProcess.h"

using namespace btr_test;
using namespace dict_test;

namespace {

::testing::Environment* const engine =
    ::testing::AddGlobalTestEnvironment(new engine_test::EngineEnvironment);

using Ids = std::vector<int32_t>;

class BtrDatabase : public DictDatabaseTest {
 protected:
  void SetUp() override {
    DictDatabaseTest::SetUp();
    btr = static_cast<TBtrDatabase*>(db);
  }

  TBaseTable* OpenTable(const char* name, const char* index = nullptr, uint16_t* code = nullptr) {
    TBaseTable* cursor = nullptr;
    TTableOpenArgs args;
    args.IndexName = index;
    const uint16_t result = facade->OpenTable(db, name, args, cursor);
    if (code) *code = result;
    else EXPECT_EQ(result, 0) << name;
    return cursor;
  }

  std::vector<uint8_t> Buffer(TBaseTable* cursor) {
    TCursorProps props;
    EXPECT_EQ(facade->GetCursorProps(cursor, props), 0);
    return std::vector<uint8_t>(props.RecordBufferSize, 0);
  }

  // The ids of a walk through the facade, from the start to the end.
  Ids WalkIds(TBaseTable* cursor, uint16_t field = fId) {
    std::vector<uint8_t> record = Buffer(cursor);
    Ids ids;
    facade->SetToBegin(cursor);
    while (facade->GetNextRecord(cursor, 0, record.data(), nullptr) == 0) {
      int32_t id = 0;
      bool blank = false;
      EXPECT_EQ(facade->GetField(cursor, field, record.data(), &id, blank), 0);
      ids.push_back(id);
    }
    return ids;
  }

  // The names a list cursor delivers (table descriptors or field descriptors).
  std::vector<std::string> Names(TBaseTable* list, size_t size, size_t nameAt) {
    std::vector<uint8_t> record(size);
    std::vector<std::string> names;
    while (facade->GetNextRecord(list, 0, record.data(), nullptr) == 0)
      names.emplace_back(reinterpret_cast<const char*>(record.data()) + nameAt);
    return names;
  }

  size_t DictRows(const char* file, size_t fileIdAt, int16_t fileId) {
    size_t n = 0;
    for (const auto& row : ReadAll(dir.File(file), kOwner)) {
      int16_t id;
      std::memcpy(&id, row.data() + fileIdAt, 2);
      n += id == fileId;
    }
    return n;
  }

  TBtrDatabase* btr = nullptr;
};

// Index number 0 asks for the current index, except while the indexes are listed, where
// it is the first; any other number is that index.
TEST_F(BtrDatabase, IndexNumberZeroDescribesTheCurrentIndexOutsideAListing) {
  TBaseTable* cursor = OpenTable("Types", " 3");
  TIndexDesc d;
  ASSERT_EQ(facade->GetIndexDescription(cursor, 0, d), 0);
  EXPECT_STREQ(d.Name, " 3 - AMOUNT");  // opened on it
  ASSERT_EQ(facade->GetIndexDescription(cursor, 2, d), 0);
  EXPECT_STREQ(d.Name, " 2 - NAME+ID");

  std::vector<TIndexDesc> indexes(8);
  ASSERT_EQ(facade->GetIndexDescriptions(cursor, indexes.data(), 8), 0);
  for (size_t key = 0; key < indexes.size(); ++key) EXPECT_EQ(Copy(indexes[key].IndexNumber), key);
  EXPECT_STREQ(indexes[0].Name, " 0 - ID");

  for (size_t key : {5u, 1u, 0u, 7u}) {
    ASSERT_EQ(facade->SwitchToIndex(cursor, indexes[key].Name, nullptr, 0, false), 0) << key;
    ASSERT_EQ(facade->GetIndexDescription(cursor, 0, d), 0);
    EXPECT_STREQ(d.Name, indexes[key].Name);
    EXPECT_EQ(Copy(d.KeyLength), Copy(indexes[key].KeyLength));
  }

  // A field list is resolved over every index from the first, whichever is current.
  ASSERT_EQ(facade->SwitchToIndex(cursor, "@NAME@", nullptr, 0, false), 0);
  ASSERT_EQ(facade->GetIndexDescription(cursor, 0, d), 0);
  EXPECT_STREQ(d.Name, " 1 - NAME");
  ASSERT_EQ(facade->SwitchToIndex(cursor, "@ID@", nullptr, 0, false), 0);
  ASSERT_EQ(facade->GetIndexDescription(cursor, 0, d), 0);
  EXPECT_STREQ(d.Name, " 0 - ID");
  EXPECT_EQ(WalkIds(cursor), (Ids{-5, 3, 7, 12, 20}));
}

TEST_F(BtrDatabase, ATableOfEveryTypeOpensReadsWritesSearchesAndFilters) {
  TBaseTable* cursor = OpenTable("Types");
  EXPECT_EQ(btr->TypeName(), "BTRIEVE");
  TCursorProps props;
  ASSERT_EQ(facade->GetCursorProps(cursor, props), 0);
  EXPECT_EQ(Copy(props.FieldCount), 18);  // GHOST has no size
  EXPECT_EQ(Copy(props.IndexCount), 8);
  EXPECT_EQ(WalkIds(cursor), (Ids{-5, 3, 7, 12, 20}));

  // Every key, by the names the table's index descriptors give.
  const std::vector<Ids> orders = {{-5, 3, 7, 12, 20}, {-5, 3, 7, 12, 20}, {-5, 3, 12, 20, 7},
                                   {7, 3, 12, -5, 20}, {20, -5, 7, 3, 12}, {20, 12, -5, 7, 3},
                                   {-5, 7, 20, 12, 3}, {-5, 3, 7, 12, 20}};
  std::vector<TIndexDesc> indexes(8);
  ASSERT_EQ(facade->GetIndexDescriptions(cursor, indexes.data(), 8), 0);
  for (size_t key = 0; key < orders.size(); ++key) {
    ASSERT_EQ(facade->SwitchToIndex(cursor, indexes[key].Name, nullptr, 0, false), 0) << key;
    EXPECT_EQ(WalkIds(cursor), orders[key]) << indexes[key].Name;
  }

  // Write a record through the facade; the memo-less table takes it whole.
  std::vector<uint8_t> record = Buffer(cursor);
  ASSERT_EQ(facade->InitRecord(cursor, record.data()), 0);
  const int32_t id = 33;
  const double amount = 123.25;
  ASSERT_EQ(facade->PutField(cursor, fId, record.data(), &id), 0);
  ASSERT_EQ(facade->PutField(cursor, fName, record.data(), "Ford"), 0);
  ASSERT_EQ(facade->PutField(cursor, fAmount, record.data(), &amount), 0);
  ASSERT_EQ(facade->InsertRecord(cursor, 0, record.data()), 0);
  ASSERT_EQ(facade->SwitchToIndex(cursor, " 3 - AMOUNT", nullptr, 0, false), 0);
  EXPECT_EQ(WalkIds(cursor), (Ids{7, 3, 33, 12, -5, 20}));
  // status 5, a duplicate key
  EXPECT_EQ(facade->InsertRecord(cursor, 0, record.data()), DBIERR_NOUNIQUERECS);

  // A filter through the facade.
  using namespace testing_core;
  const double limit = 100.0;
  std::vector<uint8_t> block =
      ExprBuilder::Build(Compare(opGE, false, 0, Fld("AMOUNT"), Const(fldFLOAT, &limit, 8)));
  TFilterListItem* filter = nullptr;
  ASSERT_EQ(facade->AddFilter(cursor, 0, 0, false, block.data(), nullptr, filter), 0);
  ASSERT_EQ(facade->ActivateFilter(cursor, filter), 0);
  EXPECT_EQ(WalkIds(cursor), (Ids{7, 3, 33}));
  EXPECT_EQ(facade->CloseCursor(cursor), 0);
}

TEST_F(BtrDatabase, NamesAndFileNamesFindTheirDictionaryRow) {
  struct Case {
    std::string name;
    std::string path;  // relative to the database's directory
  } cases[] = {
      {"types", "types.dat"},
      {"TYPES;OWNER:nobody", "types.dat"},
      {"TYPES.DAT", "types.dat"},
      {dir.File("Types.Dat"), "types.dat"},  // in the file name's own directory
      {"Wide", "sub/wide.dat"},              // a location's directory lies below the database's
      {"OTHER/WIDE.DAT", "sub/wide.dat"},    // matched by the location's file name alone
  };
  for (const Case& c : cases) {
    TFileDDFRow row;
    std::string path;
    ResolveTable(btr, nullptr, row, kPathMax, path, c.name.c_str());
    EXPECT_EQ(path, dir.File(c.path)) << c.name;
  }
  TFileDDFRow row;
  std::string path;
  try {
    ResolveTable(btr, nullptr, row, kPathMax, path, "Nowhere");
    ADD_FAILURE() << "Nowhere resolved";
  } catch (const EBtrieveEngineError& e) {
    EXPECT_EQ(e.Status(), 204);
    EXPECT_EQ(e.KeyText(), "Nowhere");
    EXPECT_TRUE(path.empty());
  }
  EXPECT_EQ(LocateFile("fees.dat", "/data"), "/data/fees.dat");
  EXPECT_EQ(LocateFile("fees.dat", "/data/"), "/data/fees.dat");
  EXPECT_EQ(LocateFile("x\\fees.dat", "/data"), "x\\fees.dat");
}

TEST_F(BtrDatabase, ACursorThatFailsToOpenLeavesNoTrace) {
  uint16_t code = 0;
  EXPECT_EQ(OpenTable("Nowhere", nullptr, &code), nullptr);
  EXPECT_EQ(code, DBIERR_NOSUCHTABLE) << std::hex << code;  // status 204 as the facade gives it
  std::filesystem::rename(dir.File("types.dat"), dir.File("gone.dat"));
  EXPECT_EQ(OpenTable("Types", nullptr, &code), nullptr);
  EXPECT_NE(code, 0);
  EXPECT_EQ(OpenTable("Memos", " 7 - X", &code), nullptr);  // Memos has one key
  EXPECT_NE(code, 0);
  EXPECT_EQ(db->Cursors().Count(), 0);
}

TEST_F(BtrDatabase, ASecondCursorOnATableTakesTheFirstOnesFields) {
  TBaseTable* first = OpenTable("Memos");
  TBaseTable* second = OpenTable("MEMOS.DAT");
  ASSERT_EQ(second->FieldCache().Count(), 3);
  EXPECT_TRUE(static_cast<TBtrTable*>(second)->MemoLast());
  TCursorProps props;
  ASSERT_EQ(facade->GetCursorProps(second, props), 0);
  EXPECT_EQ(Copy(props.RecordSize), 224);
  EXPECT_EQ(WalkIds(second), (Ids{1, 2, 3}));
  facade->CloseCursor(second);
  facade->CloseCursor(first);
}

TEST_F(BtrDatabase, TheTableListShowsTheDictionary) {
  TBaseTable* list = nullptr;
  ASSERT_EQ((db->OpenTableList(false, nullptr, false, list), 0), 0);
  EXPECT_EQ(Names(list, TBtrTblListTable::kDescSize, 0), (std::vector<std::string>{"Types", "Memos", "Wide", "Counters"}));
  facade->CloseCursor(list);
  db->OpenTableList(true, nullptr, true, list);
  std::vector<uint8_t> record(TBtrTblListTable::kExtendedDescSize);
  ASSERT_EQ(facade->GetNextRecord(list, 0, record.data(), nullptr), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(record.data()), "X$File");
  EXPECT_STREQ(reinterpret_cast<char*>(record.data()) + 261, "FILE.DDF");
  uint16_t size;
  std::memcpy(&size, record.data() + 574 + 34, 2);
  EXPECT_EQ(size, TBtrTblListTable::kExtendedDescSize);
  EXPECT_EQ(Names(list, record.size(), 0).size(), 7u);
  facade->CloseCursor(list);
}

TEST_F(BtrDatabase, TheFieldListCanBeCountedAndThenRead) {
  TBaseTable* list = nullptr;
  ASSERT_EQ(facade->OpenFieldList(db, "Types", nullptr, false, list), 0);
  uint32_t count = 0;
  ASSERT_EQ(facade->GetRecordCount(list, count), 0);
  EXPECT_EQ(count, 18u);
  TFieldDesc desc;
  ASSERT_EQ(facade->GetNextRecord(list, 0, &desc, nullptr), 0);
  EXPECT_STREQ(desc.FieldName, "ID");
  EXPECT_EQ(Copy(desc.FieldNumber), 0) << "the list numbers its fields from 0, in the order read";
  ASSERT_EQ(facade->GetNextRecord(list, 0, &desc, nullptr), 0);
  EXPECT_STREQ(desc.FieldName, "NAME");
  EXPECT_EQ(Copy(desc.FieldNumber), 1);
  ASSERT_EQ(facade->GetRecordCount(list, count), 0);
  EXPECT_EQ(count, 18u);
  std::vector<std::string> rest = Names(list, sizeof desc, offsetof(TFieldDesc, FieldName));
  ASSERT_EQ(rest.size(), 16u);
  EXPECT_EQ(rest.front(), "LNAME");
  EXPECT_EQ(rest.back(), "TSTAMP");
  facade->CloseCursor(list);

  // The extension file's type takes the row's place: STAMP reads as a time stamp.
  TBaseTable* types = OpenTable("Types");
  EXPECT_EQ(types->FieldCache().Item(fStamp)->FieldType(), fldTIMESTAMP);
  EXPECT_EQ(static_cast<TBtrTable*>(types)->EngineKeyType(fStamp), btFloat);
  facade->CloseCursor(types);
}

TEST_F(BtrDatabase, DropRemovesExactlyTheTablesDictionaryRows) {
  EXPECT_EQ(StatusOf([&] { db->DropTable("Mem", nullptr); }), 204);
  EXPECT_EQ(StatusOf([&] { db->DropTable("Memos2", nullptr); }), 204);
  const size_t typesFields = DictRows("FIELD.DDF", 2, 10);
  db->DropTable("TYPES", nullptr);
  EXPECT_EQ(DictRows("FIELD.DDF", 2, 10), 0u);
  EXPECT_EQ(DictRows("INDEX.DDF", 0, 10), 0u);
  EXPECT_EQ(DictRows("FIELDEXT.DDF", 0, 10), 0u);
  EXPECT_EQ(ReadAll(dir.File("FILE.DDF"), kOwner).size(), 7u);
  EXPECT_EQ(typesFields, 19u);
  // Nothing of the other tables went.
  EXPECT_EQ(DictRows("FIELD.DDF", 2, 11), 3u);
  EXPECT_EQ(DictRows("INDEX.DDF", 0, 11), 1u);
  uint16_t code = 0;
  OpenTable("Types", nullptr, &code);
  EXPECT_NE(code, 0);
  TBaseTable* memos = OpenTable("Memos");
  EXPECT_EQ(WalkIds(memos), (Ids{1, 2, 3}));
}

TEST_F(BtrDatabase, RenameRewritesTheWholeNameAndKeepsNamesApart) {
  db->RenameTable("Memos", nullptr, "Notes");
  TBaseTable* notes = OpenTable("notes");
  EXPECT_EQ(WalkIds(notes), (Ids{1, 2, 3}));
  uint16_t code = 0;
  OpenTable("Memos", nullptr, &code);
  EXPECT_NE(code, 0);

  // A shorter name leaves nothing of the longer one behind.
  db->RenameTable("Types", nullptr, "T");
  OpenTable("Types", nullptr, &code);
  EXPECT_NE(code, 0);
  EXPECT_NE(OpenTable("T"), nullptr);
  bool seen = false;
  for (const auto& row : ReadAll(dir.File("FILE.DDF"), kOwner))
    if (row[2] == 'T' && row[3] == ' ') seen = std::all_of(row.begin() + 3, row.begin() + 22, [](uint8_t c) { return c == ' '; });
  EXPECT_TRUE(seen);

  EXPECT_EQ(CodeOf([&] { db->RenameTable("T", nullptr, "wide"); }), DBIERR_TABLEEXISTS);
  EXPECT_EQ(StatusOf([&] { db->RenameTable("Note", nullptr, "X"); }), 204);
  EXPECT_EQ(CodeOf([&] { db->RenameTable("T", nullptr, "A-name-longer-than-20"); }), DBIERR_INVALIDPARAM);
  EXPECT_NE(OpenTable("Wide"), nullptr);
}

// FILE.DDF records longer than a row: every reader of the dictionary takes the whole record
// and the row at its start, and a rename keeps the bytes past the row.
class BtrLongFileRecords : public BtrDatabase {
 protected:
  BtrLongFileRecords() { fileRowLength = 200; }
};

TEST_F(BtrLongFileRecords, ListOpenRenameAndDropReadWholeRecords) {
  TBaseTable* list = nullptr;
  db->OpenTableList(false, nullptr, false, list);
  EXPECT_EQ(Names(list, TBtrTblListTable::kDescSize, 0),
            (std::vector<std::string>{"Types", "Memos", "Wide", "Counters"}));
  facade->CloseCursor(list);
  TBaseTable* types = OpenTable("Types");
  TBaseTable* again = OpenTable("Types");  // the row of the cursor already open
  EXPECT_EQ(Copy(static_cast<TBtrTable*>(again)->FileRow().FileId), 10);
  EXPECT_EQ(WalkIds(again), (Ids{-5, 3, 7, 12, 20}));
  EXPECT_EQ(WalkIds(OpenTable("TYPES.DAT")), (Ids{-5, 3, 7, 12, 20}));
  facade->CloseCursor(again);
  facade->CloseCursor(types);

  db->RenameTable("Memos", nullptr, "Notes");
  EXPECT_EQ(WalkIds(OpenTable("Notes")), (Ids{1, 2, 3}));
  db->DropTable("Wide", nullptr);
  const auto rows = ReadAll(dir.File("FILE.DDF"), kOwner);
  EXPECT_EQ(rows.size(), 7u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 200u);
    EXPECT_TRUE(std::all_of(row.begin() + 97, row.end(), [](uint8_t b) { return b == kFileRecordTail; }));
  }
}

class BtrShortFileRecords : public BtrDatabase {
 protected:
  BtrShortFileRecords() { fileRowLength = 90; }
};

TEST_F(BtrShortFileRecords, HoldNoRowsAndAreRefused) {
  uint16_t code = 0;
  EXPECT_EQ(OpenTable("Types", nullptr, &code), nullptr);
  EXPECT_EQ(code, DBIERR_INVALIDRECSTRUCT) << std::hex << code;
  EXPECT_EQ(CodeOf([&] { db->RenameTable("Memos", nullptr, "Notes"); }), DBIERR_INVALIDRECSTRUCT);
  EXPECT_EQ(CodeOf([&] { db->DropTable("Memos", nullptr); }), DBIERR_INVALIDRECSTRUCT);
  EXPECT_EQ(db->Cursors().Count(), 0);
}

// A fixed-length record keeps its own length, so a field the dictionary puts partly or wholly
// past it could take a value that is never stored: the table does not open.
TEST_F(BtrDatabase, AFieldPastAFixedRecordRefusesItsTable) {
  const struct {
    int16_t id;
    const char* name;
    uint16_t offset;
  } cases[] = {{20, "Past", 50}, {21, "Across", 35}};
  for (const auto& c : cases) {
    const std::string file = std::string(c.name) + ".dat";
    AddTable(dir.path(), {c.id, c.name, file.c_str(), 0, 39,
                          {{"ID", btInteger, 0, 4}, {"LABEL", btString, c.offset, 10}},
                          {{1, 4, btrieve::kKeyModifiable, 1}}});
    uint16_t code = 0;
    EXPECT_EQ(OpenTable(c.name, nullptr, &code), nullptr);
    EXPECT_EQ(code, DBIERR_INVALIDRECSTRUCT) << c.name << std::hex << code;
  }
  EXPECT_EQ(db->Cursors().Count(), 0);
  // A variable-length record's fields may reach past its fixed part.
  EXPECT_EQ(WalkIds(OpenTable("Memos")), (Ids{1, 2, 3}));
}

TEST_F(BtrDatabase, TransactionsCommitOrLeaveNoTrace) {
  TBaseTable* cursor = OpenTable("Types");
  std::vector<uint8_t> record = Buffer(cursor);
  auto insert = [&](int32_t id) {
    facade->InitRecord(cursor, record.data());
    facade->PutField(cursor, fId, record.data(), &id);
    return facade->InsertRecord(cursor, 0, record.data());
  };
  void* transaction = nullptr;
  db->BeginTransaction(0, transaction);
  EXPECT_EQ(transaction, db);
  EXPECT_EQ(CodeOf([&] { db->BeginTransaction(0, transaction); }), DBIERR_ACTIVETRAN);
  ASSERT_EQ(insert(50), 0);
  db->EndTransaction(transaction, 2);  // abort
  EXPECT_EQ(db->TransactionState(), 0);
  EXPECT_EQ(WalkIds(cursor), (Ids{-5, 3, 7, 12, 20}));
  db->BeginTransaction(0, transaction);
  ASSERT_EQ(insert(51), 0);
  db->EndTransaction(transaction, 0);
  EXPECT_EQ(WalkIds(cursor), (Ids{-5, 3, 7, 12, 20, 51}));
}

TEST_F(BtrDatabase, DirectoryRoundTripsThroughTheEngine) {
  db->SetDirectory(dir.path().c_str());
  char buffer[300] = {};
  db->GetDirectory(buffer, sizeof buffer);
  EXPECT_NE(std::string(buffer).find(std::filesystem::path(dir.path()).filename().string()), std::string::npos)
      << buffer;
}

TEST_F(BtrDatabase, SettingTheDirectoryMovesTheEngineAndNotTheDictionary) {
  const std::string physical = db->Directory();
  const std::string elsewhere = dir.path() + "/elsewhere";
  ASSERT_TRUE(std::filesystem::create_directory(elsewhere));
  db->SetDirectory(elsewhere.c_str());
  char buffer[300] = {};
  db->GetDirectory(buffer, sizeof buffer);
  EXPECT_NE(std::string(buffer).find("elsewhere"), std::string::npos) << buffer;
  EXPECT_EQ(std::string(db->Directory()), physical);
  // The dictionary and its tables are still found where the database was opened.
  TBaseTable* cursor = OpenTable("Types");
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(WalkIds(cursor), (Ids{-5, 3, 7, 12, 20}));
  facade->CloseCursor(cursor);
  TBaseTable* list = nullptr;
  ASSERT_EQ(facade->OpenFieldList(db, "Types", nullptr, false, list), 0);
  facade->CloseCursor(list);
}

// ---- field lists from resources --------------------------------------------------------------

std::string Word(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

std::string FieldRecord(uint16_t number, const std::string& name, uint16_t type, uint16_t sub,
                        uint16_t units1, uint16_t offset, uint16_t length, uint16_t btrType,
                        uint16_t btrLength) {
  return Word(number) + static_cast<char>(name.size()) + name + Word(type) + Word(sub) +
         Word(units1) + Word(0) + Word(offset) + Word(length) + Word(btrType) + Word(btrLength);
}

std::string Resource(const std::string& version, const std::string& body, bool terminated = true) {
  return std::string("\x03hdr", 4) + version + std::string(1, '\0') + body +
         (terminated ? std::string("ABCD\0", 5) : std::string());
}

class BtrResources : public BtrDatabase {
 protected:
  void SetUp() override {
    BtrDatabase::SetUp();
    const std::string two = FieldRecord(1, "ID", fldINT32, 0, 4, 0, 4, btInteger, 4) +
                            FieldRecord(2, "NAME", fldZSTRING, 0, 20, 4, 20, btString, 20);
    platform::AddResource(platform::MainInstance(), platform::RT_RCDATA, "TwoFields", Resource("0002", two));
    platform::AddResource(platform::MainInstance(), platform::RT_RCDATA, "NoFields", Resource("0002", ""));
    platform::AddResource(platform::MainInstance(), platform::RT_RCDATA, "Unended", Resource("0002", two, false));
    platform::AddResource(platform::MainInstance(), platform::RT_RCDATA, "LongHeader", std::string("\x40hdr", 4));
    platform::AddResource(platform::MainInstance(), platform::RT_RCDATA, "NotANumber", Resource("00x2", two));
    platform::AddResource(platform::MainInstance(), platform::RT_RCDATA, "Cut", Resource("0002", two.substr(0, 7), false));
    platform::AddResource(platform::MainInstance(), platform::RT_RCDATA, "Old", Resource("0001", two));
  }
  void TearDown() override {
    platform::ClearResources(platform::MainInstance());
    BtrDatabase::TearDown();
  }
};

TEST_F(BtrResources, ATableTakesItsFieldsFromTheResource) {
  TBaseTable* byFile = OpenTable("types.dat;RES:TwoFields");
  ASSERT_NE(byFile, nullptr);
  EXPECT_EQ(byFile->FieldCache().Count(), 2);
  EXPECT_EQ(byFile->GetPath(), dir.File("types.dat"));
  EXPECT_EQ(WalkIds(byFile), (Ids{-5, 3, 7, 12, 20}));
  std::vector<uint8_t> record = Buffer(byFile);
  EXPECT_EQ(record.size(), kTypesLength);

  TBaseTable* byName = OpenTable("Types;res:TwoFields");
  EXPECT_EQ(byName->FieldCache().Count(), 2);
  // A resource that is not there: the dictionary's fields.
  TBaseTable* missing = OpenTable("Types;RES:Missing");
  EXPECT_EQ(missing->FieldCache().Count(), 18);
  EXPECT_FALSE(static_cast<TBtrTable*>(missing)->HasResource());
}

TEST_F(BtrResources, TheResourceFieldListCanBeCountedAndThenRead) {
  TBaseTable* list = nullptr;
  ASSERT_EQ(facade->OpenFieldList(db, "Types;RES:TwoFields", nullptr, false, list), 0);
  ASSERT_NE(dynamic_cast<TResFieldListTable*>(list), nullptr);
  uint32_t count = 0;
  ASSERT_EQ(facade->GetRecordCount(list, count), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Names(list, sizeof(TFieldDesc), offsetof(TFieldDesc, FieldName)),
            (std::vector<std::string>{"ID", "NAME"}));
  facade->CloseCursor(list);
  // No fields, no resource, or one that cannot be read: the list of FIELD.DDF.
  for (const char* name : {"Types;RES:NoFields", "Types;RES:Missing", "Types;RES:Cut",
                           "Types;RES:Unended"}) {
    ASSERT_EQ(facade->OpenFieldList(db, name, nullptr, false, list), 0) << name;
    EXPECT_NE(dynamic_cast<TBtrFieldListTable*>(list), nullptr) << name;
    ASSERT_EQ(facade->GetRecordCount(list, count), 0);
    EXPECT_EQ(count, 18u) << name;
    facade->CloseCursor(list);
  }
}

TEST_F(BtrResources, AMalformedResourceIsAClearError) {
  for (const char* name : {"Unended", "LongHeader", "NotANumber", "Cut"}) {
    auto cursor = MakeObject<TBtrTable>(nullptr, nullptr, 0, 0, "T", "T", nullptr);
    try {
      TTblResReader(cursor.get()).ReadFields(name);
      ADD_FAILURE() << name << " was read";
    } catch (const EQueltEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), DBIERR_INVALIDRECSTRUCT) << name;
      EXPECT_NE(e.Context().find(name), std::string::npos) << e.Context();
    }
  }
  uint16_t code = 0;
  EXPECT_EQ(OpenTable("types.dat;RES:Unended", nullptr, &code), nullptr);
  EXPECT_EQ(code, DBIERR_INVALIDRECSTRUCT);
  EXPECT_EQ(db->Cursors().Count(), 0);
}

TEST_F(BtrResources, AnOldFormatResourceEndsTheApplication) {
  ui::ScopedScriptedUi script;
  auto cursor = MakeObject<TBtrTable>(nullptr, nullptr, 0, 0, "T", "T", nullptr);
  EXPECT_FALSE(TTblResReader(cursor.get()).ReadFields("Old"));
  ASSERT_EQ(script->boxes().size(), 1u);
  EXPECT_EQ(script->boxes()[0].text, "Error - Resource [Old]  in old format. Re-compile with RESKNIT.EXE");
  EXPECT_EQ(script->boxes()[0].kind, mtError);
  EXPECT_TRUE(Application().Terminated());
}

}  // namespace

namespace {

// A dictionary row locked by another process at the moment of the drop: the drop fails and
// takes nothing with it; once the other process lets go, the same drop goes through.
TEST_F(BtrDatabase, ADropThatFailsHalfwayLeavesTheDictionaryWhole) {
  const std::string fieldDdf = dir.File("FIELD.DDF");
  // The other process: the first field row of Types, locked until it is let go (1 when the
  // lock was had).
  test_support::OtherProcess other([&] {
    auto fields = std::make_shared<TWinBtr>();
    fields->Open(fieldDdf.c_str(), kOwner, 0);
    return [fields]() -> int16_t {
      const int16_t typesId = 10;
      fields->LockNextRead();
      fields->KeyOp(btrieve::ops::kGetGreaterOrEqual, &typesId, sizeof typesId, 1);
      return fields->LockedPosition() ? 1 : 0;
    };
  });
  ASSERT_EQ(other.Ask(), 1);
  const size_t before = ReadAll(dir.File("FIELD.DDF"), kOwner).size();

  const int16_t status = StatusOf([&] { db->DropTable("Types", nullptr); });
  EXPECT_TRUE(status == 84 || status == 85) << status;
  EXPECT_EQ(ReadAll(dir.File("FILE.DDF"), kOwner).size(), 8u);
  EXPECT_EQ(ReadAll(dir.File("FIELD.DDF"), kOwner).size(), before);
  EXPECT_EQ(DictRows("INDEX.DDF", 0, 10), 9u);

  other.Finish();
  db->DropTable("Types", nullptr);
  EXPECT_EQ(DictRows("FIELD.DDF", 2, 10), 0u);
}

}  // namespace

// ---- key search, positions and transactions through the cursor base's slots --------------

// The facade's key search reaches the Btrieve cursor: a record holding the key fields, a
// partial key, a key image, and a search that finds nothing.
TEST_F(BtrDatabase, GetRecordForKeyFindsByWholePartialAndImageKeys) {
  TBaseTable* cursor = OpenTable("Types");
  std::vector<uint8_t> record = Buffer(cursor);
  const int32_t seven = 7;
  ASSERT_EQ(facade->PutField(cursor, fId, record.data(), &seven), 0);
  ASSERT_EQ(facade->GetRecordForKey(cursor, false, 0, 0, record.data(), record.data()), 0);
  EXPECT_EQ(TextField(*cursor, fName, record), "baker");
  // The search made that record current: the next one follows it in key order.
  ASSERT_EQ(facade->GetNextRecord(cursor, 0, record.data(), nullptr), 0);
  EXPECT_EQ(FieldValue<int32_t>(*cursor, fId, record), 12);

  const int32_t eight = 8;
  ASSERT_EQ(facade->PutField(cursor, fId, record.data(), &eight), 0);
  EXPECT_NE(facade->GetRecordForKey(cursor, false, 0, 0, record.data(), record.data()), 0);
  int32_t native = 0;
  char text[kErrorTextMax + 1] = {};
  facade->GetErrorEntry(1, native, text);
  EXPECT_EQ(native, 4);  // key not found

  const int32_t image = 12;  // key 0 is the 4-byte integer itself
  ASSERT_EQ(facade->GetRecordForKey(cursor, true, 0, 0, &image, record.data()), 0);
  EXPECT_EQ(TextField(*cursor, fName, record), "Clark");

  // NAME + ID: one field given, or a prefix of the name.
  ASSERT_EQ(facade->SwitchToIndex(cursor, " 2 - NAME+ID", nullptr, 0, false), 0);
  std::vector<uint8_t> key = Buffer(cursor);
  ASSERT_EQ(facade->PutField(cursor, fName, key.data(), "baker"), 0);
  ASSERT_EQ(facade->GetRecordForKey(cursor, false, 1, 0, key.data(), record.data()), 0);
  EXPECT_EQ(FieldValue<int32_t>(*cursor, fId, record), 7);
  ASSERT_EQ(facade->PutField(cursor, fName, key.data(), "Cl"), 0);
  ASSERT_EQ(facade->GetRecordForKey(cursor, false, 0, 2, key.data(), record.data()), 0);
  EXPECT_EQ(FieldValue<int32_t>(*cursor, fId, record), 12);
  ASSERT_EQ(facade->PutField(cursor, fName, key.data(), "Bz"), 0);
  EXPECT_NE(facade->GetRecordForKey(cursor, false, 0, 2, key.data(), record.data()), 0);
  facade->GetErrorEntry(1, native, text);
  EXPECT_EQ(native, 4);
  facade->CloseCursor(cursor);
}

TEST_F(BtrDatabase, GetRecordForKeyPassesThroughCachedUpdates) {
  TBaseTable* cursor = OpenTable("Types");
  std::vector<uint8_t> record = Buffer(cursor);
  TBaseTable* const table = cursor;
  ASSERT_EQ(facade->BeginCachedUpdates(cursor), 0);
  ASSERT_NE(cursor, table);
  const int32_t id = -5;
  ASSERT_EQ(facade->PutField(cursor, fId, record.data(), &id), 0);
  ASSERT_EQ(facade->GetRecordForKey(cursor, false, 0, 0, record.data(), record.data()), 0);
  EXPECT_EQ(TextField(*cursor, fName, record), "Adams");
  ASSERT_EQ(facade->EndCachedUpdates(cursor), 0);
  EXPECT_EQ(cursor, table);
  facade->CloseCursor(cursor);
}

// Positions and cursor transactions are reached through the cursor base, as the database and
// the dataset layer hold their cursors.
TEST_F(BtrDatabase, PositionsAndCursorTransactionsAreTheBaseSlots) {
  TBaseTable* cursor = OpenTable("Types");
  std::vector<uint8_t> record = Buffer(cursor);
  const int32_t twelve = 12;
  ASSERT_EQ(facade->GetRecordForKey(cursor, true, 0, 0, &twelve, record.data()), 0);
  const uint32_t position = cursor->GetPhysicalPosition();
  EXPECT_NE(position, 0u);
  facade->SetToBegin(cursor);
  ASSERT_EQ(facade->GetNextRecord(cursor, 0, record.data(), nullptr), 0);
  ASSERT_NE(FieldValue<int32_t>(*cursor, fId, record), 12);
  cursor->ReadAtPosition(position);
  ASSERT_EQ(facade->GetRecord(cursor, 0, record.data(), nullptr), 0);
  EXPECT_EQ(FieldValue<int32_t>(*cursor, fId, record), 12);

  // The cursor's own transaction: a second begin is refused, the end commits.
  cursor->BeginCursorTransaction(true);
  EXPECT_EQ(StatusOf([&] { cursor->BeginCursorTransaction(true); }), 85);
  std::vector<uint8_t> added = TypesImage({99, "Young", "y", "y", 1, 1, 1, 1, 0, 0, false, 0, 0, "Y", 0});
  added.resize(record.size());
  ASSERT_EQ(facade->InsertRecord(cursor, 0, added.data()), 0);
  cursor->EndCursorTransaction(true);
  EXPECT_FALSE(static_cast<TBtrTable*>(cursor)->InTransaction());
  facade->CloseCursor(cursor);
  cursor = OpenTable("Types");
  EXPECT_EQ(WalkIds(cursor), (Ids{-5, 3, 7, 12, 20, 99}));
  facade->CloseCursor(cursor);
}

// ---- autoincrement, binary-format reals and lvar ----------------------------------------

TEST_F(BtrDatabase, CountersReadAutoincrementBinaryRealsAndLVar) {
  TBaseTable* cursor = OpenTable("Counters");
  EXPECT_EQ(cursor->FieldCache().Item(cId)->FieldType(), fldINT32);
  EXPECT_EQ(cursor->FieldCache().Item(cId)->FieldSubType(), fldstAUTOINC);
  EXPECT_EQ(cursor->FieldCache().Item(cScore)->FieldType(), fldFLOAT);
  EXPECT_EQ(cursor->FieldCache().Item(cData)->FieldSubType(), fldstMEMO);
  std::vector<uint8_t> record = Buffer(cursor);
  facade->SetToBegin(cursor);
  for (const CountersRow& row : CountersRows()) {
    ASSERT_EQ(facade->GetNextRecord(cursor, 0, record.data(), nullptr), 0);
    EXPECT_EQ(FieldValue<int32_t>(*cursor, cId, record), row.id);
    EXPECT_EQ(FieldValue<double>(*cursor, cScore, record), row.score);
    EXPECT_EQ(FieldValue<double>(*cursor, cRatio, record), row.ratio);
    uint8_t data[kLVarSize + 8] = {};
    bool blank = false;
    ASSERT_EQ(facade->GetField(cursor, cData, record.data(), data, blank), 0);
    // The field's logical length is the lvar's size less its 4-byte header.
    EXPECT_EQ(std::memcmp(data, row.data.data(), kLVarSize - 4), 0) << row.id;
    EXPECT_EQ(TextField(*cursor, cLabel, record), row.label);
  }
  facade->CloseCursor(cursor);
}

TEST_F(BtrDatabase, CountersWriteAutoincrementBinaryRealsAndLVar) {
  TBaseTable* cursor = OpenTable("Counters");
  std::vector<uint8_t> record = Buffer(cursor);
  ASSERT_EQ(facade->InitRecord(cursor, record.data()), 0);
  const int32_t zero = 0;
  const double score = 2.75, ratio = -2.5;
  std::array<uint8_t, kLVarSize> data{};
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 11);
  ASSERT_EQ(facade->PutField(cursor, cId, record.data(), &zero), 0);
  ASSERT_EQ(facade->PutField(cursor, cScore, record.data(), &score), 0);
  ASSERT_EQ(facade->PutField(cursor, cRatio, record.data(), &ratio), 0);
  ASSERT_EQ(facade->PutField(cursor, cData, record.data(), data.data()), 0);
  ASSERT_EQ(facade->PutField(cursor, cLabel, record.data(), "new"), 0);
  ASSERT_EQ(facade->InsertRecord(cursor, 0, record.data()), 0);
  // An autoincrement key given 0 gets the highest value + 1, and the record carries it back.
  EXPECT_EQ(FieldValue<int32_t>(*cursor, cId, record), 4);
  // The record now holds its key: inserted again as it stands it is a duplicate.
  EXPECT_NE(facade->InsertRecord(cursor, 0, record.data()), 0);
  ASSERT_EQ(facade->PutField(cursor, cId, record.data(), &zero), 0);
  ASSERT_EQ(facade->InsertRecord(cursor, 0, record.data()), 0);
  EXPECT_EQ(FieldValue<int32_t>(*cursor, cId, record), 5);
  const int32_t ten = 10;
  ASSERT_EQ(facade->PutField(cursor, cId, record.data(), &ten), 0);
  ASSERT_EQ(facade->InsertRecord(cursor, 0, record.data()), 0);
  EXPECT_EQ(FieldValue<int32_t>(*cursor, cId, record), 10);
  EXPECT_EQ(WalkIds(cursor, cId), (Ids{1, 2, 3, 4, 5, 10}));

  // The stored images: Microsoft binary format (exponent last, sign in the byte before it)
  // and the lvar's bytes as given.
  const auto rows = ReadAll(dir.File("counters.dat"), nullptr);
  ASSERT_EQ(rows.size(), 6u);
  const std::vector<uint8_t>& stored = rows[3];
  EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 4, stored.begin() + 8),
            (std::vector<uint8_t>{0x00, 0x00, 0x30, 0x82}));
  EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 8, stored.begin() + 16),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xA0, 0x82}));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), stored.begin() + 16));

  // Modify rewrites the reals in place and keeps the key.
  const int32_t four = 4;
  ASSERT_EQ(facade->GetRecordForKey(cursor, true, 0, 0, &four, record.data()), 0);
  const double other = -0.125;
  ASSERT_EQ(facade->PutField(cursor, cScore, record.data(), &other), 0);
  ASSERT_EQ(facade->ModifyRecord(cursor, record.data(), false), 0);
  ASSERT_EQ(facade->GetRecordForKey(cursor, true, 0, 0, &four, record.data()), 0);
  EXPECT_EQ(FieldValue<double>(*cursor, cScore, record), -0.125);
  EXPECT_EQ(FieldValue<double>(*cursor, cRatio, record), -2.5);
  facade->CloseCursor(cursor);
}

// The read lock asked for through the cursor base holds against another process until the
// cursor lets go of its locks.
TEST_F(BtrDatabase, AReadLockThroughTheBaseHoldsAgainstAnotherProcess) {
  const std::string types = dir.File("types.dat");
  // The other process: at each request, a locked read of record 12, let go at once; it
  // answers the status (0 when the lock was had).
  test_support::OtherProcess other([&] {
    auto file = std::make_shared<TWinBtr>();
    file->Open(types.c_str(), "", 0);
    return [file] {
      return StatusOf([&] {
        const int32_t twelve = 12;
        file->LockNextRead();
        file->KeyOp(btrieve::ops::kGetEqual, &twelve, sizeof twelve, 0);
        file->Unlock();
      });
    };
  });
  auto otherProcessReads = [&] { return other.Ask(); };

  TBaseTable* cursor = OpenTable("Types");
  std::vector<uint8_t> record = Buffer(cursor);
  const int32_t twelve = 12;
  ASSERT_EQ(facade->GetRecordForKey(cursor, true, 0, 0, &twelve, record.data()), 0);
  const uint32_t position = cursor->GetPhysicalPosition();
  EXPECT_EQ(otherProcessReads(), 0);
  cursor->SetReadLock(1);
  cursor->ReadAtPosition(position);
  EXPECT_EQ(otherProcessReads(), 84);
  cursor->ReleaseLocks();
  EXPECT_EQ(otherProcessReads(), 0);

  other.Finish();
  facade->CloseCursor(cursor);
}
