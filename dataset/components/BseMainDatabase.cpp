/*
 * Implements the database component's lifecycle. Construction joins a session, and Open resolves
 * parameters from alias or driver configuration, runs the login, adds a session alias if needed,
 * then opens the engine database. Close disconnects datasets, releases the handle and removes any
 * session alias. A shared-handle database first tries to reuse the open handle of a same-named
 * database in its session. Connection-property setters call EnsureInactive, and session_ is
 * dropped when its session is freed or removed.
 */
#include "dataset/components/BseMainDatabase.h"

#include <cstring>

#include "classlib/ui/Forms.h"
#include "classlib/ui/LoginDialogs.h"
#include "dataset/components/BseBoundDataset.h"
#include "dataset/components/BseCompUtils.h"
#include "dataset/components/BseEngineErrors.h"
#include "dataset/components/BseMainSession.h"
#include "dataset/core/BseEngine.h"

// Read on every open through GetObjectContext; an empty function means no context parameter is
// passed to the engine.
std::function<void*()> ObjectContextHook;

namespace {

constexpr const char* kUserName = "USER NAME";
constexpr const char* kPassword = "PASSWORD";
// The mode used when this database adds or deletes its session alias; AddSessionAlias hands it to
// SetConfigMode.
constexpr int32_t kAliasMode = 4;
constexpr int32_t kOpenReadWrite = 0, kOpenReadOnly = 1;
constexpr int32_t kShareShared = 0, kShareExclusive = 1;
constexpr const char* kContextParam = "MTS CONTEXT OBJECT";

// The isolation bits of the open mode when a transaction context is handed over.
int32_t IsolationBits(uint8_t isolation) {
  // Example: isolation 1 (the field's initial value) adds 256 to the open mode, 2 adds 512, and
  // any other value adds nothing.
  return isolation == 1 ? 256 : isolation == 2 ? 512 : 0;
}

// The session's configuration mode, put back at the end of a scope.
class ConfigModeKeeper {
 public:
  // The mode is read at construction, so a failing read throws before anything needs restoring.
  explicit ConfigModeKeeper(TqlSession& session)
      : session_(session), mode_(session.GetConfigModeRaw()) {}
  ~ConfigModeKeeper() noexcept(false) {
    // A failure putting it back is reported unless another one is already on its way.
    if (std::uncaught_exceptions() > 0) {
      try {
        session_.SetConfigModeRaw(mode_);
      } catch (const std::exception&) {
      }
    } else {
      session_.SetConfigModeRaw(mode_);
    }
  }
  ConfigModeKeeper(const ConfigModeKeeper&) = delete;
  ConfigModeKeeper& operator=(const ConfigModeKeeper&) = delete;

 private:
  TqlSession& session_;
  int32_t mode_;
};

}  // namespace

TqlDatabase::TqlDatabase(TComponent* owner) : TComponent(owner) {
  // Every change to Params goes through EnsureInactive first, so editing the list of an open
  // database throws outside design time and closes it at design time.
  params_.OnChanging = [this](TStringList&) { EnsureInactive(); };
}

TqlDatabase::~TqlDatabase() = default;

void TqlDatabase::AfterConstruction() {
  TComponent::AfterConstruction();
  SetSessionList();
  // session_ is already set here only when an automatic-name session adopted the database while
  // the owner's components were notified.
  if (!session_) {
    auto* ownerSession = dynamic_cast<TqlSession*>(Owner());
    session_ = ownerSession ? ownerSession : DefaultSession();
  }
  // The name is copied from the chosen session, so later CheckSessionName calls find the same
  // session.
  sessionName_ = session_->SessionName();
  session_->AddDatabase(this);
  // Virtual, so a subclass decides the default; it runs after construction, when the override is
  // reachable.
  loginPrompt_ = LoginPromptDefault();
}

void TqlDatabase::BeforeDestruction() {
  // Set before Close so that CloseDatabase does not free this object a second time while it is
  // being destroyed.
  destroying_ = true;
  Close();
  // session_ may already be null when the session was freed first and called ForgetSession.
  if (session_) session_->RemoveDatabase(this);
  session_ = nullptr;
  TComponent::BeforeDestruction();
}

void TqlDatabase::AdoptSession(TqlSession* session) {
  // Only a database without a session is adopted; a session already chosen wins.
  if (!session_) session_ = session;
}

void TqlDatabase::ForgetSession(TqlSession* session) {
  if (session_ != session) return;
  // Its engine handle went with the session's engine session.
  handle_ = nullptr;
  session_ = nullptr;
}

void TqlDatabase::EnsureInactive() {
  if (!Connected()) return;
  if (ComponentState() & csDesigning)
    Close();
  else
    throw EDatabaseError("Cannot perform this operation on an open database");
}

void TqlDatabase::CheckDatabaseName() const {
  if (databaseName_.empty() && !temporary_) throw EDatabaseError("Database name missing");
}

void TqlDatabase::CheckSessionName(bool required) {
  // With required false, an unknown name yields nullptr and the current session is kept.
  TqlSession* session = required ? sessionList_->RequireSession(sessionName_)
                                 : sessionList_->LookupSession(sessionName_);
  // Switching moves the database from the old session's list to the new one and asks to hear when
  // the new session is freed.
  if (session && session != session_) {
    if (session_) session_->RemoveDatabase(this);
    session_ = session;
    FreeNotification(session_);
    session_->AddDatabase(this);
    // The name must be unique in the new session; if it is not, the name is cleared so the
    // database does not stay registered under a duplicate, and the error still propagates.
    try {
      ValidateName(databaseName_);
    } catch (...) {
      databaseName_.clear();
      throw;
    }
  }
  // A required check starts the session, which Open and SetHandle rely on before using its engine.
  if (required) session_->SetActive(true);
}

void TqlDatabase::ValidateName(const std::string& name) {
  if (name.empty() || !session_) return;
  TqlDatabase* other = session_->FindDatabase(name);
  // Returns when the name is free, when this same database holds it, or when both databases share
  // handles and may carry one name.
  if (!other || other == this || (other->HandleShared() && handleShared_)) return;
  // A temporary database that nobody references is freed to make room. Example: OpenDatabaseFor
  // made temporary 'X' and its refCount fell to 0, so naming another database 'X' frees it.
  if (!other->Temporary() || other->RefCount() > 0)
    throw EDatabaseError(Format("Duplicate database name '%s'", {name}));
  FreeObject(other);
}

void TqlDatabase::CloseDatasets() {
  // The count is re-read on each pass because Disconnect normally removes the dataset through
  // RemoveDataset.
  while (datasets_.Count() > 0) {
    const int count = datasets_.Count();
    TqlBoundDataset* dataset = Datasets(count - 1);
    dataset->Disconnect();
    // A dataset that stayed in the list would be disconnected for ever.
    if (datasets_.Count() == count) datasets_.Remove(dataset);
  }
}

bool TqlDatabase::OpenFromExisting() {
  // FindOpenDatabaseHandle returns nullptr when no connected shared database has this name, and
  // SetHandle then returns without connecting.
  SetHandle(session_->FindOpenDatabaseHandle(databaseName_));
  // Cleared after SetHandle set it, so Close passes this handle to CloseDatabaseHandle, which
  // keeps it open while another sharer still holds it.
  acquiredHandle_ = false;
  return Connected();
}

void TqlDatabase::SetHandle(TBaseDatabase* handle) {
  // The current handle is released first, so a failing check below leaves the database closed.
  if (Connected()) Close();
  if (!handle) return;
  TBapiListItem* owner = nullptr;
  // Asks the engine which session owns the handle, for the comparison with this database's session
  // below.
  CheckEngineResult(Engine(), Engine()->GetObjectFromObject(handle, kObjectSession, owner));
  CheckDatabaseName();
  CheckSessionName(true);
  if (session_->GetHandle() != owner)
    throw EDatabaseError("Database handle owned by a different session");
  handle_ = handle;
  ReadDatabaseType();
  session_->NotifyDatabaseEvent(dbOpen, this);
  // Marks the handle as taken from elsewhere, so Close drops it without closing it through the
  // session.
  acquiredHandle_ = true;
}

void TqlDatabase::ReadDatabaseType() {
  // The buffer is zeroed and the engine gets one byte less than its size, so the text always stays
  // terminated.
  char type[32] = {};
  uint16_t length = 0;
  CheckEngineResult(Engine(), Engine()->GetObjectProp(handle_, kPropDatabaseType, type,
                                                      sizeof type - 1, length));
  // Any type other than STANDARD (compared case-insensitively) counts as SQL-based, which enables
  // SetTraceFlags.
  isSQLBased_ = !AnsiSameText(type, "STANDARD");
}

void TqlDatabase::SetDatabaseDirectory(const std::string& directory) {
  if (!Connected()) return;
  // The engine receives the directory converted to the OEM code page.
  CheckEngineResult(Engine(), Engine()->SetDirectory(handle_, AnsiToOemStr(directory).c_str()));
}

void TqlDatabase::SetTraceFlags(uint16_t flags) {
  if (Connected() && isSQLBased_) Engine()->SetObjectProp(handle_, kPropTraceFlags, flags);
}

void TqlDatabase::Login(TStringList& loginParams) {
  // An OnLogin handler replaces the dialog entirely and must fill in the user name and password
  // itself.
  if (OnLogin) {
    OnLogin(*this, loginParams);
    return;
  }
  std::string user = loginParams.Values(kUserName);
  std::string password;
  // Cancelling the dialog aborts the open with an error naming the database.
  if (!LoginDialog(databaseName_, user, password))
    throw EDatabaseError(Format("Cannot connect to database '%s'", {databaseName_}));
  loginParams.SetValues(kUserName, user);
  loginParams.SetValues(kPassword, password);
}

std::string TqlDatabase::PrepareLoginParams() {
  std::string password;
  // Reset on each open and set again only when a session alias is added below.
  sessionAlias_ = false;
  TStringList config;
  // Without an alias name, the database name is looked up as an alias. With one, aliased_ (set by
  // SetAliasName) chooses alias lookup; when it is false, the alias name is looked up as a driver.
  const bool byAlias = !aliasName_.empty() ? aliased_ : true;
  const std::string& lookup = !aliasName_.empty() ? aliasName_ : databaseName_;
  std::string driver;
  if (byAlias) {
    session_->ReadAliasParams(lookup, config);
  } else {
    session_->ReadDriverParams(lookup, config);
    // In the driver case, the alias name holds the driver name that AddSessionAlias receives.
    driver = aliasName_;
  }
  // The login steps run only when the configuration lists a user name; otherwise the returned
  // password is empty.
  if (config.IndexOfName(kUserName) >= 0) {
    if (loginPrompt_) {
      std::string user = params_.Values(kUserName);
      // A blank user name in Params is seeded from the configuration, so the dialog shows it and
      // later opens reuse it.
      if (user.empty()) {
        user = config.Values(kUserName);
        params_.SetValues(kUserName, user);
      }
      TStringList login;
      login.Add(std::string(kUserName) + "=" + user);
      Login(login);
      password = login.Values(kPassword);
      // The user name from the login is written back to Params, but the password is only returned
      // and not stored in the component.
      params_.SetValues(kUserName, login.Values(kUserName));
    } else {
      password = params_.Values(kPassword);
    }
  }
  // A driver-based open always needs a session alias. An alias-based one needs it when the alias
  // name differs from the database name, since the engine opens the database under its own name.
  bool changed = byAlias ? (!aliasName_.empty() && aliasName_ != databaseName_) : true;
  // Copies each Params entry that overrides a configuration entry. Example: config 'X=1' and
  // Params 'X=2' give config 'X=2' and set changed, while Params 'Y=3' with no Y in config,
  // identical lines and the password are skipped.
  for (int i = 0; i < params_.Count(); ++i) {
    const std::string& line = params_[i];
    const std::string name = params_.Names(i);
    if (config.IndexOf(line) >= 0 || AnsiSameText(name, kPassword) || config.IndexOfName(name) < 0)
      continue;
    config.SetValues(name, params_.Values(name));
    changed = true;
  }
  if (changed) {
    // The alias is added under the database name that OpenEngineDatabase opens. With restore
    // false, the configuration mode set for it stays until the ConfigModeKeeper in Open puts it
    // back.
    session_->AddSessionAlias(databaseName_, driver, false, kAliasMode, config);
    sessionAlias_ = true;
  }
  return password;
}

void* TqlDatabase::GetObjectContext() const { return ObjectContextHook ? ObjectContextHook() : nullptr; }

void TqlDatabase::Open() {
  if (Connected()) return;
  CheckDatabaseName();
  CheckSessionName(true);
  // A shared-handle database first reuses an open handle of the same name and then skips login and
  // the engine open entirely.
  if (handleShared_ && OpenFromExisting()) return;
  // The lock and the mode keeper span parameter preparation and the engine open; the keeper is
  // declared second, so the mode is restored before the lock is released.
  TqlSessionLock lock(*session_);
  ConfigModeKeeper mode(*session_);
  const std::string password = PrepareLoginParams();
  try {
    OpenEngineDatabase(password);
  } catch (...) {
    // A session alias added for this open is removed again when the open fails, so a retry starts
    // from the configuration.
    if (sessionAlias_) {
      sessionAlias_ = false;
      session_->DeleteSessionAlias(databaseName_, kAliasMode);
    }
    throw;
  }
}

void TqlDatabase::OpenEngineDatabase(const std::string& password) {
  TVirtEng* engine = Engine();
  const std::string engineName = AnsiToOemStr(databaseName_);
  void* context = GetObjectContext();
  TFieldDesc contextParam = {};
  int32_t openMode = readOnly_ ? kOpenReadOnly : kOpenReadWrite;
  // With a context, the database gets one extra open parameter carrying the context pointer, and
  // the isolation bits join the open mode. Example: read-only (1) with isolation 1 gives 257.
  if (context) {
    // strncpy copies at most size-1 bytes into the zeroed field, so the name stays terminated.
    std::strncpy(contextParam.FieldName, kContextParam, sizeof contextParam.FieldName - 1);
    contextParam.FieldOffset = 0;
    contextParam.FieldLength = sizeof context;
    openMode += IsolationBits(transIsolation_);
  }
  TBaseDatabase* handle = nullptr;
  CheckEngineResult(engine, engine->OpenDatabase(
                                engineName.c_str(), nullptr, openMode,
                                exclusive_ ? kShareExclusive : kShareShared,
                                AnsiToOemStr(password).c_str(), context ? 1 : 0,
                                context ? &contextParam : nullptr, context ? &context : nullptr,
                                handle));
  handle_ = handle;
  try {
    if (engineName.empty()) SetDatabaseDirectory(databaseName_);
    // Each property listed in kPropsSetOnOpen is switched on, in array order.
    for (uint32_t id : kPropsSetOnOpen) SetBoolProp(*engine, handle_, id, true);
    ReadDatabaseType();
    // Trace flags are applied after ReadDatabaseType because SetTraceFlags acts only on SQL-based
    // databases.
    SetTraceFlags(session_->TraceFlags());
    session_->NotifyDatabaseEvent(dbOpen, this);
  } catch (...) {
    // The engine database was opened: it is freed again, and the component does not look
    // connected with a handle nobody will close.
    TBaseDatabase* opened = handle_;
    handle_ = nullptr;
    isSQLBased_ = false;
    engine->CloseDatabase(opened);
    throw;
  }
}

void TqlDatabase::Close() {
  if (!Connected()) return;
  // Listeners hear of the close while the handle and datasets still exist.
  session_->NotifyDatabaseEvent(dbClose, this);
  // Datasets disconnect before the handle goes, so none keeps using it.
  CloseDatasets();
  // A handle taken from elsewhere is only dropped. One opened here goes through the session, which
  // keeps it open while another same-named database shares it.
  if (acquiredHandle_)
    acquiredHandle_ = false;
  else
    session_->CloseDatabaseHandle(this);
  isSQLBased_ = false;
  handle_ = nullptr;
  // Closing discards every reference counted by OpenDatabaseFor.
  refCount_ = 0;
  if (sessionAlias_) {
    session_->DeleteSessionAlias(databaseName_, kAliasMode);
    sessionAlias_ = false;
  }
}

void TqlDatabase::SetConnected(bool value) {
  // While streaming, the value is only stored, and Loaded opens the database once every property
  // has been read.
  if (ComponentState() & csReading) {
    streamedConnected_ = value;
    return;
  }
  if (value)
    Open();
  else
    Close();
}

void TqlDatabase::SetDatabaseName(const std::string& value) {
  // During streaming the name is taken without the inactive or duplicate checks. Otherwise an
  // unchanged name returns early, so reassigning it on an open database does not throw.
  if (!(ComponentState() & csReading)) {
    if (value == databaseName_) return;
    EnsureInactive();
    ValidateName(value);
  }
  databaseName_ = value;
}

void TqlDatabase::SetAliasName(const std::string& value) {
  EnsureInactive();
  aliasName_ = value;
  // Marks the alias name as set, so AliasName returns it and PrepareLoginParams honours it.
  aliased_ = true;
}

void TqlDatabase::SetSessionName(const std::string& value) {
  EnsureInactive();
  // EnsureInactive runs before the equality test, so even an unchanged name throws on an open
  // database outside design time.
  if (value == sessionName_) return;
  sessionName_ = value;
  // Not required, so an unknown session name keeps the current session until the database opens.
  CheckSessionName(false);
}

void TqlDatabase::SetParams(const TStringList& value) {
  EnsureInactive();
  params_.Assign(value);
}

void TqlDatabase::SetExclusive(bool value) {
  EnsureInactive();
  exclusive_ = value;
}

void TqlDatabase::SetReadOnly(bool value) {
  EnsureInactive();
  readOnly_ = value;
}

void TqlDatabase::SetKeepConnection(bool value) {
  if (value == keepConnection_) return;
  keepConnection_ = value;
  // Turning KeepConnection off closes the database at once only when no OpenDatabaseFor reference
  // remains.
  if (!value && refCount_ == 0) Close();
}

void TqlDatabase::Loaded() {
  TComponent::Loaded();
  try {
    // Opens when Connected was streamed as true; otherwise it only binds the named session if that
    // session exists.
    if (streamedConnected_)
      Open();
    else
      CheckSessionName(false);
  } catch (const std::exception&) {
    // At design time the error is shown instead of aborting the load.
    if (!(ComponentState() & csDesigning)) throw;
    Application().HandleException();
  }
}

void TqlDatabase::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // The default session is never dropped this way; any other removed session takes the handle with
  // it.
  if (operation == opRemove && component == session_ && session_ != DefaultSession()) {
    handle_ = nullptr;
    session_ = nullptr;
  }
}
