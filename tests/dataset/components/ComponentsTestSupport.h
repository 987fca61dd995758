// Stand-ins for the concrete session, database and session list the library's start-up
// supplies, over the facade with a test engine session and database, and a fixture that gives
// each test its own registry file, session list and default session "Btrieve".
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "binding/BseErrs.h"
#include "dataset/components/BseBoundDataset.h"
#include "dataset/components/BseEngineErrors.h"
#include "dataset/components/BseMainDatabase.h"
#include "dataset/components/BseMainSession.h"
#include "dataset/components/BseSessionList.h"
#include "dataset/core/BseDatabase.h"
#include "dataset/core/BseEngine.h"
#include "dataset/core/BseSession.h"
#include "platform/Threads.h"
#include "tests/classlib/DatabaseErrorOf.h"
#include "tests/dataset/support/TestSession.h"
#include "tests/platform/TempRegistry.h"

namespace components_test {

// What the stand-ins share, reset by the fixture.
struct World {
  platform::CriticalSection lock;
  TVirtEng* engine = nullptr;
  TqlSessionlist* list = nullptr;
  TqlSession* defaultSession = nullptr;
  bool lockCreated = false;
  std::atomic<int> lockEntries{0};
  // Failures to inject.
  uint16_t failSessionCreate = 0;  // the engine session's construction raises this code
  bool failTypeRead = false;       // reading a database's type raises
  bool failConfigMode = false;     // writing a session's configuration mode raises
  std::string databaseType = "STANDARD";
  // Engine databases alive, and the last one opened.
  int databasesAlive = 0;
  TBaseDatabase* lastOpened = nullptr;
};
World& TheWorld();

// The engine session: aliases under \Software\Quelt\Btrieve; a database opened without
// optional parameters takes those of its session alias, as the SQL session does.
class TTestEngineSession : public dataset_test::TTestRootSession {
 public:
  using TTestRootSession::TTestRootSession;
  void AfterConstruction() override;
  void SetProp(uint32_t id, intptr_t value) override;
  void CreateDatabase(const TDatabaseDesc& descriptor, const TDatabaseOpenArgs& args,
                      TBaseDatabase*& database) override;
};

class TTestEngineDatabase : public TBaseDatabase {
 public:
  TTestEngineDatabase(TBaseSession* session, TQueltCollection* collection,
                      const TDatabaseDesc* descriptor, const TDatabaseOpenArgs& args);
  ~TTestEngineDatabase() override;
  std::string TypeName() override;
  void GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) override;
  void OpenTable(const char*, const TTableOpenArgs&, TBaseTable*&) override;
  void OpenTableList(bool, const char*, bool, TBaseTable*&) override;
  void OpenFieldList(const char*, const char*, bool, TBaseTable*&) override;
};

class TTestSessionList : public TqlSessionlist {
 public:
  TVirtEng* GetEngine() override { return TheWorld().engine; }
  TqlSession* GetDefaultSession() override { return TheWorld().defaultSession; }
  TqlSessionClass GetSessionClass() override;
  void CreateLock() override { TheWorld().lockCreated = true; }
  void DeleteLock() override { TheWorld().lockCreated = false; }
};

class TTestSession : public TqlSession {
 public:
  using TqlSession::TqlSession;
  TVirtEng* Engine() override { return TheWorld().engine; }
  void SetEngineObject(TVirtEng* engine) override { TheWorld().engine = engine; }
  void CriticalSectionStart() override {
    TheWorld().lock.Enter();
    ++TheWorld().lockEntries;
  }
  void CriticalSectionEnd() override { TheWorld().lock.Leave(); }
  void SetSessionList() override { SetSessionListObject(TheWorld().list); }
  TBapiListItemClass GetEngineClass() override { return CreateListItem<TTestEngineSession>; }
  TqlSession* DefaultSession() override { return TheWorld().defaultSession; }
  TqlDatabaseClass GetDatabaseClass() override;
  TqlTableClass GetTableClass() override { return nullptr; }
};

// Like the library's concrete database, it does not prompt for a login unless told to.
class TTestDatabase : public TqlDatabase {
 public:
  using TqlDatabase::TqlDatabase;
  bool LoginPromptDefault() override { return false; }
  TVirtEng* Engine() override { return TheWorld().engine; }
  void SetSessionList() override { SetSessionListObject(TheWorld().list); }
  TqlSession* DefaultSession() override { return TheWorld().defaultSession; }
};

// A dataset bound to a database: disconnecting leaves the database's datasets.
class TTestDataset : public TComponent, public TqlBoundDataset {
 public:
  explicit TTestDataset(TComponent* owner) : TComponent(owner) {}
  std::string SessionName() const override { return sessionName; }
  void SetSessionName(const std::string& name) override {
    sessionName = name;
    ++propertyWrites;
  }
  void SetSessionNameField(const std::string& name) override { sessionName = name; }
  void Disconnect() override {
    ++disconnects;
    if (database) database->RemoveDataset(this);
    database = nullptr;
  }
  void Attach(TqlDatabase& db) {
    database = &db;
    db.AddDataset(this);
  }

  std::string sessionName;
  int propertyWrites = 0;
  int disconnects = 0;
  TqlDatabase* database = nullptr;
};

// A new session of the test class (not yet named or started).
TTestSession* NewSession(TComponent* owner = nullptr, const std::string& name = {});
TTestDatabase* NewDatabase(TComponent* owner, const std::string& name);

// The code of the ETDBEngineError f raises; 0 when none.
uint16_t EngineCodeOf(const std::function<void()>& f);
// The message of the EDatabaseError (of any kind) f raises; empty when none.
using testing_db::DatabaseErrorOf;

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Registry text appended to the file (sections and values in the export format).
  void WriteRegistry(const std::string& body) { registry_.Append(body); }
  std::string Dir() const { return dir_.path(); }

  TqlSession& DefaultSession() { return *TheWorld().defaultSession; }
  TVirtEng* Engine() { return TheWorld().engine; }

 private:
  test_support::TempDir dir_{"components_test"};
  test_support::TempRegistry registry_{dir_.File("hklm.reg")};
};

}  // namespace components_test
