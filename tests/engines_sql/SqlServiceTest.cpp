// Logins, the database-name service, the version record, the other builds of the
// library, and calls that are wrong.
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Module.h"
#include "platform/Paths.h"
#include "resources/StringTable.h"
#include "tests/engines_sql/SqlFixture.h"

namespace sqltest {
namespace {

using namespace sqlengine;

// Adds three helpers to the shared fixture: one writes the database-name file, one walks the names
// service, and one logs in to a database given by text.
class SqlServiceTest : public SqlTest {
 protected:
  // Writes sqlnames.ini in the test directory. Each entry is a name, then its data directory, with
  // optional dictionary, user and password fields separated by semicolons. HQ's directory ends in
  // a backslash, the twenty-letter name is too long to list, and BRANCH points at a directory that
  // does not exist.
  void WriteNames() {
    std::ofstream out(Path("sqlnames.ini"));
    out << "; databases of the SQL engine\n[Local]\nSALES=" << dir_ << ";" << dictionary_ << "\n"
        << "ANAMEOFTWENTYLETTERS=" << dir_ << "\n"
        << "[Remote]\nHQ=" << dir_ << "\\;" << dictionary_ << ";Admin;secret\n"
        << "BRANCH=/nowhere/at/all\n";
  }
  // Asks the count call how many names the chosen section has, then calls the matching next call
  // exactly that many times, so the walk follows the order the library keeps.
  std::vector<std::string> Names(bool remote) {
    uint16_t count = 0;
    EXPECT_EQ((remote ? Api().countRemote : Api().countLocal)(&count), 0);
    std::vector<std::string> names;
    for (uint16_t i = 0; i < count; ++i) {
      char buffer[kDatabaseNameSize];
      // Filling the buffer with 'x' first means a zero in its last byte can only have been written
      // by the call, which shows the name is padded with zeros to the full size.
      std::memset(buffer, 'x', sizeof buffer);
      uint16_t length = kDatabaseNameSize;
      EXPECT_EQ((remote ? Api().nextRemote : Api().nextLocal)(&length, buffer), 0);
      EXPECT_EQ(buffer[kDatabaseNameSize - 1], 0);
      names.push_back(buffer);
    }
    return names;
  }
  // Only the database, user and password vary; the other two texts stay empty and the last
  // argument stays 0.
  int16_t LoginTo(const char* database, const char* user = "", const char* password = "") {
    return Api().login(user, password, database, "", "", 0);
  }
};

TEST_F(SqlServiceTest, NamesServiceListsLocalThenRemoteAndRestartsOnCount) {
  WriteNames();
  EXPECT_EQ(Names(false), std::vector<std::string>{"SALES"});  // a 20-letter name cannot be listed
  EXPECT_EQ(Names(true), (std::vector<std::string>{"HQ", "BRANCH"}));
  char buffer[kDatabaseNameSize];
  uint16_t length = kDatabaseNameSize;
  // Both remote names were already walked, so a further call reports the end rather than starting
  // again at the first.
  EXPECT_EQ(Api().nextRemote(&length, buffer), kEndOfRows);
  length = kDatabaseNameSize - 1;
  // The local walk is also past its only name, so this status shows the buffer length is checked
  // before the end of the walk.
  EXPECT_EQ(Api().nextLocal(&length, buffer), kBufferTooShort);
  EXPECT_EQ(Names(true).size(), 2u);  // counting starts the walk over
}

// A leading '@' looks the name up in the names file. The cases show that the name ignores case,
// and so does HQ's user, but its password does not. A local entry takes any user and password. An
// unlisted name, BRANCH and an empty text all give kUnknownDatabase.
TEST_F(SqlServiceTest, LoginsByNameAndByDirectory) {
  WriteNames();
  struct Case {
    const char* database;
    const char* user;
    const char* password;
    int16_t status;
  } cases[] = {
      {"@SALES", "", "", 0},           {"@sales", "anyone", "x", 0},  {"@HQ", "admin", "secret", 0},
      {"@HQ", "Admin", "wrong", kLoginRefused}, {"@HQ", "other", "secret", kLoginRefused},
      {"@NOSUCH", "", "", kUnknownDatabase},     {"@BRANCH", "", "", kUnknownDatabase},
      {"", "", "", kUnknownDatabase},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoginTo(c.database, c.user, c.password), c.status) << c.database << " " << c.user;
    // Each login that succeeds is checked with a query on the fixture's three-row fees table and
    // then closed, because a second login would be refused.
    if (c.status == 0) {
      EXPECT_EQ(Query("SELECT ID FROM fees").size(), 3u);
      EXPECT_EQ(Api().logout(), 0);
    }
  }
  // A directory written with "\" and without its trailing separator; the dictionary
  // defaults to the data directory, which has none here.
  std::string windowsStyle = dir_;
  // Turns every '/' into '\', so the login has to accept backslash separators on this platform.
  for (char& c : windowsStyle) c = c == '/' ? '\\' : c;
  EXPECT_EQ(Api().login("", "", windowsStyle.c_str(), dictionary_.c_str(), "", 0), 0);
  EXPECT_EQ(Api().logout(), 0);
  // The same directory without a dictionary argument fails as an unknown database.
  EXPECT_EQ(LoginTo(dir_.c_str()), kUnknownDatabase);
}

// The refused second login does not end the first, since the logout after it succeeds. A second
// logout, and a cursor request made while logged out, each give kNotLoggedIn.
TEST_F(SqlServiceTest, OneLoginAtATime) {
  ASSERT_EQ(Login(), 0);
  EXPECT_EQ(Login(), kAlreadyLoggedIn);
  EXPECT_EQ(Api().logout(), 0);
  EXPECT_EQ(Api().logout(), kNotLoggedIn);
  uint16_t cursor;
  EXPECT_EQ(Api().cursor(&cursor), kNotLoggedIn);
  ASSERT_EQ(Login(), 0);
}

// While the environment switch is set, Login returns its number as the status. setenv's last
// argument replaces the value from the previous pass.
TEST_F(SqlServiceTest, LoginTestSwitchGivesItsStatus) {
  for (const char* status : {"51", "205"}) {
    ::setenv("MAROVELL_SQL_LOGIN_STATUS", status, 1);
    EXPECT_EQ(Login(), std::atoi(status));
  }
  ::unsetenv("MAROVELL_SQL_LOGIN_STATUS");
  // This plain login succeeds rather than giving kAlreadyLoggedIn, so the forced statuses left no
  // session open.
  EXPECT_EQ(Login(), 0);
}

TEST_F(SqlServiceTest, VersionRecordAndTheOtherBuilds) {
  // The record begins with its four-letter tag and its own size at byte 4. version checks the tag
  // and fills in the rest, and the major number is read as a host-order 16-bit value.
  char record[kVersionRecordSize] = {'X', 'V', 'E', 'R', kVersionRecordSize, 0};
  ASSERT_EQ(Api().version(record), 0);
  uint16_t major;
  std::memcpy(&major, record + kVersionMajorOffset, 2);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(Api().reset(nullptr), 0);
  char wrong[kVersionRecordSize] = {'N', 'O', 'P', 'E', kVersionRecordSize, 0};
  EXPECT_EQ(Api().version(wrong), kBadArgument);

  const std::string bin = platform::ProgramDirectory();
  // EntryIn loads a different build of the library from a subdirectory of the program directory
  // and looks up one export by name. The version-3 build must report major 3.
  auto version3 = reinterpret_cast<decltype(&XQLVersion)>(EntryIn(bin + "/sql-v3/libwssql32.so", "XQLVersion"));
  ASSERT_NE(version3, nullptr);
  char record3[kVersionRecordSize] = {'X', 'V', 'E', 'R', kVersionRecordSize, 0};
  ASSERT_EQ(version3(record3), 0);
  std::memcpy(&major, record3 + kVersionMajorOffset, 2);
  EXPECT_EQ(major, 3);
  // The gap build has XQLExec but not XQLSubst, so each entry point has to be looked up on its
  // own.
  EXPECT_NE(EntryIn(bin + "/sql-gap/libwssql32.so", "XQLExec"), nullptr);
  EXPECT_EQ(EntryIn(bin + "/sql-gap/libwssql32.so", "XQLSubst"), nullptr);
}

TEST_F(SqlServiceTest, WrongCallsGetAStatusAndWriteNothing) {
  ASSERT_EQ(Login(), 0);
  const uint16_t cursor = Compile("SELECT ID, CODE FROM clients");
  // One row of this result is 2 + 4 + 8 + 4 = 18 bytes, so the last case offers 17.
  const size_t rowSize = 2 + 4 + 8 + 4;
  char buffer[64];
  std::memset(buffer, 0x5A, sizeof buffer);
  uint16_t length = sizeof buffer;
  int32_t count = 1;
  EXPECT_EQ(Api().fetch(cursor, kFetchFirst, &length, buffer, &count, 0, 0), kNotExecuted);
  ASSERT_EQ(Api().exec(cursor), 0);
  struct Case {
    uint16_t cursor;
    uint16_t option;
    uint16_t length;
    bool buffer;
    bool count;
    int16_t status;
  } cases[] = {
      {999, kFetchFirst, 64, true, true, kBadCursor},
      {cursor, kFetchFirst, 64, false, true, kBufferTooShort},
      {cursor, kFetchFirst, 64, true, false, kBufferTooShort},
      {cursor, kFetchFirst, static_cast<uint16_t>(rowSize - 1), true, true, kBufferTooShort},
      {cursor, 77, 64, true, true, kNotSupported},
  };
  for (const Case& c : cases) {
    length = c.length;
    count = 1;
    EXPECT_EQ(Api().fetch(c.cursor, c.option, &length, c.buffer ? buffer : nullptr, c.count ? &count : nullptr, 0, 0),
              c.status);
  }
  // The buffer still holds only 0x5A, so none of the refused fetches, including the one before
  // exec, wrote into it.
  for (char b : buffer) EXPECT_EQ(b, 0x5A);

  uint16_t textLength = 12;
  // A length of 12 cuts the text to "SELEC nothin", which is still a syntax error.
  EXPECT_EQ(Api().compile(cursor, &textLength, "SELEC nothing"), kSyntaxError);  // never -108
  textLength = 40;
  EXPECT_EQ(Api().compile(cursor, &textLength, "SELECT 1; SELECT 2"), kSyntaxError);
  EXPECT_EQ(Api().compile(cursor, nullptr, "SELECT 1"), kBadArgument);
  // The failed compiles dropped the SELECT this cursor had executed, so it now holds no statement.
  EXPECT_EQ(Api().exec(cursor), kNoStatement);
  EXPECT_EQ(Api().exec(4321), kBadCursor);
  EXPECT_EQ(Api().free(4321), kBadCursor);
  textLength = 8;
  // A length of 8 takes exactly "SELECT 1", and the text after it is ignored.
  EXPECT_EQ(Api().compile(cursor, &textLength, "SELECT 1 and what follows is not read"), 0);
  EXPECT_EQ(Api().subst(cursor, 2, 2, "a", 2, "1"), kNotSupported);
  char position[4];
  length = sizeof position;
  count = 1;
  int32_t value = 0;
  ASSERT_EQ(Api().exec(cursor), 0);
  Describe(cursor);
  FetchOne(cursor, kFetchFirst);
  // The read-position form of xfetch is offered a 4-byte buffer and refuses it as too short.
  EXPECT_EQ(Api().xfetch(cursor, &length, kFetchReadPosition, &count, &value, position), kBufferTooShort);
  uint16_t fieldCount = 1;
  EXPECT_EQ(Api().insert(cursor, &fieldCount, "NAME", &count, buffer), kNotSupported);
  uint16_t type, described, decimals, width, nameLength = 4;
  char name[4];
  ASSERT_EQ(Api().describe(cursor, 1, &type, &described, &decimals, &width, &nameLength, name), 0);
  EXPECT_EQ(nameLength, 1);  // the name "1" fits; a longer one would be cut to 3 and #0
}

TEST_F(SqlServiceTest, ATableWhoseFileIsMissingFailsWithTheRecordEngineStatus) {
  // Table 9 is registered with an 8-byte record, and then its file is deleted before the login.
  AddTable(9, "ghost", "ghost.dat", enginetest::CreateRecord(8, {}), {{"N", 1, 0, 4}}, {});
  std::filesystem::remove(Path("ghost.dat"));
  ASSERT_EQ(Login(), 0);  // the other tables stay usable
  const uint16_t cursor = Compile("SELECT N FROM ghost");
  // Compiling works, but exec passes on the record engine's own status for the missing file
  // instead of an SQL status.
  EXPECT_EQ(Api().exec(cursor), 12);
  EXPECT_EQ(Query("SELECT ID FROM fees").size(), 3u);
}

// A fixed-length record keeps its own length, so a field the dictionary puts partly or
// wholly past it could take a value that is never stored: the table is refused when it is
// opened, and nothing is reported as written.
TEST_F(SqlServiceTest, AFieldPastAFixedRecordRefusesItsTable) {
  const struct {
    int16_t id;
    const char* name;
    uint16_t offset;
  } cases[] = {{9, "past", 50}, {10, "across", 35}};
  std::string record(39, '\0');
  // The key segment covers the first four bytes, so this record has ID 1.
  record[0] = 1;
  for (const auto& c : cases)
    AddTable(c.id, c.name, std::string(c.name) + ".dat", enginetest::CreateRecord(39, {{enginetest::Seg{1, 4}}}),
             {{"ID", 1, 0, 4}, {"LABEL", 0, c.offset, 10}}, {record});
  ASSERT_EQ(Login(), 0);
  for (const auto& c : cases) {
    const std::string name = c.name;
    for (const std::string& text : {"INSERT INTO " + name + " (ID, LABEL) VALUES (2, 'abc')",
                                    "UPDATE " + name + " SET LABEL = 'abc' WHERE ID = 1",
                                    "SELECT ID FROM " + name}) {
      const uint16_t cursor = Compile(text);
      // Insert, update and select all fail at exec with kBadDictionary, so the table is refused
      // when it is opened, not only when it is written.
      EXPECT_EQ(Api().exec(cursor), kBadDictionary) << text;
    }
    EXPECT_EQ(Records(name + ".dat"), std::vector<std::string>{record}) << name;
  }
  EXPECT_EQ(Query("SELECT ID FROM fees").size(), 3u);
}

// The text for each status is loaded at kStatusTextBase plus the status, and every status in this
// list must have one that is not empty.
TEST(SqlStatusTexts, EveryStatusTheEngineReturnsHasAText) {
  for (int16_t status : {kEndOfRows, kLoginSwitched, kFewerRows, kNoEngine, kBadCursor, kNotLoggedIn,
                         kAlreadyLoggedIn, kUnknownDatabase, kLoginRefused, kBadDictionary, kBufferTooShort,
                         kNoStatement, kNotExecuted, kReadOnlyResult, kNoSuchProcedure, kNoCurrentRow, kBadPosition,
                         kNotSupported, kTooManyCursors, kBadArgument, kSyntaxError, kValueNotSet, kBadValue,
                         kStatementFailed, kNoSuchVariable, kNoSuchColumn})
    EXPECT_FALSE(resources::LoadStr(resources::kStatusTextBase + status).empty()) << status;
}

}  // namespace
}  // namespace sqltest
