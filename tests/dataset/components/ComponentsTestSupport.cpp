#include "ComponentsTestSupport.h"

#include "classlib/Objects.h"
#include "tests/classlib/RaisedBy.h"

namespace components_test {

World& TheWorld() {
  // Built on first use and shared by every test; only the fixture's resets keep tests apart.
  static World world;
  return world;
}

void TTestEngineSession::AfterConstruction() {
  // The base construction runs first, so the injected code is raised from a fully built session.
  TBaseSession::AfterConstruction();
  if (TheWorld().failSessionCreate) RaiseEngineError(TheWorld().failSessionCreate);
}

void TTestEngineSession::SetProp(uint32_t id, intptr_t value) {
  // Only the configuration-mode property is refused; every other id goes on to the base.
  if (id == TqlSession::kPropConfigMode && TheWorld().failConfigMode)
    RaiseEngineError(DBIERR_SHARENOTLOADED);
  TBaseSession::SetProp(id, value);
}

void TTestEngineSession::CreateDatabase(const TDatabaseDesc& descriptor,
                                        const TDatabaseOpenArgs& args, TBaseDatabase*& database) {
  TDatabaseOpenArgs withParams = args;
  TFieldDesc descriptors[16] = {};
  char values[kParamValuesMax] = {};
  // Parameters come from the alias only when the caller passed none. For the name "DATA", the key
  // read is "\DATABASES\DATA\DB INFO". withParams points into the local arrays, which stay alive
  // until NewObject returns.
  if (args.ParamCount == 0) {
    const std::string path = std::string("\\DATABASES\\") + descriptor.Name + "\\DB INFO";
    // With no such alias the read raises EQueltEOFError, and the database opens with the caller's
    // empty parameters.
    try {
      int32_t count = 0;
      FindConfig(path.c_str(), values, sizeof values, descriptors, 16, count);
      withParams.ParamCount = static_cast<uint16_t>(count);
      withParams.ParamDescs = descriptors;
      withParams.ParamValues = values;
    } catch (const EQueltEOFError&) {
    }
  }
  database = NewObject<TTestEngineDatabase>(this, &Databases(), &descriptor, withParams);
  TheWorld().lastOpened = database;
}

TTestEngineDatabase::TTestEngineDatabase(TBaseSession* session, TQueltCollection* collection,
                                         const TDatabaseDesc* descriptor,
                                         const TDatabaseOpenArgs& args)
    : TBaseDatabase(session, collection, descriptor, args) {
  // Paired with the destructor, so TearDown can require the count to be back at zero.
  ++TheWorld().databasesAlive;
}

TTestEngineDatabase::~TTestEngineDatabase() { --TheWorld().databasesAlive; }

std::string TTestEngineDatabase::TypeName() { return TheWorld().databaseType; }

void TTestEngineDatabase::GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) {
  // Only the low 16 bits of the id are compared, so ids with high bits set still match.
  if ((id & 0xFFFF) == kPropTypeName && TheWorld().failTypeRead)
    RaiseEngineError(DBIERR_SHAREDFILE);
  TBaseDatabase::GetProp(id, value, maxLength, length);
}

// Each way of opening a table raises its own code (1, 2 or 3), so a test can tell which one was
// called.
void TTestEngineDatabase::OpenTable(const char*, const TTableOpenArgs&, TBaseTable*&) {
  RaiseNotSupported(1);
}
void TTestEngineDatabase::OpenTableList(bool, const char*, bool, TBaseTable*&) {
  RaiseNotSupported(2);
}
void TTestEngineDatabase::OpenFieldList(const char*, const char*, bool, TBaseTable*&) {
  RaiseNotSupported(3);
}

TqlSessionClass TTestSessionList::GetSessionClass() {
  return [](TComponent* owner) -> TqlSession* { return NewObject<TTestSession>(owner); };
}

TqlDatabaseClass TTestSession::GetDatabaseClass() {
  return [](TComponent* owner) -> TqlDatabase* { return NewObject<TTestDatabase>(owner); };
}

TTestSession* NewSession(TComponent* owner, const std::string& name) {
  auto* session = NewObject<TTestSession>(owner);
  if (!name.empty()) session->SetSessionName(name);
  return session;
}

TTestDatabase* NewDatabase(TComponent* owner, const std::string& name) {
  auto* database = NewObject<TTestDatabase>(owner);
  if (!name.empty()) database->SetDatabaseName(name);
  return database;
}

uint16_t EngineCodeOf(const std::function<void()>& f) {
  return test_support::RaisedBy<ETDBEngineError>(f, [](const ETDBEngineError& e) { return e.ErrorCode(); });
}

void ComponentsTest::SetUp() {
  // An empty temporary directory would leave the registry file without a place.
  ASSERT_FALSE(dir_.path().empty());
  WriteRegistry("");
  World& w = TheWorld();
  w.failSessionCreate = 0;
  w.failTypeRead = false;
  w.failConfigMode = false;
  w.databaseType = "STANDARD";
  w.lastOpened = nullptr;
  w.list = NewObject<TTestSessionList>();
  w.defaultSession = NewSession(nullptr);
  w.defaultSession->SetSessionName("Btrieve");
}

void ComponentsTest::TearDown() {
  World& w = TheWorld();
  w.failSessionCreate = 0;
  w.failTypeRead = false;
  w.failConfigMode = false;
  FreeObject(w.list);
  w.list = nullptr;
  w.defaultSession = nullptr;
  EXPECT_EQ(w.engine, nullptr) << "the facade outlived the default session";
  EXPECT_EQ(w.databasesAlive, 0) << "an engine database was never freed";
}

}  // namespace components_test
