// The Btrieve session on the real record engine and a registry file of the test's own: its
// configuration, the engine start with the configured options, databases by directory and by
// alias on the dictionary fixture, client ids, and the engine held while anybody uses it.
// Each test starts with no engine loaded, so the sessions' own loads and unloads are seen.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "BtrTestSupport.h"
#include "SessionFixture.h"
#include "binding/BtrErrs.h"
#include "binding/BtrIntrf.h"
#include "binding/BtrWObj.h"
#include "dataset/btrieve/BtrDatabase.h"
#include "dataset/btrieve/BtrSession.h"
#include "dataset/core/BseEngine.h"

using namespace btr_test;

namespace {

// Fixture for these tests: each test builds its own facade through MakeFacade, and the
// process-wide BtrFieldFlags are saved and restored around the test, since sessions write them
// while reading configuration.
class BtrSessionTest : public SessionFixture {
 protected:
  // The flags are reset to a value-initialized TBtrFieldFlags, so each assertion on them sees only
  // what this test's sessions read, not what an earlier test left behind.
  void SetUp() override {
    SessionFixture::SetUp();
    savedFlags_ = BtrFieldFlags;
    BtrFieldFlags = TBtrFieldFlags{};
  }
  void TearDown() override {
    // The facade goes first, so its sessions close and release the engine before the flags are
    // restored and the base fixture tears down.
    facade.reset();
    BtrFieldFlags = savedFlags_;
    SessionFixture::TearDown();
  }

  void WriteConfiguration(const std::string& section, const std::string& values) {
    // Writes one key below the Configuration root in .reg text: section "Intl" becomes
    // ...\Configuration\Intl, and values holds "name"=value lines joined by CRLF.
    WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Configuration\\" + section +
                  "]\r\n" + values + "\r\n");
  }

  // A facade whose first session is a Btrieve session: that session, or nullptr when it
  // failed.
  TBaseSession* MakeFacade() {
    // The first session is built through CreateListItem<TBtrSession>; if its construction throws,
    // the facade keeps the error and has no current session.
    facade = MakeObject<TVirtEng>(&CreateListItem<TBtrSession>, nullptr, nullptr);
    TBaseSession* current = nullptr;
    // GetCurrentSession answers 0 even when the first session failed, leaving current null, which
    // is what the failed-start test relies on.
    EXPECT_EQ(facade->GetCurrentSession(current), 0);
    return current;
  }
  TBtrSession& Current() {
    TBaseSession* current = nullptr;
    EXPECT_EQ(facade->GetCurrentSession(current), 0);
    // Callers need a current session; the cast relies on the facade's sessions all being
    // TBtrSession objects.
    return *static_cast<TBtrSession*>(current);
  }
  TBaseDatabase* OpenDatabase(const std::string& name) {
    TBaseDatabase* db = nullptr;
    // Only the name is passed; every other open argument is null or zero.
    EXPECT_EQ(facade->OpenDatabase(name.c_str(), nullptr, 0, 0, nullptr, 0, nullptr, nullptr, db), 0)
        << name;
    return db;
  }
  // The ids of Types read through a database of the facade.
  std::vector<int32_t> TypesIds(TBaseDatabase* db) {
    TBaseTable* cursor = nullptr;
    TTableOpenArgs args;
    EXPECT_EQ(facade->OpenTable(db, "Types", args, cursor), 0);
    // A failed table open has already failed the expectation above; returning an empty list lets
    // callers still compare sizes.
    if (!cursor) return {};
    std::vector<uint8_t> record(1024, 0);
    // Walk reads each row into the zero-filled 1024-byte buffer and collects the ids.
    std::vector<int32_t> ids = Walk(*cursor, record);
    // The cursor is closed here so that callers can close the database afterwards.
    facade->CloseCursor(cursor);
    return ids;
  }

  TObjectPtr<TVirtEng> facade;

 private:
  TBtrFieldFlags savedFlags_;
};

TEST_F(BtrSessionTest, WithoutConfigurationStartsDefaultEngineWithDefaults) {
  ASSERT_NE(MakeFacade(), nullptr);
  EXPECT_TRUE(BtrieveLoaded()) << "the session loads the engine's default library";
  EXPECT_EQ(BtrieveUsers, 1);
  TBtrSession& session = Current();
  EXPECT_TRUE(session.HoldsEngine());
  EXPECT_FALSE(session.IgnoreAnsiToOem());
  EXPECT_FALSE(session.IgnoreOemToAnsi());
  EXPECT_STREQ(session.Name(), "");
  EXPECT_STREQ(session.Directory(), "");
  EXPECT_STREQ(session.DriverName().c_str(), "BTRIEVE");
  EXPECT_EQ(session.RegistryRoot().Path, "\\Software\\Quelt\\Btrieve");
  EXPECT_FALSE(BtrFieldFlags.Read);
  EXPECT_FALSE(BtrFieldFlags.Write);
  EXPECT_FALSE(BtrFieldFlags.SmallIntAsByte);
  EXPECT_TRUE(BtrFieldFlags.StringPaddedSpaces);
  EXPECT_FALSE(BtrFieldFlags.IntegersShowAsZero);
  // Dropping the facade closes its only session, the engine's only user, so the engine is
  // unloaded.
  facade.reset();
  EXPECT_FALSE(BtrieveLoaded()) << "the last session unloads the engine";
}

TEST_F(BtrSessionTest, ReadsConfigurationSections) {
  // dword 1 turns IgnoreAnsiToOem on; an explicit 0 keeps IgnoreOemToAnsi off.
  WriteConfiguration("Intl", "\"IgnoreAnsiOem\"=dword:00000001\r\n\"IgnoreOemAnsi\"=dword:00000000");
  WriteConfiguration("Fields",
                     "\"Read\"=dword:00000001\r\n\"SmallIntAsByte\"=dword:00000001\r\n"
                     "\"StringPaddedSpaces\"=dword:00000000");
  // Name and Directory here are used when the caller of a session gives none.
  WriteConfiguration("Default Session", "\"Name\"=\"Front\"\r\n\"Directory\"=\"/srv/front\"");
  ASSERT_NE(MakeFacade(), nullptr);
  TBtrSession& session = Current();
  EXPECT_TRUE(session.IgnoreAnsiToOem());
  EXPECT_FALSE(session.IgnoreOemToAnsi());
  EXPECT_STREQ(session.Name(), "Front");
  EXPECT_STREQ(session.Directory(), "/srv/front");
  EXPECT_TRUE(BtrFieldFlags.Read);
  EXPECT_FALSE(BtrFieldFlags.Write) << "an absent flag keeps its value";
  EXPECT_TRUE(BtrFieldFlags.SmallIntAsByte);
  EXPECT_FALSE(BtrFieldFlags.StringPaddedSpaces);

  // A caller's name and directory win over the defaults; the flags are the process's and
  // stay as the first session read them.
  TBaseSession* second = nullptr;
  // The second session passes its own name and directory, so the defaults from Default Session are
  // not used.
  ASSERT_EQ(facade->CreateSession("Back", second, "/srv/back"), 0);
  EXPECT_STREQ(second->Name(), "Back");
  EXPECT_STREQ(second->Directory(), "/srv/back");
  EXPECT_TRUE(BtrFieldFlags.SmallIntAsByte);
}

TEST_F(BtrSessionTest, FailedStartRaisesWithOptionsAndMakesNoSession) {
  // The Options string is carried into the error's key text, and the DLL name refers to a library
  // that does not exist, so the engine start fails.
  WriteConfiguration("Btrieve Client", "\"Options\"=\"/m:64 /t:2\"\r\n\"DLLName\"=\"NoSuchEngine.DLL\"");
  try {
    // Built directly rather than through a facade, so the constructor's exception reaches the
    // test.
    TBtrSession session(nullptr, nullptr, "x", nullptr);
    FAIL() << "a session was made without an engine";
  } catch (const EBtrieveEngineError& e) {
    EXPECT_EQ(e.Status(), 20);
    EXPECT_EQ(e.KeyText(), "/m:64 /t:2");
    EXPECT_NE(e.NativeMessage().find("Key=[/m:64 /t:2]"), std::string::npos) << e.NativeMessage();
  }
  // A failed start leaves no engine loaded and counts no user.
  EXPECT_FALSE(BtrieveLoaded());
  EXPECT_EQ(BtrieveUsers, 0);
  // Through the facade the failure is captured and no session is current.
  EXPECT_EQ(MakeFacade(), nullptr);
  int32_t native = 0;
  char text[kErrorTextMax + 1] = {};
  // Entry 1 of the facade's error list holds the native status of the captured failure, the same
  // value the direct construction raised.
  facade->GetErrorEntry(1, native, text);
  EXPECT_EQ(native, 20);
}

TEST_F(BtrSessionTest, RepeatedStartAnsweringAlreadyStartedBuildsTheSession) {
  // The test engine answers 1016 to every start after its first.
  WriteConfiguration("Btrieve Client", "\"DLLName\"=\"FakeBtrFull.dll\"");
  ASSERT_NE(MakeFacade(), nullptr);
  TBaseSession* second = nullptr;
  // A second start that the engine answers with 1016 still yields a session and counts a second
  // user.
  ASSERT_EQ(facade->CreateSession(nullptr, second, nullptr), 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(BtrieveUsers, 2);
  // With two users, closing one leaves a count of one, so the engine stays.
  ASSERT_EQ(facade->CloseSession(second), 0);
  EXPECT_TRUE(BtrieveLoaded()) << "closing the first of two sessions keeps the engine";
  facade.reset();
  EXPECT_FALSE(BtrieveLoaded()) << "closing the last one unloads it";
}

TEST_F(BtrSessionTest, DirectoryNamesOpenTheDirectoryAsBtrieveDatabase) {
  ASSERT_NE(MakeFacade(), nullptr);
  // A name without a trailing separator gets "\\" appended in its physical name; a name that
  // already ends in "/" is kept unchanged.
  const struct {
    std::string name;
    std::string physical;
  } cases[] = {
      {Data(), Data() + "\\"},
      {Data() + "/", Data() + "/"},
  };
  for (const auto& c : cases) {
    TBaseDatabase* db = OpenDatabase(c.name);
    ASSERT_NE(db, nullptr);
    EXPECT_STREQ(db->Descriptor().Name, "Btrieve (FILE.DDF)");
    EXPECT_EQ(std::string(db->Descriptor().PhysicalName), c.physical);
    EXPECT_STREQ(db->Descriptor().DbType, "BTRIEVE");
    EXPECT_EQ(TypesIds(db).size(), dict_test::TypesRows().size()) << c.name;
    // The database and the session carry the same 16-byte client id.
    EXPECT_EQ(std::memcmp(static_cast<TBtrDatabase*>(db)->ClientId(), Current().ClientId(), 16), 0)
        << "the database calls the engine as the session's client";
    facade->CloseDatabase(db);
  }
  // DatabasesMade reports that this session has opened at least one database.
  EXPECT_TRUE(Current().DatabasesMade());
}

TEST_F(BtrSessionTest, PlainNamesAreAliases) {
  // The alias key is upper case, but the database is opened below as "fixture": the lookup matches
  // regardless of case, and the descriptor shows the key's own spelling.
  WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\FIXTURE]\r\n"
                "\"PhysicalName\"=\"" + Data() + "\"\r\n\r\n");
  ASSERT_NE(MakeFacade(), nullptr);
  TBaseDatabase* db = OpenDatabase("fixture");
  ASSERT_NE(db, nullptr);
  EXPECT_STREQ(db->Descriptor().Name, "FIXTURE");
  EXPECT_EQ(TypesIds(db).size(), dict_test::TypesRows().size());
  TBaseDatabase* none = nullptr;
  // A name that is neither an existing directory nor an alias fails with DBIERR_UNKNOWNDB and
  // yields no database.
  EXPECT_EQ(facade->OpenDatabase("NOSUCH", nullptr, 0, 0, nullptr, 0, nullptr, nullptr, none),
            DBIERR_UNKNOWNDB);
}

TEST_F(BtrSessionTest, SessionsAreSeparateClientsAndTheFirstToGoKeepsTheOthersFiles) {
  ASSERT_NE(MakeFacade(), nullptr);
  TBaseSession* first = nullptr;
  TBaseSession* second = nullptr;
  // Made within the same millisecond as often as not.
  ASSERT_EQ(facade->CreateSession(nullptr, first, nullptr), 0);
  ASSERT_EQ(facade->CreateSession(nullptr, second, nullptr), 0);
  const auto* a = static_cast<TBtrSession*>(first)->ClientId();
  const auto* b = static_cast<TBtrSession*>(second)->ClientId();
  // Client id layout as checked here: bytes 0 to 11 are zero, byte 12 is an upper-case letter,
  // byte 14 is below 24 and byte 15 is below 60.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(a[i], 0) << i;
  EXPECT_GE(a[12], 'A');
  EXPECT_LE(a[12], 'Z');
  EXPECT_LT(a[14], 24);
  EXPECT_LT(a[15], 60);
  // The ids must differ even for sessions created within the same millisecond.
  EXPECT_NE(std::memcmp(a, b, 16), 0) << "two live sessions never share a client";

  // OpenDatabase works on the current session, so switching first gives each session a database of
  // its own.
  ASSERT_EQ(facade->SetCurrentSession(first), 0);
  TBaseDatabase* firstDb = OpenDatabase(Data());
  ASSERT_EQ(facade->SetCurrentSession(second), 0);
  TBaseDatabase* secondDb = OpenDatabase(Data());
  TBaseTable* cursor = nullptr;
  TTableOpenArgs args;
  ASSERT_EQ(facade->OpenTable(secondDb, "Types", args, cursor), 0);
  std::vector<uint8_t> record(1024, 0);
  // Reading a record keeps the second session's file open in the engine while the first session
  // closes.
  ASSERT_EQ(facade->GetNextRecord(cursor, 0, record.data(), nullptr), 0);
  ASSERT_NE(firstDb, nullptr);

  // The first session goes: its engine stop ends its own client only.
  ASSERT_EQ(facade->CloseSession(first), 0);
  EXPECT_TRUE(BtrieveLoaded());
  EXPECT_EQ(facade->GetNextRecord(cursor, 0, record.data(), nullptr), 0)
      << "the second session's open file survives the first one's stop";
}

TEST_F(BtrSessionTest, SessionsGoingKeepTheEngineOfAnotherUser) {
  // Another user of the engine (the record-file layer) with a file open.
  ASSERT_EQ(LoadBtrieveEngine("", nullptr), 0);
  TWinBtr file;
  file.Open((Data() + "/" + dict_test::TableNamed("Types").location).c_str(), "", 0);
  ASSERT_NE(MakeFacade(), nullptr);
  TBaseDatabase* db = OpenDatabase(Data());
  EXPECT_FALSE(TypesIds(db).empty());
  facade.reset();
  EXPECT_TRUE(BtrieveLoaded()) << "the session's unload left the other user's engine";
  file.GetFirst();
  EXPECT_EQ(file.Status(), 0) << "the other user's file is still open";
  file.Close();
  // Balances the test's own load; only then is the engine gone.
  UnloadBtrieveEngine();
  EXPECT_FALSE(BtrieveLoaded());
}

// From another process: the status of reading the first record of a file with a no-wait
// lock.
int FirstRecordLockStatusElsewhere(const std::string& path) {
  // The probe runs in a forked child so that the lock attempt comes from another process. The
  // child exits with the engine status it was raised with, 0 on success and 100 for any other
  // exception; the parent returns -1 if the child did not exit normally.
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 0;
    try {
      TWinBtr file;
      file.Open(path.c_str(), "", 0);
      // A no-wait lock, so a record held elsewhere gives a status at once instead of blocking the
      // child.
      file.LockNextRead();
      file.GetFirst();
    } catch (const EBtrieveEngineError& e) {
      status = e.Status();
    } catch (...) {
      status = 100;
    }
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(BtrSessionTest, TransactionLeftRunningEndsWithItsSessionWhileTheEngineStays) {
  // This extra load keeps the engine alive after the facade is reset, so the second probe runs
  // against a loaded engine.
  ASSERT_EQ(LoadBtrieveEngine("", nullptr), 0);  // another user keeps the engine loaded
  const std::string path = Data() + "/" + dict_test::TableNamed("Types").location;
  // Snapshot of every record, compared at the end to show the change was rolled back.
  const auto before = dict_test::ReadAll(path, "");
  ASSERT_NE(MakeFacade(), nullptr);
  TBaseDatabase* db = OpenDatabase(Data());
  TBaseTable* cursor = nullptr;
  TTableOpenArgs args;
  ASSERT_EQ(facade->OpenTable(db, "Types", args, cursor), 0);
  void* transaction = nullptr;
  // The transaction is never committed or ended by the test; only the session's stop can end it.
  db->BeginTransaction(0, transaction);
  std::vector<uint8_t> record(1024, 0);
  ASSERT_EQ(facade->GetNextRecord(cursor, 0, record.data(), nullptr), 0);
  char name[21] = "Changed";
  cursor->PutField(dict_test::fName, record.data(), name);
  ASSERT_EQ(facade->ModifyRecord(cursor, record.data(), true), 0);
  const int held = FirstRecordLockStatusElsewhere(path);
  // The child may report either of the two statuses 84 or 85 for a record held by another client.
  EXPECT_TRUE(held == 84 || held == 85) << "the running transaction holds the record: " << held;

  // The session goes with its transaction still running: its client's stop ends it.
  facade.reset();
  ASSERT_TRUE(BtrieveLoaded());
  EXPECT_EQ(FirstRecordLockStatusElsewhere(path), 0) << "nothing of the session holds the file";
  EXPECT_EQ(dict_test::ReadAll(path, ""), before) << "the change was never committed";
}

TEST_F(BtrSessionTest, SessionOfAnotherThreadNeitherLoadsNorCallsAnUnboundEngine) {
  WriteConfiguration("Default Session", "\"Name\"=\"Worker\"");
  uint16_t openCode = 0;
  int32_t native = 0;
  std::string name;
  // Starts true so that a worker returning before it reads the state fails the check.
  bool loaded = true;
  std::thread worker([&] {
    TObjectPtr<TVirtEng> own = MakeObject<TVirtEng>(&CreateListItem<TBtrSession>, nullptr, nullptr);
    TBaseSession* session = nullptr;
    if (own->GetCurrentSession(session) != 0 || !session) return;
    name = session->Name();
    loaded = BtrieveLoaded();
    TBaseDatabase* db = nullptr;
    const std::string path = Data();
    // An early return here leaves openCode at 0, which fails the check after join.
    if (own->OpenDatabase(path.c_str(), nullptr, 0, 0, nullptr, 0, nullptr, nullptr, db) != 0) return;
    TBaseTable* cursor = nullptr;
    TTableOpenArgs args;
    openCode = own->OpenTable(db, "Types", args, cursor);
    char text[kErrorTextMax + 1] = {};
    // The native status of the failed table open, read while the worker's own facade still exists.
    own->GetErrorEntry(1, native, text);
  });
  // Joined before the checks, so the captured variables are complete and no longer shared with the
  // worker.
  worker.join();
  EXPECT_EQ(name, "Worker") << "the default session name is read in any thread";
  EXPECT_FALSE(loaded) << "only the main thread loads the engine";
  EXPECT_NE(openCode, 0) << "a table cannot open without an engine";
  EXPECT_EQ(native, 20) << "the engine is inactive, and says so";
  EXPECT_FALSE(BtrieveLoaded());
}

}  // namespace
