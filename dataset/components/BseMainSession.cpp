/*
 * Implements the session component. The default session builds the engine facade, and each other
 * session gets an engine session from it. A started session registers server-call and login
 * callbacks, tracks its databases, and reads or writes configuration aliases and directories
 * through the facade. Engine calls run inside TqlSessionLock, which the
 * EnterSessionLock/LeaveSessionLock count makes re-entrant and which makes the session current
 * first. Stopping the default session stops every other session and frees the facade. Automatic
 * session names draw a number from the session list's bit set and pass the resulting name to the
 * owner's datasets and databases.
 */
#include "dataset/components/BseMainSession.h"

#include <cstring>

#include "classlib/ui/Forms.h"
#include "classlib/ui/LoginDialogs.h"
#include "dataset/components/BseBoundDataset.h"
#include "dataset/components/BseEngineErrors.h"
#include "dataset/components/BseHourglass.h"
#include "dataset/components/BseMainDatabase.h"
#include "dataset/core/BseEngine.h"
#include "platform/CodePages.h"
#include "platform/Threads.h"

namespace {

// The environment record the facade's constructor takes (and does not read).
constexpr size_t kEnvironmentSize = 588;
// Offset within the zeroed environment record where a four-character text is written before the
// facade is constructed.
constexpr size_t kEnvironmentLanguage = 524;
// Passed unchanged to the facade's constructor.
constexpr intptr_t kEngineNumber = 400;
// Directory buffers hold this many characters plus a terminator.
constexpr int kDirectoryMax = 260;
// Alias names are cut to this length before the configuration path is built.
constexpr int kAliasNameMax = 31;
// Results that LoginHandler returns to the engine's login callback.
constexpr int32_t kLoginClosed = 4;
constexpr int32_t kLoginShared = 2;

// The process-wide critical section for a scope.
class CriticalSection {
 public:
  // Enters the process-wide critical section at construction and leaves it on every exit path,
  // exceptions included.
  explicit CriticalSection(TqlSession& session) : session_(session) {
    session_.CriticalSectionStart();
  }
  ~CriticalSection() { session_.CriticalSectionEnd(); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

 private:
  TqlSession& session_;
};

}  // namespace

TqlSession::TqlSession(TComponent* owner) : TComponent(owner) {}

TqlSession::~TqlSession() = default;

void TqlSession::AfterConstruction() {
  // Checked first, so a refused session is never added to the session list.
  ValidateAutoSession(Owner(), false);
  TComponent::AfterConstruction();
  SetSessionList();
  sessionList_->AppendSession(this);
}

void TqlSession::BeforeDestruction() {
  // Stopping first closes or frees the databases and releases the engine session before the
  // session leaves the list.
  SetActive(false);
  if (sessionList_) {
    sessionList_->RemoveSession(this);
    // A freed session's automatic number is free for the next one.
    if (autoSessionName_) ReleaseSessionNumber();
  }
  // Databases still attached (owned by others) forget the session, whether or not they asked
  // to hear of it being freed.
  while (databases_.Count() > 0) {
    // Each database is deleted from the list before ForgetSession, so nothing removes it from this
    // session again.
    auto* database = static_cast<TqlDatabase*>(databases_.Items(databases_.Count() - 1));
    databases_.Delete(databases_.Count() - 1);
    database->ForgetSession(this);
  }
  // Callbacks are removed here even though SetActive(false) may already have done so; on an empty
  // list this does nothing.
  RegisterCallbacks(false);
  TComponent::BeforeDestruction();
}

void TqlSession::SetActive(bool value) {
  // While streaming, only the wanted state is stored, and Loaded applies it.
  if (ComponentState() & csReading) {
    streamedActive_ = value;
    return;
  }
  // The critical section is entered only when the state really changes.
  if (value != Active()) SetSessionActive(value);
}

void TqlSession::SetSessionActive(bool value) {
  CriticalSection lock(*this);
  if (value)
    StartSession();
  else
    StopSession();
}

void TqlSession::StartSession() {
  // OnStartup may still set the name or directories before the checks below.
  if (OnStartup) OnStartup(*this);
  if (sessionName_.empty()) throw EDatabaseError("Session name missing");
  TqlSession* defaultSession = DefaultSession();
  // Another session needs the default session's facade, so the default one is started first.
  if (defaultSession != this) defaultSession->SetActive(true);
  if (defaultSession == this) {
    InitializeEngine();
  } else {
    TBaseSession* session = nullptr;
    CheckEngineResult(Engine(), Engine()->CreateSession(nullptr, session, nullptr));
    handle_ = session;
  }
  // Once the engine session exists, a failure in any later step stops the session again before
  // rethrowing.
  try {
    RegisterCallbacks(true);
    if (!netFileDir_.empty()) SetNetFileDir(netFileDir_);
    if (!privateDir_.empty()) SetPrivateDir(privateDir_);
    SetConfigModeRaw(kConfigModeAll);
  } catch (...) {
    StopSession();
    throw;
  }
}

void TqlSession::StopOtherSessions() {
  // The facade goes with the default session: every other session stops first, so none is
  // left holding an engine session (or databases) of a freed facade.
  for (;;) {
    TqlSession* active = nullptr;
    {
      // The list is locked only while scanning, SetActive(false) runs outside the lock, and the
      // scan restarts after each stop. Example: with A and B active besides the default, B stops
      // first, then A, and the third scan finds none.
      TThreadListLock list(sessionList_->Sessions());
      for (int i = list->Count() - 1; i >= 0 && !active; --i) {
        auto* session = static_cast<TqlSession*>(list->Items(i));
        if (session != this && session->Active()) active = session;
      }
    }
    if (!active) return;
    active->SetActive(false);
  }
}

void TqlSession::StopSession() {
  const bool isDefault = DefaultSession() == this;
  if (isDefault && sessionList_) StopOtherSessions();
  TVirtEng* engine = Engine();
  // The session is made current before its databases close, so the facade closes them within this
  // session.
  if (engine && handle_) engine->SetCurrentSession(handle_);
  // Walked from the end because freeing a temporary database removes it from databases_.
  for (int i = databases_.Count() - 1; i >= 0; --i) {
    if (i >= databases_.Count()) continue;  // freeing one may take others with it
    auto* database = static_cast<TqlDatabase*>(databases_.Items(i));
    // Temporary databases made by OpenDatabaseFor are freed; the others are only closed and stay
    // attached.
    if (database->Temporary())
      FreeObject(database);
    else
      database->Close();
  }
  RegisterCallbacks(false);
  // The default session's handle is the facade's first session, so it goes with the facade rather
  // than through CloseSession.
  if (isDefault) {
    // The engine-detach step belongs to a program that is itself a library, which this
    // system never is.
    if (!engineDetached_ && engine) {
      FreeObject(engine);
      SetEngineObject(nullptr);
    }
    handle_ = nullptr;
    return;
  }
  TBaseSession* session = handle_;
  // The handle is gone once the facade has freed the session, whatever it answers.
  handle_ = nullptr;
  if (!engine || !session) return;
  // The result is held until the default session is current again, so a failed close still leaves
  // a current session.
  const uint16_t result = engine->CloseSession(session);
  TqlSession* defaultSession = DefaultSession();
  if (defaultSession && defaultSession->Handle()) engine->SetCurrentSession(defaultSession->Handle());
  CheckEngineResult(engine, result);
}

void TqlSession::InitializeEngine() {
  // The busy cursor is shown only on the main thread and only over the default cursor, and the
  // guard below restores it on every exit.
  const bool hourglass = platform::IsMainThread() && Screen().Cursor() == crDefault;
  if (hourglass) Screen().SetCursor(crHourGlass);
  struct RestoreCursor {
    bool on;
    ~RestoreCursor() {
      if (on) Screen().SetCursor(crDefault);
    }
  } restore{hourglass};

  char environment[kEnvironmentSize] = {};
  std::memcpy(environment + kEnvironmentLanguage, "0009", 4);
  uint16_t status = 0;
  // An existing facade counts as the multiple-initialisation result, which is not raised. A
  // construction error's code is kept and raised below.
  if (Engine()) {
    status = DBIERR_MULTIPLEINIT;
  } else {
    try {
      SetEngineObject(NewObject<TVirtEng>(GetEngineClass(), nullptr, nullptr, kEngineNumber,
                                          environment));
    } catch (const EQueltEngineError& e) {
      status = e.ErrorCode();
    }
  }
  if (status != 0 && status != DBIERR_MULTIPLEINIT) RaiseEngineResult(Engine(), status);
  TBaseSession* session = nullptr;
  CheckEngineResult(Engine(), Engine()->GetCurrentSession(session));
  if (!session) {
    // The facade was built but its first session failed: starting is a failure, reported
    // with what the facade captured, and the facade goes so that a later start tries again.
    TVirtEng* engine = Engine();
    int32_t native = 0;
    char text[kErrorTextMax + 1] = {};
    // The first entry of the facade's error stack is read before the facade is freed; a zero code
    // falls back to an invalid-handle error.
    uint16_t code = engine->GetErrorEntry(1, native, text);
    ETDBEngineError error(engine, code ? code : DBIERR_INVALIDHNDL);
    FreeObject(engine);
    SetEngineObject(nullptr);
    throw error;
  }
  handle_ = session;
}

// Nested calls only raise the count, so locked methods can call other locked methods without
// entering the section or making the session current again.
void TqlSession::EnterSessionLock() {
  if (lockCount_ > 0) {
    ++lockCount_;
    return;
  }
  CriticalSectionStart();
  lockCount_ = 1;
  // If making the session current fails, the count and the critical section are undone so the lock
  // is not left held.
  try {
    MakeCurrent();
  } catch (...) {
    lockCount_ = 0;
    CriticalSectionEnd();
    throw;
  }
}

void TqlSession::LeaveSessionLock() {
  // A leave without a matching enter does nothing, so the count never goes negative.
  if (lockCount_ <= 0) return;
  if (--lockCount_ == 0) CriticalSectionEnd();
}

void TqlSession::MakeCurrent() {
  // An inactive session is started instead, which gives it a handle.
  if (handle_)
    CheckEngineResult(Engine(), Engine()->SetCurrentSession(handle_));
  else
    SetActive(true);
}

TBaseSession* TqlSession::GetHandle() {
  // Making the session current first means an inactive session is started before its handle is
  // returned.
  MakeCurrent();
  return handle_;
}

void TqlSession::EnsureInactive() const {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an active session");
}

int32_t TqlSession::GetConfigModeRaw() {
  TqlSessionLock lock(*this);
  // Reads the raw mode without the translation that SetConfigMode applies.
  return GetIntProp(*Engine(), handle_, kPropConfigMode);
}

void TqlSession::SetConfigModeRaw(int32_t mode) {
  TqlSessionLock lock(*this);
  CheckEngineResult(Engine(), Engine()->SetObjectProp(handle_, kPropConfigMode, mode));
}

void TqlSession::SetConfigMode(int32_t mode) {
  // The all-levels mode is written as the session level, and other modes pass through. Example:
  // SetConfigMode(kConfigModeAll) writes kConfigModeSession.
  SetConfigModeRaw(mode == kConfigModeAll ? kConfigModeSession : mode);
}

void TqlSession::NotifyDatabaseEvent(TqlDatabaseEvent event, TqlDatabase* database,
                                     const std::string& alias) {
  if (OnDatabaseEvent) OnDatabaseEvent(event, database, alias);
}

void TqlSession::AddDatabase(TqlDatabase* database) {
  databases_.Add(database);
  // Listeners hear of the change after the list is updated.
  NotifyDatabaseEvent(dbAdd, database);
}

void TqlSession::RemoveDatabase(TqlDatabase* database) {
  databases_.Remove(database);
  NotifyDatabaseEvent(dbRemove, database);
}

TqlDatabase* TqlSession::Databases(int index) const {
  return static_cast<TqlDatabase*>(databases_.Items(index));
}

TqlDatabase* TqlSession::FindDatabase(const std::string& name) const {
  for (int i = 0; i < databases_.Count(); ++i) {
    TqlDatabase* database = Databases(i);
    // Unnamed databases are skipped unless temporary, so an empty name can only match a temporary
    // database.
    if ((!database->DatabaseName().empty() || database->Temporary()) &&
        AnsiSameText(database->DatabaseName(), name))
      return database;
  }
  return nullptr;
}

TqlDatabase* TqlSession::FindDatabaseFor(const std::string& name, TComponent* owner) const {
  // Without an owner, any database of that name matches; with one, only a shared-handle database
  // of that owner does.
  if (!owner) return FindDatabase(name);
  for (int i = 0; i < databases_.Count(); ++i) {
    TqlDatabase* database = Databases(i);
    if (database->Owner() == owner && database->HandleShared() &&
        AnsiSameText(database->DatabaseName(), name))
      return database;
  }
  return nullptr;
}

TBaseDatabase* TqlSession::FindOpenDatabaseHandle(const std::string& name) const {
  for (int i = 0; i < databases_.Count(); ++i) {
    TqlDatabase* database = Databases(i);
    // Only connected shared-handle databases lend their handle, and the first match wins.
    if (database->Connected() && database->HandleShared() &&
        AnsiSameText(database->DatabaseName(), name))
      return database->Handle();
  }
  return nullptr;
}

TqlDatabase* TqlSession::OpenDatabaseFor(const std::string& name, TComponent* owner) {
  // Making the session current first starts the session when it is inactive.
  MakeCurrent();
  TqlDatabase* database = FindDatabaseFor(name, owner);
  const bool made = !database;
  // A missing database is made with the class the session supplies and marked temporary, so
  // CloseDatabase and StopSession free it later.
  if (made) database = GetDatabaseClass()(this);
  try {
    if (made) {
      database->SetDatabaseName(name);
      database->SetKeepConnection(keepConnections_);
      database->temporary_ = true;
    }
    database->Open();
    // The reference is counted only after a successful open; on failure, a database made here is
    // freed.
    ++database->refCount_;
  } catch (...) {
    if (made) FreeObject(database);
    throw;
  }
  return database;
}

void TqlSession::CloseDatabase(TqlDatabase* database) {
  // The count never drops below zero. Example: refCount 1 with KeepConnection false becomes 0, and
  // the database closes, or is freed when temporary.
  if (database->refCount_ > 0) --database->refCount_;
  if (database->refCount_ != 0 || database->KeepConnection()) return;
  if (!database->Temporary())
    database->Close();
  else if (!database->Destroying())
    FreeObject(database);
}

void TqlSession::CloseDatabaseHandle(TqlDatabase* database) {
  // The handle stays open while another database with the same name holds the same handle, so only
  // the last sharer closes it.
  for (int i = 0; i < databases_.Count(); ++i) {
    TqlDatabase* other = Databases(i);
    if (other != database && other->Handle() == database->Handle() &&
        AnsiSameText(other->DatabaseName(), database->DatabaseName()))
      return;
  }
  TBaseDatabase* handle = database->Handle();
  Engine()->CloseDatabase(handle);
}

void TqlSession::ReadConfigParams(const char* pathFormat, const std::string& name,
                                  TStringList& list) {
  // The whole read stays inside the lock: every facade call may touch the facade's one
  // error stack, which the lock guards.
  TqlSessionLock lock(*this);
  TVirtEng* engine = Engine();
  TBaseTable* cursor = nullptr;
  const std::string path = Format(pathFormat, {name});
  CheckEngineResult(engine, engine->OpenConfigTree(path.c_str(), cursor));
  try {
    // Room beyond the row for whatever the cursor appends to a record.
    alignas(8) char buffer[1024] = {};
    // Reads until GetNextRecord returns nonzero; each row becomes one 'node=value' line, with the
    // value converted from the OEM code page.
    while (engine->GetNextRecord(cursor, 0, buffer, nullptr) == 0) {
      TConfigTreeRow row;
      // The row is copied out of the buffer into a typed record, and strnlen below keeps an
      // unterminated field within its array.
      std::memcpy(&row, buffer, sizeof row);
      const std::string node(row.szNodeName, strnlen(row.szNodeName, sizeof row.szNodeName));
      const std::string value(row.szValue, strnlen(row.szValue, sizeof row.szValue));
      list.Add(Format("%s=%s", {node, platform::OemToAnsi(value)}));
    }
  } catch (...) {
    engine->CloseCursor(cursor);
    throw;
  }
  engine->CloseCursor(cursor);
}

namespace {

// Runs fill on list between BeginUpdate and EndUpdate, after clearing it.
template <class Fill>
void Refill(TStringList& list, Fill fill) {
  // BeginUpdate and EndUpdate stay paired even when fill throws, so the list's update count is not
  // left raised.
  list.BeginUpdate();
  try {
    list.Clear();
    fill();
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

}  // namespace

void TqlSession::ReadAliasParams(const std::string& alias, TStringList& list) {
  Refill(list, [&] {
    // The alias is cut to kAliasNameMax characters and converted to OEM before forming the
    // configuration path.
    ReadConfigParams("\\DATABASES\\%s\\DB OPEN", platform::AnsiToOem(alias.substr(0, kAliasNameMax)),
                     list);
  });
}

void TqlSession::ReadDriverParams(const std::string& driver, TStringList& list) {
  Refill(list, [&] {
    // The standard driver has no configuration node and gets a single empty PATH entry instead.
    if (AnsiSameText(driver, "STANDARD"))
      list.Add(Format("%s=", {"PATH"}));
    else
      ReadConfigParams("\\DRIVERS\\%s\\DB OPEN", AnsiToOemStr(driver), list);
  });
}

void TqlSession::AddSessionAlias(const std::string& name, const std::string& driver,
                                 bool restore, int32_t mode, const TStringList& params) {
  // DEFAULT DRIVER in the parameters wins; otherwise the driver name is used unless it is
  // STANDARD, which leaves the driver text empty.
  const std::string text = BuildDriverParamString(params);
  std::string driverText = params.Values("DEFAULT DRIVER");
  if (driverText.empty() && !AnsiSameText(driver, "STANDARD")) driverText = driver;
  {
    TqlSessionLock lock(*this);
    // The current mode is read and the requested one set under one lock; with restore true, the
    // old mode comes back on both success and failure.
    const int32_t oldMode = GetConfigModeRaw();
    SetConfigMode(mode);
    try {
      CheckEngineResult(Engine(), Engine()->AddAlias(AnsiToOemStr(name).c_str(),
                                                     AnsiToOemStr(driverText).c_str(),
                                                     text.c_str(), -1));
    } catch (...) {
      if (restore) SetConfigModeRaw(oldMode);
      throw;
    }
    if (restore) SetConfigModeRaw(oldMode);
  }
  // Listeners hear of the alias only after it was added.
  NotifyDatabaseEvent(dbAddAlias, nullptr, name);
}

void TqlSession::DeleteSessionAlias(const std::string& name, int32_t /*mode*/) {
  // Listeners hear of the deletion before the engine removes the alias.
  NotifyDatabaseEvent(dbDeleteAlias, nullptr, name);
  TqlSessionLock lock(*this);
  Engine()->RemoveAlias(AnsiToOemStr(name).c_str(), 0, 0);
}

bool TqlSession::RequestPassword() {
  // OnPassword decides whether to continue; without it, the dialog's result decides.
  if (OnPassword) {
    bool continueOn = false;
    OnPassword(*this, continueOn);
    return continueOn;
  }
  std::string password;
  return PasswordDialog(password);
}

int32_t TqlSession::ServerCallHandler(void* /*status*/) {
  // The hourglass starts only on the main thread and only when the callback's status field reads
  // 1.
  if (platform::IsMainThread() && serverCallStatus_ == 1) StartHourglass();
  return 0;
}

int32_t TqlSession::LoginHandler(TqlLoginRecord& record) {
  try {
    // strnlen keeps an unterminated name within its array.
    const std::string name(record.DatabaseName, strnlen(record.DatabaseName, sizeof record.DatabaseName));
    // A record carrying a database handle asks for its release, and the matching database loses
    // one reference.
    if (record.Database) {
      for (int i = 0; i < databases_.Count(); ++i) {
        TqlDatabase* database = Databases(i);
        if (database->Handle() == record.Database && AnsiSameText(database->DatabaseName(), name)) {
          CloseDatabase(database);
          break;
        }
      }
      return kLoginClosed;
    }
    // Otherwise a database is opened by name, reusing one if present. A non-shared database keeps
    // its reference and hands its handle back with the close flag set.
    TqlDatabase* database = OpenDatabase(name);
    if (!database->HandleShared()) {
      record.Database = database->Handle();
      record.CloseFlag = -1;
      return kLoginClosed;
    }
    // A shared-handle database gives its reference back at once.
    CloseDatabase(database);
    return kLoginShared;
  } catch (const std::exception&) {
    return kLoginShared;
  }
}

void TqlSession::RegisterCallbacks(bool on) {
  if (on) {
    // The server-call callback exists only when sqlHourGlass_ is set, while the login callback is
    // always registered.
    if (sqlHourGlass_)
      callbacks_.Add(new TqlDBICallback(this, nullptr, kCallbackServerCall, &serverCallStatus_,
                                        sizeof serverCallStatus_,
                                        [this](void* b) { return ServerCallHandler(b); }, false));
    callbacks_.Add(new TqlDBICallback(
        this, nullptr, kCallbackLogin, &loginRecord_, sizeof loginRecord_,
        [this](void* b) { return LoginHandler(*static_cast<TqlLoginRecord*>(b)); }, false));
    return;
  }
  // Callbacks are deleted last first, each removed from the list before it is deleted.
  while (callbacks_.Count() > 0) {
    auto* callback = static_cast<TqlDBICallback*>(callbacks_.Items(callbacks_.Count() - 1));
    callbacks_.Delete(callbacks_.Count() - 1);
    delete callback;
  }
}

std::string TqlSession::NetFileDir() {
  // When inactive or writing a stream, the stored value is returned, so streams keep what was set
  // rather than what the engine reports.
  if (!Active() || (ComponentState() & csWriting)) return AnsiUpperCase(netFileDir_);
  TqlSessionLock lock(*this);
  char buffer[kDirectoryMax + 1] = {};
  uint16_t length = 0;
  // The buffer gets one byte less than its size, keeping the zeroed last byte as a terminator.
  CheckEngineResult(Engine(), Engine()->GetObjectProp(handle_, kPropNetFileDir, buffer,
                                                      sizeof buffer - 1, length));
  return AnsiUpperCase(NativeToAnsiStr(*Engine(), kNoLocale, buffer));
}

void TqlSession::SetNetFileDir(const std::string& value) {
  // An active session passes the value to the engine first, and the stored value changes only when
  // that succeeds; an inactive session applies it when it starts.
  if (Active()) {
    TqlSessionLock lock(*this);
    char buffer[kDirectoryMax + 1] = {};
    AnsiToNativeZ(*Engine(), kNoLocale, value, kDirectoryMax, buffer);
    CheckEngineResult(Engine(), Engine()->SetObjectProp(GetHandle(), kPropNetFileDir,
                                                        reinterpret_cast<intptr_t>(buffer)));
  }
  netFileDir_ = value;
}

std::string TqlSession::PrivateDir() {
  if (!Active() || (ComponentState() & csWriting)) return AnsiUpperCase(privateDir_);
  TqlSessionLock lock(*this);
  TSessionInfo info = {};
  CheckEngineResult(Engine(), Engine()->GetSessionInfo(info));
  // strnlen keeps an unterminated directory within its array.
  const std::string native(info.PrivateDirectory,
                           strnlen(info.PrivateDirectory, sizeof info.PrivateDirectory));
  return AnsiUpperCase(NativeToAnsiStr(*Engine(), kNoLocale, native.c_str()));
}

void TqlSession::SetPrivateDir(const std::string& value) {
  if (Active()) {
    TqlSessionLock lock(*this);
    char buffer[kDirectoryMax + 1] = {};
    AnsiToNativeZ(*Engine(), kNoLocale, value, kDirectoryMax, buffer);
    CheckEngineResult(Engine(), Engine()->SetPrivateDirectory(buffer));
  }
  privateDir_ = value;
}

void TqlSession::SetSessionName(const std::string& value) {
  // While automatic names are on, only MakeAutoSessionName may change the name, through
  // updatingAutoSessionName_.
  if (autoSessionName_ && !updatingAutoSessionName_)
    throw EDatabaseError("Cannot modify SessionName while AutoSessionName is enabled");
  EnsureInactive();
  // An empty name skips the duplicate check, and StartSession refuses it later.
  if (!value.empty() && sessionList_) {
    TqlSession* other = sessionList_->LookupSession(value);
    if (other && other != this) throw EDatabaseError(Format("Duplicate session name '%s'", {value}));
  }
  sessionName_ = value;
}

void TqlSession::SetAutoSessionName(bool value) {
  if (value == autoSessionName_) return;
  if (value) {
    EnsureInactive();
    ValidateAutoSession(Owner(), true);
    // Kept at -1 until a number is taken, so an earlier failure releases nothing.
    sessionNumber_ = -1;
    {
      CriticalSection lock(*this);
      TBits& numbers = sessionList_->SessionNumbers();
      // The first free number is taken and marked under the critical section, so two sessions
      // cannot take the same one.
      sessionNumber_ = numbers.OpenBit();
      numbers.SetBits(sessionNumber_, true);
    }
    try {
      MakeAutoSessionName();
    } catch (...) {
      // A failed name releases the number again so it is not lost.
      ReleaseSessionNumber();
      sessionNumber_ = -1;
      throw;
    }
  } else {
    ReleaseSessionNumber();
  }
  autoSessionName_ = value;
}

void TqlSession::ReleaseSessionNumber() {
  // Nothing is released for -1 or when there is no list.
  if (sessionNumber_ < 0 || !sessionList_) return;
  CriticalSection lock(*this);
  sessionList_->SessionNumbers().SetBits(sessionNumber_, false);
}

void TqlSession::MakeAutoSessionName() {
  updatingAutoSessionName_ = true;
  try {
    // Example: a component named Session1 with number 0 gets the session name Session1_1.
    SetSessionName(Format("%s_%d", {Name(), sessionNumber_ + 1}));
  } catch (...) {
    updatingAutoSessionName_ = false;
    throw;
  }
  updatingAutoSessionName_ = false;
  // The owner's datasets and databases are moved to the name only after it has been set.
  UpdateSessionNames();
}

void TqlSession::UpdateSessionNames() {
  TComponent* owner = Owner();
  if (!owner) return;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    TComponent* component = owner->Components(i);
    if (auto* dataset = dynamic_cast<TqlBoundDataset*>(component)) {
      // Only components whose session name differs are changed.
      if (!AnsiSameText(dataset->SessionName(), sessionName_)) dataset->SetSessionName(sessionName_);
    } else if (auto* database = dynamic_cast<TqlDatabase*>(component)) {
      if (!AnsiSameText(database->SessionName(), sessionName_)) database->SetSessionName(sessionName_);
    }
  }
}

void TqlSession::ValidateAutoSession(TComponent* owner, bool enabling) {
  if (!owner) return;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    auto* session = dynamic_cast<TqlSession*>(owner->Components(i));
    if (!session || session == this) continue;
    // Enabling fails when any other session shares the owner; adding fails only when one of those
    // sessions has automatic names.
    if (enabling)
      throw EDatabaseError(
          "Cannot enable AutoSessionName property with more than one session on a form or "
          "data-module");
    if (session->AutoSessionName())
      throw EDatabaseError(Format(
          "Cannot add a session to the form or data-module while session '%s' has "
          "AutoSessionName enabled",
          {session->Name()}));
  }
}

void TqlSession::SetName(const std::string& name) {
  TComponent::SetName(name);
  // A rename recomputes the automatic name from the new component name.
  if (autoSessionName_) MakeAutoSessionName();
}

void TqlSession::Loaded() {
  TComponent::Loaded();
  try {
    if (autoSessionName_) UpdateSessionNames();
    // Streamed Active is applied after automatic names are passed on, so the components already
    // name this session.
    if (streamedActive_) SetActive(true);
  } catch (const std::exception&) {
    // At design time the error is shown instead of aborting the load.
    if (!(ComponentState() & csDesigning)) throw;
    Application().HandleException();
  }
}

void TqlSession::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Only insertions matter, and only with automatic names on. A new dataset gets the name stored
  // directly, and a new database adopts this session when it has none.
  if (!autoSessionName_ || operation != opInsert) return;
  if (auto* dataset = dynamic_cast<TqlBoundDataset*>(component))
    dataset->SetSessionNameField(sessionName_);
  else if (auto* database = dynamic_cast<TqlDatabase*>(component))
    database->AdoptSession(this);
}
