// The engine database over the test driver's in-memory tables: cursor lookup by name and
// path, counting, table existence, index lists, in-memory tables, emptying and index changes
// through temporary cursors, parameters and cloning through the database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CoreTestSupport.h"
#include "EngineTestSupport.h"
#include "tests/dataset/support/FieldDescs.h"

namespace {

using testing_core::CodeOf;
using namespace testing_engine;

// Each test starts from a fresh catalog with two stored tables, FEES (indexes BYID then BYDATE)
// and CLIENTS (no indexes, one id 7, path /data/clients.dat), and one session with a database
// already open on /data.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The catalog is reset before anything is pushed, so entries left by an earlier test or file
    // cannot show up in this one's lookups.
    Catalog() = {};
    TStoredTable clients;
    clients.Name = "CLIENTS";
    clients.Path = "/data/clients.dat";
    clients.Ids = {7};
    // The index order matters: IndexNames later expects BYID before BYDATE, and DeleteIndex by
    // name leaves BYDATE as the only one.
    Catalog().push_back(FeesTable({MakeIndex("BYID", 0), MakeIndex("BYDATE", 1)}));
    Catalog().push_back(clients);
    // The database is not returned; OpenDatabase hands it back through the out-parameter, which
    // starts as nullptr.
    session_ = MakeObject<TTestSession>(nullptr, nullptr, "S", "/data");
    TBaseDatabase* db = nullptr;
    session_->OpenDatabase("/data", TDatabaseOpenArgs{}, db);
    // db_ is not owned by the fixture; the freeing test frees it through FreeObject, after which
    // the session's database list is empty.
    db_ = db;
  }
  // Clearing here keeps later tests, which read the same Catalog(), from seeing these two tables.
  void TearDown() override { Catalog().clear(); }

  // Opens a cursor by table name with only OpenMode set. The tests' cursor counts show that each
  // call adds one cursor to db_->Cursors().
  TBaseTable* Open(const char* name, int32_t openMode = 0) {
    TTableOpenArgs args;
    args.OpenMode = openMode;
    TBaseTable* cursor = nullptr;
    db_->OpenTable(name, args, cursor);
    return cursor;
  }

  // session_ holds the session. db_ is a plain pointer to the database that this session opened.
  TObjectPtr<TTestSession> session_;
  TBaseDatabase* db_ = nullptr;  // the session's
};

// FindCursor returns the earliest matching cursor in open order. Two FEES cursors are open, and
// both the lowercase name and the uppercase path find the first, so neither comparison looks at
// case.
TEST_F(DatabaseTest, FindCursorComparesPathsForAPathAndTableNamesOtherwise) {
  TBaseTable* first = Open("FEES");
  TBaseTable* second = Open("FEES");
  Open("CLIENTS");
  TBaseTable* found = nullptr;
  db_->FindCursor("fees", found);
  EXPECT_EQ(found, first);
  db_->FindCursor("/DATA/FEES.DAT", found);
  EXPECT_EQ(found, first);
  EXPECT_NE(found, second);
  // A name with a dot is a path: it is not compared with the table names.
  EXPECT_EQ(CodeOf([&] { db_->FindCursor("fees.dat", found); }), DBIERR_NOSUCHTABLE);
  // A failed lookup resets the out-parameter: it held the first cursor just before and is nullptr
  // afterwards.
  EXPECT_EQ(found, nullptr);
  // There is no dot in "/data/clients", so it is compared with table names only; no table is named
  // that, even though CLIENTS lives at /data/clients.dat.
  EXPECT_EQ(CodeOf([&] { db_->FindCursor("/data/clients", found); }), DBIERR_NOSUCHTABLE);
  // A null name is a parameter error, checked before any table search.
  EXPECT_EQ(CodeOf([&] { db_->FindCursor(nullptr, found); }), DBIERR_INVALIDPARAM);
}

// The memory table is named FEES but has no path, and FindCursor passes over it. Until a stored
// FEES cursor is opened the lookup fails, even though a FEES cursor exists.
TEST_F(DatabaseTest, FindCursorSkipsCursorsWithoutAPath) {
  TFieldDesc field = {};
  field.FieldType = 6;
  TMemTable* mem = nullptr;
  db_->CreateMemTable("FEES", 1, mem, &field);  // same name, no path, opened first
  TBaseTable* found = nullptr;
  EXPECT_EQ(CodeOf([&] { db_->FindCursor("FEES", found); }), DBIERR_NOSUCHTABLE);
  TBaseTable* real = Open("FEES");
  db_->FindCursor("FEES", found);
  EXPECT_EQ(found, real);
  // The name is cut at its first ';' for the table lookup.
  db_->FindCursorByTable("Fees;OWNER:secret", found);
  // After the cut, "Fees" matches regardless of case. The stored cursor is found, not the pathless
  // memory table that was opened before it.
  EXPECT_EQ(found, real);
}

// CountCursors counts one database's cursors whose table name matches, ignoring case. A name with
// no cursors raises NOSUCHTABLE instead of returning 0.
TEST_F(DatabaseTest, CountCursorsCountsByTableNameAndRaisesForNone) {
  Open("FEES");
  Open("FEES");
  Open("CLIENTS");
  uint32_t count = 0;
  db_->CountCursors("fees", 0, count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(CodeOf([&] { db_->CountCursors("LEDGER", 0, count); }), DBIERR_NOSUCHTABLE);
  // The count was 2 before this call; the failing call resets it to 0.
  EXPECT_EQ(count, 0u);
  uint32_t total = 0;
  session_->CountAllCursors(true, "FEES", 0, total);
  EXPECT_EQ(total, 2u);
  // With false as the first argument, the total is 0 even though two FEES cursors stay open.
  session_->CountAllCursors(false, "FEES", 0, total);
  EXPECT_EQ(total, 0u);
}

// Across the session a table's cursors are summed: a database without one adds nothing,
// and none anywhere is a count of 0, not a missing table.
TEST_F(DatabaseTest, CountAllCursorsSumsOverDatabasesThatHaveNone) {
  // A second database in the same session, on /other, with no cursors of its own.
  TBaseDatabase* other = nullptr;
  session_->OpenDatabase("/other", TDatabaseOpenArgs{}, other);
  ASSERT_NE(other, db_);
  Open("FEES");
  // The total starts at 99 to show that the call overwrites it rather than adding to it.
  uint32_t total = 99;
  session_->CountAllCursors(true, "FEES", 0, total);
  EXPECT_EQ(total, 1u);
  // LEDGER has no catalog entry, yet the session-wide total is 0 and no error is raised, unlike
  // the per-database CountCursors.
  session_->CountAllCursors(true, "LEDGER", 0, total);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(CodeOf([&] { session_->CountAllCursors(true, nullptr, 0, total); }),
            DBIERR_INVALIDPARAM);
}

// The table is stored as CLIENTS, but "clients" is found. The lookup goes through the table list,
// not through open cursors.
TEST_F(DatabaseTest, TableExistsReadsTheTableListWithoutRegardToCase) {
  bool found = false;
  db_->TableExists("clients", found);
  EXPECT_TRUE(found);
  db_->TableExists("LEDGER", found);
  EXPECT_FALSE(found);
  // The table list does not stay open.
  EXPECT_EQ(db_->Cursors().Count(), 0);
}

// Every descriptor an index list delivers.
std::vector<std::string> IndexNames(TBaseTable& list) {
  std::vector<std::string> names;
  TIndexDesc d;
  // The loop ends only when GetNextRecord raises EQueltEOFError. Any other exception leaves
  // IndexNames and fails the test.
  try {
    for (;;) {
      // Each call overwrites d, so its name is copied into a std::string before the next record is
      // read.
      list.GetNextRecord(0, &d, nullptr);
      names.emplace_back(d.Name);
    }
  } catch (const EQueltEOFError&) {
  }
  return names;
}

TEST_F(DatabaseTest, IndexListComesFromAnOpenCursorOrATemporaryOne) {
  TStoredTable& fees = *FindStored("FEES");
  TBaseTable* list = nullptr;
  // No cursor open: a temporary one is opened and freed again.
  db_->OpenIndexList("FEES", nullptr, list);
  // Opens counts opens of the stored FEES entry: 1 here, from the temporary cursor alone.
  EXPECT_EQ(fees.Opens, 1);
  EXPECT_EQ(IndexNames(*list), (std::vector<std::string>{"BYID", "BYDATE"}));
  // The temporary cursor is already freed when OpenIndexList returns, leaving only the list cursor
  // in the database.
  EXPECT_EQ(db_->Cursors().Count(), 1);  // the list alone
  // The caller owns the list and frees it.
  FreeObject(list);

  // An open cursor answers itself.
  TBaseTable* open = Open("FEES");
  db_->OpenIndexList("fees", nullptr, list);
  // Opens reaches 2 from the Open call alone (1 + 1). The open cursor served the list, so no
  // temporary cursor was opened.
  EXPECT_EQ(fees.Opens, 2);
  EXPECT_EQ(IndexNames(*list).size(), 2u);
  FreeObject(list);

  // A closed one does not.
  open->CloseCursor();
  db_->OpenIndexList("FEES", nullptr, list);
  // Opens reaches 3: the closed cursor is passed over and a temporary one is opened again.
  EXPECT_EQ(fees.Opens, 3);
  FreeObject(list);
}

TEST_F(DatabaseTest, IndexListOfATableWithoutIndexesRaisesNotIndexed) {
  TBaseTable* list = nullptr;
  // CLIENTS has no indexes. The list stays nullptr, and the temporary cursor opened for the lookup
  // is freed on this error path too.
  EXPECT_EQ(CodeOf([&] { db_->OpenIndexList("CLIENTS", nullptr, list); }), DBIERR_NOTINDEXED);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(db_->Cursors().Count(), 0);  // the temporary cursor went too
  // A missing table fails before any index check, with NOSUCHTABLE rather than NOTINDEXED.
  EXPECT_EQ(CodeOf([&] { db_->OpenIndexList("LEDGER", nullptr, list); }), DBIERR_NOSUCHTABLE);
}

TEST_F(DatabaseTest, CreateMemTableNeedsDescriptorsAndJoinsTheCursors) {
  TMemTable* table = nullptr;
  TFieldDesc fields[2] = {};
  fields[0].FieldType = 6;
  fields[1].FieldType = 1;
  fields[1].FieldUnits1 = 9;
  try {
    // Null descriptors with a nonzero count are refused, and the error carries the table name as
    // its context.
    db_->CreateMemTable("MEM", 2, table, nullptr);
    FAIL();
  } catch (const EQueltEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), DBIERR_INVALIDPARAM);
    EXPECT_EQ(e.Context(), "MEM");
  }
  // A count of 0 is refused too, even with valid descriptors.
  EXPECT_EQ(CodeOf([&] { db_->CreateMemTable("MEM", 0, table, fields); }), DBIERR_INVALIDPARAM);
  db_->CreateMemTable("MEM", 2, table, fields);
  ASSERT_NE(table, nullptr);
  // A memory table's file name is the name it was created under.
  EXPECT_EQ(table->GetFileName(), "MEM");
  // The memory table joins the database's cursor list, here at position 0 as the only cursor.
  EXPECT_EQ(db_->Cursors().IndexOf(table), 0);
  // CreateMemTable writes offsets back into the caller's descriptors: the second field starts at
  // 4, right after the first.
  EXPECT_EQ(fields[1].FieldOffset, 4);  // completed in place
  uint8_t record[14] = {5};
  // A record whose first byte is 5 and the rest zero is inserted, and the record count then reads
  // 1.
  table->InsertRecord(0, record);
  uint32_t count = 0;
  table->GetRecordCount(count);
  EXPECT_EQ(count, 1u);
}

// With a nullptr cursor, each of the three calls opens a temporary cursor on the named table,
// works through it and frees it, so no cursor is left afterwards.
TEST_F(DatabaseTest, EmptyTableAndIndexChangesUseATemporaryCursorWithoutOne) {
  TStoredTable& fees = *FindStored("FEES");
  TStoredTable& clients = *FindStored("CLIENTS");
  db_->EmptyTable(nullptr, "FEES");
  EXPECT_EQ(fees.Emptied, 1);
  // Emptying removes every id from the stored entry and counts once in Emptied.
  EXPECT_TRUE(fees.Ids.empty());
  db_->AddIndex(nullptr, "CLIENTS", false, MakeIndex("BYNAME", 0));
  ASSERT_EQ(clients.Indexes.size(), 1u);
  EXPECT_STREQ(clients.Indexes[0].Name, "BYNAME");
  // The index is deleted by its name, BYID, leaving BYDATE as the only index.
  db_->DeleteIndex(nullptr, "FEES", 0, "BYID", "");
  ASSERT_EQ(fees.Indexes.size(), 1u);
  EXPECT_STREQ(fees.Indexes[0].Name, "BYDATE");
  EXPECT_EQ(db_->Cursors().Count(), 0);
  // With a cursor, that cursor does the work and stays.
  TBaseTable* cursor = Open("CLIENTS");
  // When a cursor is given, the name argument is not looked up; the cursor's own table, CLIENTS,
  // is emptied and the cursor stays open.
  db_->EmptyTable(cursor, "ignored");
  EXPECT_EQ(clients.Emptied, 1);
  EXPECT_EQ(db_->Cursors().Count(), 1);
  EXPECT_EQ(CodeOf([&] { db_->EmptyTable(nullptr, "LEDGER"); }), DBIERR_NOSUCHTABLE);
}

// Builds a named parameter descriptor placed at the given offset and length within the value
// buffer.
TFieldDesc Param(const char* name, uint16_t offset, uint16_t length) {
  return dataset_test::FieldDesc(name).Place(offset, length);
}

TEST_F(DatabaseTest, UserNameParameterInAnyCaseIsKeptCutTo31) {
  const std::string longName(40, 'u');
  // Value layout: "x" and its terminator fill bytes 0 and 1 for PATH (length 2), then 40 'u' and a
  // terminator fill bytes 2 to 42 for the user name (length 41).
  std::string values = "x" + std::string(1, '\0') + longName + std::string(1, '\0');
  // The lowercase "user name" is still matched as the user-name parameter.
  TFieldDesc params[2] = {Param("PATH", 0, 2), Param("user name", 2, 41)};
  TDatabaseOpenArgs args;
  args.ParamCount = 2;
  args.ParamDescs = params;
  args.ParamValues = values.data();
  const std::string longPassword(50, 'p');
  args.Password = longPassword.c_str();
  args.OpenMode = 1;
  args.ShareMode = 2;
  TBaseDatabase* db = nullptr;
  session_->OpenDatabase("/other", args, db);
  // The user name keeps 31 of its 40 characters, and the password keeps 32 of its 50.
  EXPECT_EQ(std::string(db->UserName()), longName.substr(0, 31));
  EXPECT_EQ(std::string(db->Password()), longPassword.substr(0, 32));
  EXPECT_EQ(db->OpenModeValue(), 1);
  EXPECT_EQ(db->ShareModeValue(), 2);
  EXPECT_STREQ(db->Descriptor().Name, "PATH");
  // The directory is the opened name "/other" with a backslash appended, not the PATH value "x".
  EXPECT_STREQ(db->Directory(), "/other\\");
}

TEST_F(DatabaseTest, DirectoryCopiesAreBounded) {
  const std::string longPath(300, 'd');
  // A 300-character path is stored cut to its first 260 characters.
  db_->SetDirectory(longPath.c_str());
  EXPECT_EQ(std::string(db_->Directory()), longPath.substr(0, 260));
  char small[10];
  // The buffer is filled with 'z', so a missing terminator would show as trailing z's.
  std::memset(small, 'z', sizeof small);
  db_->GetDirectory(small, sizeof small);
  // A 10-byte buffer receives 9 characters and a terminator.
  EXPECT_EQ(std::string(small), std::string(9, 'd'));
}

TEST_F(DatabaseTest, PropertiesTransactionInfoAndPlaceholders) {
  uint8_t buffer[16] = {};
  uint16_t length = 0;
  db_->GetProp(0x00050000, buffer, sizeof buffer, length);  // only the low 16 bits count
  EXPECT_EQ(length, 2);
  EXPECT_EQ(buffer[0], 27);
  // Property 2 returns "STANDARD" with length 9, which counts the terminator.
  db_->GetProp(2, buffer, sizeof buffer, length);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "STANDARD");
  EXPECT_EQ(length, 9);
  // With a 4-byte buffer the string is cut to three characters plus a terminator.
  db_->GetProp(2, buffer, 4, length);  // cut to the buffer
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "STA");
  EXPECT_EQ(CodeOf([&] { db_->GetProp(7, buffer, sizeof buffer, length); }), DBIERR_NOTSUPPORTED);
  // CheckProp refuses value 1 for property 2 but accepts 0, and accepts value 1 for property 9.
  EXPECT_EQ(CodeOf([&] { db_->CheckProp(2, 1); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { db_->CheckProp(2, 0); }), 0);
  EXPECT_EQ(CodeOf([&] { db_->CheckProp(9, 1); }), 0);

  // With every byte set to 0xAA, the test can see exactly which bytes are written: the first 10
  // are zeroed and byte 10 is untouched.
  std::memset(buffer, 0xAA, sizeof buffer);
  db_->GetTransactionInfo(nullptr, buffer);
  EXPECT_TRUE(std::all_of(buffer, buffer + 10, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(buffer[10], 0xAA);

  void* transaction = nullptr;
  // Transactions, login, text execution and description cursors all raise NOTSUPPORTED, while
  // Reserved59 raises DBIERR_NA instead.
  EXPECT_EQ(CodeOf([&] { db_->BeginTransaction(0, transaction); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { db_->Login(); }), DBIERR_NOTSUPPORTED);
  EXPECT_FALSE(db_->LoggedIn());
  EXPECT_EQ(CodeOf([&] { db_->RunText("COMMIT WORK"); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { db_->Reserved59(); }), DBIERR_NA);
  TBaseTable* cursor = nullptr;
  EXPECT_EQ(CodeOf([&] { db_->OpenTableDescription("FEES", nullptr, cursor); }),
            DBIERR_NOTSUPPORTED);
}

// The clone is a separate TTestTable over the same stored FEES entry. It keeps the source's
// OpenMode of 1 and becomes the database's second cursor.
TEST_F(DatabaseTest, CloneReopensTheTableThroughTheDatabaseWithTheCursorsModes) {
  TBaseTable* cursor = Open("FEES", 1);
  TBaseTable* clone = nullptr;
  cursor->CloneCursor(false, true, clone);
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, cursor);
  auto* test = dynamic_cast<TTestTable*>(clone);
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(&test->Stored(), FindStored("FEES"));
  // With the flags false and true, the clone reports Unidirectional.
  EXPECT_TRUE(test->Unidirectional());
  EXPECT_EQ(clone->OpenMode(), 1);
  EXPECT_EQ(db_->Cursors().Count(), 2);
}

TEST_F(DatabaseTest, FreeingTheDatabaseFreesItsCursorsAndLeavesTheSession) {
  Open("FEES");
  Open("CLIENTS");
  TSessionInfo info;
  // Before the free, the session reports one database holding two cursors.
  session_->GetInfo(info);
  EXPECT_EQ(info.DatabaseCount, 1);
  EXPECT_EQ(info.CursorCount, 2);
  // The database's two cursors go with it, and the session's database list becomes empty. TearDown
  // does not touch db_ afterwards.
  FreeObject(db_);
  EXPECT_EQ(session_->Databases().Count(), 0);
}

}  // namespace
