// The session component over the facade: activation, names, directories, configuration,
// session aliases and the process-wide lock.
#include <filesystem>
#include <thread>

#include "ComponentsTestSupport.h"
#include "classlib/ui/Forms.h"
#include "classlib/ui/ScriptedUi.h"
#include "dataset/components/BseEngineErrors.h"
#include "dataset/components/BseHourglass.h"

namespace components_test {
namespace {

using SessionTest = ComponentsTest;

// Starting the default session creates the facade and makes its engine session current. Stopping
// frees the facade, marks the session inactive and drops its callbacks.
TEST_F(SessionTest, DefaultSessionMakesTheFacadeAndFreesItWhenStopped) {
  TqlSession& session = DefaultSession();
  session.SetActive(true);
  ASSERT_NE(Engine(), nullptr);
  EXPECT_EQ(session.Handle(), Engine()->CurrentSession());
  EXPECT_EQ(Screen().Cursor(), crDefault);  // the start's hourglass is put back
  // Started: callbacks recorded (server call, login) and configuration mode 7.
  ASSERT_EQ(session.CallbackCount(), 2);
  EXPECT_EQ(session.Callbacks(0)->CallbackType, kCallbackServerCall);
  EXPECT_EQ(session.Callbacks(1)->CallbackType, kCallbackLogin);
  EXPECT_EQ(session.GetConfigModeRaw(), TqlSession::kConfigModeAll);
  session.SetActive(false);
  EXPECT_EQ(Engine(), nullptr);
  EXPECT_FALSE(session.Active());
  EXPECT_EQ(session.CallbackCount(), 0);
}

// Starting a non-default session starts the default first, then opens a second engine session on
// the same facade, so the facade counts 2. Stopping it closes that engine session.
TEST_F(SessionTest, ASecondSessionStartsTheDefaultFirstAndGetsItsOwnEngineSession) {
  TqlSession* second = NewSession(nullptr, "Second");
  second->SetSQLHourGlass(false);
  second->SetActive(true);
  EXPECT_TRUE(DefaultSession().Active());
  ASSERT_TRUE(second->Active());
  EXPECT_NE(second->Handle(), DefaultSession().Handle());
  EXPECT_EQ(Engine()->Sessions().Count(), 2);
  EXPECT_EQ(second->CallbackCount(), 1);  // without the hourglass, only the login callback
  second->SetActive(false);
  EXPECT_EQ(Engine()->Sessions().Count(), 1);
  // The default session's engine session is current again.
  EXPECT_EQ(Engine()->CurrentSession(), DefaultSession().Handle());
}

// The second session holds an open database when the default session stops. Both must be closed
// before the facade goes, leaving no engine database alive.
TEST_F(SessionTest, StoppingTheDefaultSessionStopsTheOthersFirst) {
  TqlSession* second = NewSession(nullptr, "Second");
  TqlDatabase* db = NewDatabase(second, "db");
  db->SetDatabaseName(Dir());
  db->Open();
  ASSERT_TRUE(db->Connected());
  DefaultSession().SetActive(false);
  // Nothing keeps a handle of the freed facade (the sanitizer would see it used).
  EXPECT_EQ(Engine(), nullptr);
  EXPECT_FALSE(second->Active());
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(TheWorld().databasesAlive, 0);
  second->SetActive(true);  // and it can start again, with a new facade
  EXPECT_TRUE(DefaultSession().Active());
  EXPECT_TRUE(second->Active());
}

// An unnamed session cannot start. BTRIEVE clashes with the default session's name regardless of
// case. Once the session is active, its name cannot change.
TEST_F(SessionTest, NamesAreRequiredAndUnique) {
  TqlSession* unnamed = NewSession();
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed->SetActive(true); }), "Session name missing");
  EXPECT_FALSE(unnamed->Active());
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed->SetSessionName("BTRIEVE"); }),
            "Duplicate session name 'BTRIEVE'");
  // OnStartup may name the session just in time.
  unnamed->OnStartup = [](TqlSession& s) { s.SetSessionName("Late"); };
  unnamed->SetActive(true);
  EXPECT_TRUE(unnamed->Active());
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed->SetSessionName("Other"); }),
            "Cannot perform this operation on an active session");
}

TEST_F(SessionTest, AFacadeWhoseFirstSessionFailsIsAFailedStart) {
  // failSessionCreate makes the facade's first engine session fail. The start raises that code and
  // frees the facade again, and once cleared the next start succeeds.
  TheWorld().failSessionCreate = DBIERR_SHAREDFILE;
  EXPECT_EQ(EngineCodeOf([&] { DefaultSession().SetActive(true); }), DBIERR_SHAREDFILE);
  EXPECT_FALSE(DefaultSession().Active());
  EXPECT_EQ(Engine(), nullptr);
  TheWorld().failSessionCreate = 0;
  DefaultSession().SetActive(true);
  EXPECT_TRUE(DefaultSession().Active());
}

TEST_F(SessionTest, AFailureAfterTheEngineSessionOpensStopsItAgain) {
  // Writing the configuration mode fails after the engine session has opened. The start is undone:
  // no facade and no callbacks are left.
  TheWorld().failConfigMode = true;
  EXPECT_EQ(EngineCodeOf([&] { DefaultSession().SetActive(true); }), DBIERR_SHARENOTLOADED);
  EXPECT_FALSE(DefaultSession().Active());
  EXPECT_EQ(Engine(), nullptr);
  EXPECT_EQ(DefaultSession().CallbackCount(), 0);
  TheWorld().failConfigMode = false;
  TqlSession* second = NewSession(nullptr, "Second");
  DefaultSession().SetActive(true);
  TheWorld().failConfigMode = true;
  // For a second session, the same failure closes only its own engine session, and the default's
  // becomes current again.
  EXPECT_EQ(EngineCodeOf([&] { second->SetActive(true); }), DBIERR_SHARENOTLOADED);
  EXPECT_FALSE(second->Active());
  EXPECT_EQ(Engine()->Sessions().Count(), 1);
  EXPECT_EQ(Engine()->CurrentSession(), DefaultSession().Handle());
  TheWorld().failConfigMode = false;
}

// Directories set while inactive are kept and read back upper-cased, é becoming É.
TEST_F(SessionTest, DirectoriesReadBackUpperCasedActiveOrNot) {
  TqlSession& session = DefaultSession();
  session.SetNetFileDir("/net/ctl");
  session.SetPrivateDir("/home/priv\xE9");
  EXPECT_EQ(session.NetFileDir(), "/NET/CTL");
  EXPECT_EQ(session.PrivateDir(), "/HOME/PRIV\xC9");
  session.SetActive(true);  // the kept values go to the engine session
  // Active, the network directory is the engine's answer (its working directory here) ...
  EXPECT_EQ(session.NetFileDir(), AnsiUpperCase(std::filesystem::current_path().string()));
  // ... except while the component is written to a form.
  session.SetWriting(true);
  EXPECT_EQ(session.NetFileDir(), "/NET/CTL");
  session.SetWriting(false);
  EXPECT_EQ(session.PrivateDir(), "/HOME/PRIV\xC9");
  // The engine holds the private directory as given, not upper-cased, with é converted to OEM
  // 0x82.
  EXPECT_STREQ(session.Handle()->PrivateDirectory(), "/home/priv\x82");
  // While active, a new private directory goes straight to the engine session.
  session.SetPrivateDir("/other");
  EXPECT_STREQ(session.Handle()->PrivateDirectory(), "/other");
}

// SetConfigMode stores the all mode as the session mode, while SetConfigModeRaw keeps it as given.
// Other values, such as 4, pass through SetConfigMode unchanged.
TEST_F(SessionTest, ConfigModeAllIsWrittenAsSessionModeUnlessRaw) {
  TqlSession& session = DefaultSession();
  session.SetConfigMode(TqlSession::kConfigModeAll);
  EXPECT_EQ(session.GetConfigModeRaw(), TqlSession::kConfigModeSession);
  session.SetConfigModeRaw(TqlSession::kConfigModeAll);
  EXPECT_EQ(session.GetConfigModeRaw(), TqlSession::kConfigModeAll);
  session.SetConfigMode(4);
  EXPECT_EQ(session.GetConfigModeRaw(), 4);
}

// For the standard driver, in any case, ReadDriverParams replaces the whole list with the single
// line PATH=.
TEST_F(SessionTest, DriverParamsOfStandardAreOneEmptyPath) {
  TStringList list;
  list.Add("old=line");
  int changes = 0;
  list.OnChange = [&](TStringList&) { ++changes; };
  for (const char* driver : {"STANDARD", "standard", "Standard"}) {
    DefaultSession().ReadDriverParams(driver, list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], "PATH=");
  }
  EXPECT_EQ(changes, 3);  // one change per read, not one per line
}

// The alias key is found without regard to case, so mvwin finds MVWIN. The User value is renamed
// USER NAME, and a dword is written in decimal, so 0x10 becomes 16. A missing alias leaves the
// list empty.
TEST_F(SessionTest, AliasParamsComeFromTheRegistryAlias) {
  WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\MVWIN]\r\n"
      "\"PhysicalName\"=\"/data/mv\"\r\n\"User\"=\"scott\"\r\n\"Pages\"=dword:00000010\r\n\r\n");
  TStringList list;
  DefaultSession().ReadAliasParams("mvwin", list);
  EXPECT_EQ(list.Values("PhysicalName"), "/data/mv");
  EXPECT_EQ(list.Values("USER NAME"), "scott");
  EXPECT_EQ(list.Values("Pages"), "16");
  EXPECT_EQ(list.IndexOfName("User"), -1);
  TStringList none;
  DefaultSession().ReadAliasParams("NOSUCH", none);
  EXPECT_EQ(none.Count(), 0);
}

TEST_F(SessionTest, ReaddingASessionAliasReplacesItsParameters) {
  TqlSession& session = DefaultSession();
  std::vector<std::string> events;
  session.OnDatabaseEvent = [&](TqlDatabaseEvent e, TqlDatabase*, const std::string& alias) {
    events.push_back(std::to_string(e) + ":" + alias);
  };
  TStringList params;
  params.Add("USER NAME=first");
  // The first add stores USER NAME=first under DB INFO for the alias.
  session.AddSessionAlias("Acct", "STANDARD", true, 4, params);
  params.SetValues("USER NAME", "second");
  session.AddSessionAlias("Acct", "STANDARD", true, 4, params);
  // FindConfig reads the alias's DB INFO into the values buffer and up to 4 descriptors, and
  // reports how many it filled.
  char values[kParamValuesMax] = {};
  TFieldDesc descriptors[4] = {};
  int32_t count = 0;
  session.Handle()->FindConfig("\\DATABASES\\Acct\\DB INFO", values, sizeof values, descriptors,
                               4, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(ParamValueOf(descriptors[0], values), "second");
  EXPECT_EQ(session.GetConfigModeRaw(), TqlSession::kConfigModeAll);  // restored
  session.DeleteSessionAlias("Acct", 4);
  // Each add and the delete raise OnDatabaseEvent with the alias name: the two adds with one event
  // value and the delete with another.
  EXPECT_EQ(events, (std::vector<std::string>{"4:Acct", "4:Acct", "5:Acct"}));
}

// An automatic name is the owner's component name, an underscore and the first free number plus
// one. Number 0 therefore gives Session1_1. Renaming the component renames the session, and the
// next automatic session takes number 1, giving Other_2.
TEST_F(SessionTest, AutomaticNamesTakeTheFirstFreeNumber) {
  TComponent* form = NewObject<TComponent>(nullptr);
  auto* session = NewSession(form);
  session->SetName("Session1");
  session->SetAutoSessionName(true);
  EXPECT_EQ(session->SessionName(), "Session1_1");
  EXPECT_EQ(session->SessionNumber(), 0);
  EXPECT_EQ(DatabaseErrorOf([&] { session->SetSessionName("x"); }),
            "Cannot modify SessionName while AutoSessionName is enabled");
  session->SetName("Renamed");
  EXPECT_EQ(session->SessionName(), "Renamed_1");

  TComponent* form2 = NewObject<TComponent>(nullptr);
  auto* other = NewSession(form2);
  other->SetName("Other");
  other->SetAutoSessionName(true);
  EXPECT_EQ(other->SessionName(), "Other_2");
  // Turning the automatic name off frees number 0, so Third takes it and becomes Third_1.
  session->SetAutoSessionName(false);  // number 0 is free again; the name stays
  EXPECT_EQ(session->SessionName(), "Renamed_1");
  TComponent* form3 = NewObject<TComponent>(nullptr);
  auto* third = NewSession(form3);
  third->SetName("Third");
  third->SetAutoSessionName(true);
  EXPECT_EQ(third->SessionName(), "Third_1");
  // Freeing a session with an automatic name frees its number too.
  FreeObject(form2);
  TComponent* form4 = NewObject<TComponent>(nullptr);
  auto* fourth = NewSession(form4);
  fourth->SetName("Fourth");
  fourth->SetAutoSessionName(true);
  EXPECT_EQ(fourth->SessionName(), "Fourth_2");
  for (TComponent* f : {form, form3, form4}) FreeObject(f);
}

// With automatic names, a form may hold only one session. Enabling it beside a second session
// fails. Adding a session while it is on also fails, and the form keeps its single component.
TEST_F(SessionTest, OneSessionOnAFormWithAutomaticNames) {
  TComponent* form = NewObject<TComponent>(nullptr);
  auto* first = NewSession(form);
  first->SetName("S1");
  auto* second = NewSession(form);
  EXPECT_EQ(DatabaseErrorOf([&] { second->SetAutoSessionName(true); }),
            "Cannot enable AutoSessionName property with more than one session on a form or "
            "data-module");
  FreeObject(second);
  first->SetAutoSessionName(true);
  EXPECT_EQ(DatabaseErrorOf([&] { NewSession(form); }),
            "Cannot add a session to the form or data-module while session 'S1' has "
            "AutoSessionName enabled");
  EXPECT_EQ(form->ComponentCount(), 1);
  FreeObject(form);
}

// Enabling the automatic name pushes it to the dataset and database already on the form. The
// dataset gets one property write, and the database joins the session.
TEST_F(SessionTest, AutomaticNameReachesTheDatasetsAndDatabasesOfTheForm) {
  TComponent* form = NewObject<TComponent>(nullptr);
  auto* dataset = NewObject<TTestDataset>(form);
  TqlDatabase* db = NewDatabase(form, "db");
  auto* session = NewSession(form);
  session->SetName("S");
  session->SetAutoSessionName(true);
  EXPECT_EQ(dataset->sessionName, "S_1");
  EXPECT_EQ(dataset->propertyWrites, 1);
  EXPECT_EQ(db->SessionName(), "S_1");
  EXPECT_EQ(db->Session(), session);
  // Components that join the form later take the session at once.
  auto* later = NewObject<TTestDataset>(form);
  EXPECT_EQ(later->sessionName, "S_1");
  // A dataset joining later takes the name as it is added, so no property write is counted. None
  // of the form's databases stay in the default session.
  EXPECT_EQ(later->propertyWrites, 0);
  TqlDatabase* laterDb = NewDatabase(form, "db2");
  EXPECT_EQ(laterDb->Session(), session);
  EXPECT_EQ(DefaultSession().DatabaseCount(), 0);
  FreeObject(form);
}

// While loading, SetActive(true) waits for Loaded. When Loaded fails to start an unnamed session,
// the error is shown in a message box at design time. At run time the same failure raises
// EDatabaseError.
TEST_F(SessionTest, LoadedStartsAStreamedSessionOrShowsTheErrorAtDesignTime) {
  auto* session = NewSession(nullptr, "Streamed");
  session->BeginLoading();
  session->SetActive(true);
  EXPECT_FALSE(session->Active());
  session->Loaded();
  EXPECT_TRUE(session->Active());

  ui::ScopedScriptedUi ui;
  auto* broken = NewSession();
  broken->SetDesigning(true);
  broken->BeginLoading();
  broken->SetActive(true);
  broken->Loaded();  // no name: shown, not raised
  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].text, "Session name missing");
  broken->SetDesigning(false);
  broken->BeginLoading();
  broken->SetActive(true);
  EXPECT_THROW(broken->Loaded(), EDatabaseError);
}

// RequestPassword returns the handler's go flag, which is false when the handler leaves it alone.
// Without a handler, it shows the Enter password dialog and returns true for OK and false for
// Cancel.
TEST_F(SessionTest, PasswordRequestAsksTheHandlerOrTheDialog) {
  TqlSession& session = DefaultSession();
  session.OnPassword = [](TqlSession&, bool& go) { go = true; };
  EXPECT_TRUE(session.RequestPassword());
  session.OnPassword = [](TqlSession&, bool&) {};
  EXPECT_FALSE(session.RequestPassword());
  session.OnPassword = nullptr;
  ui::ScopedScriptedUi ui;
  ui->FillAndClick({{"Password", "secret"}}, "OK");
  EXPECT_TRUE(session.RequestPassword());
  ui->Click("Cancel");
  EXPECT_FALSE(session.RequestPassword());
  ASSERT_EQ(ui->forms().size(), 2u);
  EXPECT_EQ(ui->forms()[0].caption, "Enter password");
}

TEST_F(SessionTest, TheServerCallCallbackShowsTheHourglassDuringAnSqlCall) {
  TqlSession& session = DefaultSession();
  session.SetActive(true);
  TqlDBICallback* serverCall = session.Callbacks(0);
  ASSERT_EQ(serverCall->CallbackType, kCallbackServerCall);
  // With status 0 the callback returns 0 and leaves the cursor. Status 1 shows the SQL wait
  // cursor.
  EXPECT_EQ(serverCall->Handler(&session.ServerCallStatus()), 0);
  EXPECT_EQ(Screen().Cursor(), crDefault);  // no call in progress
  session.ServerCallStatus() = 1;
  EXPECT_EQ(serverCall->Handler(&session.ServerCallStatus()), 0);
  EXPECT_EQ(Screen().Cursor(), crSQLWait);
  // Not from another thread: the cursor belongs to the main thread.
  Screen().SetCursor(crDefault);
  std::thread([&] { serverCall->Handler(&session.ServerCallStatus()); }).join();
  EXPECT_EQ(Screen().Cursor(), crDefault);
  // The callback started the shared hourglass timer, which is killed and reset here so it cannot
  // fire in a later test.
  Application().KillTimer(Hourglass().TimerId);
  Hourglass() = THourglassState{};
}

// The lock counts entries per session. Each entry makes that session's engine session the facade's
// current one.
TEST_F(SessionTest, LockIsReentrantAndMakesTheSessionCurrent) {
  TqlSession* second = NewSession(nullptr, "Second");
  second->SetActive(true);
  DefaultSession().EnterSessionLock();
  EXPECT_EQ(Engine()->CurrentSession(), DefaultSession().Handle());
  DefaultSession().EnterSessionLock();
  EXPECT_EQ(DefaultSession().LockCount(), 2);
  DefaultSession().LeaveSessionLock();
  DefaultSession().LeaveSessionLock();
  EXPECT_EQ(DefaultSession().LockCount(), 0);
  second->EnterSessionLock();
  EXPECT_EQ(Engine()->CurrentSession(), second->Handle());
  second->LeaveSessionLock();
}

// The other thread signals before EnterSessionLock, and the 20 ms sleep gives it time to block.
// Once the main thread leaves the lock, the other thread enters, and its engine session is current
// while it holds the lock.
TEST_F(SessionTest, TwoThreadsTakeTheLockOneAfterTheOther) {
  TqlSession* second = NewSession(nullptr, "Second");
  second->SetActive(true);
  std::atomic<bool> otherTrying{false}, otherIn{false};
  DefaultSession().EnterSessionLock();
  TBaseSession* currentInOther = nullptr;
  std::thread other([&] {
    otherTrying = true;
    second->EnterSessionLock();
    otherIn = true;
    currentInOther = Engine()->CurrentSession();
    second->LeaveSessionLock();
  });
  while (!otherTrying) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it reach the lock
  // Held here: the other thread waits, and the facade still acts for this session.
  EXPECT_FALSE(otherIn);
  EXPECT_EQ(Engine()->CurrentSession(), DefaultSession().Handle());
  DefaultSession().LeaveSessionLock();
  other.join();
  EXPECT_TRUE(otherIn);
  EXPECT_EQ(currentInOther, second->Handle());
}

// The failed start must release the process-wide lock again, leaving the count at 0.
TEST_F(SessionTest, LockIsLeftWhenMakingTheSessionCurrentFails) {
  TqlSession* unnamed = NewSession();
  // Not started and unnamed: making it current starts it, which fails.
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed->EnterSessionLock(); }), "Session name missing");
  EXPECT_EQ(unnamed->LockCount(), 0);
  bool free = false;
  // The probe runs on another thread, so a lock still held here would make TryEnter fail.
  std::thread probe([&] {
    free = TheWorld().lock.TryEnter();
    if (free) TheWorld().lock.Leave();
  });
  probe.join();
  EXPECT_TRUE(free);
}

// Stopping frees the temporary database made by OpenDatabase. It only closes the component
// database, which stays in the session's list.
TEST_F(SessionTest, StoppingFreesTemporaryDatabasesAndOnlyClosesTheOthers) {
  TqlSession& session = DefaultSession();
  TqlDatabase* kept = NewDatabase(nullptr, Dir());
  kept->Open();
  TqlDatabase* temp = session.OpenDatabase("/tmp");
  ASSERT_TRUE(temp->Temporary());
  EXPECT_EQ(temp->RefCount(), 1);
  EXPECT_EQ(session.DatabaseCount(), 2);
  session.SetActive(false);
  EXPECT_EQ(session.DatabaseCount(), 1);
  EXPECT_EQ(session.Databases(0), kept);
  EXPECT_FALSE(kept->Connected());
  FreeObject(kept);
}

// OnDatabaseEvent fires add on creation and remove on free, with open and close in between, in
// that order.
TEST_F(SessionTest, DatabaseEventsReportAddOpenCloseRemove) {
  std::vector<int> events;
  DefaultSession().OnDatabaseEvent = [&](TqlDatabaseEvent e, TqlDatabase*, const std::string&) {
    events.push_back(e);
  };
  TqlDatabase* db = NewDatabase(nullptr, Dir());
  db->Open();
  db->Close();
  FreeObject(db);
  EXPECT_EQ(events, (std::vector<int>{dbAdd, dbOpen, dbClose, dbRemove}));
}

}  // namespace
}  // namespace components_test
