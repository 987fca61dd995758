// TqlSession: the session component of the dataset layer. It owns one engine session,
// keeps the database components opened through it, serialises every engine call of its
// databases and datasets behind the process-wide session lock, and offers the session-level
// services: alias and driver parameters from the engine's configuration tree, session
// aliases, the network control and private directories and the password prompt. It reaches
// the engine only through the facade, whose non-zero results become ETDBEngineError.
//
// It is abstract: the library's concrete session supplies the facade, the lock, the session
// list and the classes. All sessions share one facade; the default session (the first one
// made) creates it when it starts and frees it when it stops, after stopping the others.
//
// Made with NewObject (AfterConstruction joins the session list) and freed with FreeObject
// (BeforeDestruction stops the session).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "classlib/Classes.h"
#include "classlib/Component.h"
#include "dataset/components/BseCompUtils.h"
#include "dataset/components/BseSessionList.h"
#include "dataset/core/BseList.h"

class TBaseSession;
class TBaseDatabase;
class TqlDatabase;
class TVirtEng;

using TqlDatabaseClass = TqlDatabase* (*)(TComponent* owner);
using TqlTableClass = TComponent* (*)(TComponent* owner);

// Events a session reports through OnDatabaseEvent.
enum TqlDatabaseEvent : int32_t {
  dbOpen = 0,
  dbClose = 1,
  dbAdd = 2,
  dbRemove = 3,
  dbAddAlias = 4,
  dbDeleteAlias = 5,
};

#pragma pack(push, 1)
// The buffer of the login callback. The handle is a pointer that never leaves the process,
// so it is as wide as a pointer here.
struct TqlLoginRecord {
  char DatabaseName[32];
  int32_t OpenMode;
  int32_t ShareMode;
  char Password[32];
  int32_t CloseFlag;
  TBaseDatabase* Database;
};
#pragma pack(pop)
static_assert(offsetof(TqlLoginRecord, OpenMode) == 32);
static_assert(offsetof(TqlLoginRecord, Password) == 40);
static_assert(offsetof(TqlLoginRecord, CloseFlag) == 72);
static_assert(offsetof(TqlLoginRecord, Database) == 76);

class TqlSession : public TComponent {
 public:
  // Session properties read and written through the facade.
  static constexpr uint32_t kPropNetFileDir = 0x00020002;
  static constexpr uint32_t kPropConfigMode = 0x0002000C;
  // The configuration modes: SetConfigMode maps the "all" mode onto the session mode.
  static constexpr int32_t kConfigModeAll = 7;
  static constexpr int32_t kConfigModeSession = 2;

  using TPasswordEvent = std::function<void(TqlSession& sender, bool& continueOn)>;
  using TNotifyEvent = std::function<void(TqlSession& sender)>;
  // parameter: the database (events 0-3) or nullptr; alias: the alias name (events 4-5).
  using TDatabaseEventHandler =
      std::function<void(TqlDatabaseEvent event, TqlDatabase* database, const std::string& alias)>;

  explicit TqlSession(TComponent* owner);
  ~TqlSession() override;
  // No other session of the owner may have an automatic name; then the owner's components
  // hear of this one, and it joins the session list (the first becomes the default).
  void AfterConstruction() override;
  // Stops the session and leaves the session list.
  void BeforeDestruction() override;

  // Slots supplied by the concrete session.
  virtual TVirtEng* Engine() = 0;                              // 12
  virtual void SetEngineObject(TVirtEng* engine) = 0;          // 13
  virtual void CriticalSectionStart() = 0;                     // 14
  virtual void CriticalSectionEnd() = 0;                       // 15
  virtual void SetSessionList() = 0;                           // 16
  virtual TBapiListItemClass GetEngineClass() = 0;             // 17
  virtual TqlSession* DefaultSession() = 0;                    // 18
  virtual TqlDatabaseClass GetDatabaseClass() = 0;             // 19
  virtual TqlTableClass GetTableClass() = 0;                   // 20
  // Starts or stops the engine session, all inside the process-wide lock.
  virtual void SetSessionActive(bool value);                   // 21

  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  void SetName(const std::string& name) override;

  bool Active() const { return handle_ != nullptr; }
  // While a form is read, only remembered for Loaded.
  void SetActive(bool value);
  TBaseSession* Handle() const { return handle_; }

  // The process-wide lock, taken again by the same session without waiting; on first entry
  // the session becomes the facade's current session. Left also when that fails.
  void EnterSessionLock();
  void LeaveSessionLock();
  // With a handle: the facade's current session; without: starts the session.
  void MakeCurrent();
  TBaseSession* GetHandle();
  // EDatabaseError "Cannot perform this operation on an active session" when active.
  void EnsureInactive() const;

  int32_t GetConfigModeRaw();
  void SetConfigModeRaw(int32_t mode);
  void SetConfigMode(int32_t mode);

  void NotifyDatabaseEvent(TqlDatabaseEvent event, TqlDatabase* database,
                           const std::string& alias = {});
  void AddDatabase(TqlDatabase* database);
  void RemoveDatabase(TqlDatabase* database);
  int DatabaseCount() const { return databases_.Count(); }
  TqlDatabase* Databases(int index) const;
  // The first database of that name (without regard to case); unnamed ones only when
  // temporary.
  TqlDatabase* FindDatabase(const std::string& name) const;
  // With an owner: its shared database of that name; without: FindDatabase.
  TqlDatabase* FindDatabaseFor(const std::string& name, TComponent* owner) const;
  // The handle of the first connected, shared database of that name.
  TBaseDatabase* FindOpenDatabaseHandle(const std::string& name) const;
  // Opens the database of that name, made as a temporary one when there is none, and counts
  // one more user of it.
  TqlDatabase* OpenDatabaseFor(const std::string& name, TComponent* owner);
  TqlDatabase* OpenDatabase(const std::string& name) { return OpenDatabaseFor(name, nullptr); }
  // One user fewer; the last one closes it (a temporary one is freed) unless it keeps its
  // connection.
  void CloseDatabase(TqlDatabase* database);
  // Frees the database's engine handle unless another database holds the same handle under
  // the same name.
  void CloseDatabaseHandle(TqlDatabase* database);

  // The alias's or driver's configuration as name=value lines (replacing list).
  void ReadAliasParams(const std::string& alias, TStringList& list);
  void ReadDriverParams(const std::string& driver, TStringList& list);
  // A session alias with the parameters of params; an alias of that name already made is
  // replaced.
  void AddSessionAlias(const std::string& name, const std::string& driver, bool restore,
                       int32_t mode, const TStringList& params);
  void DeleteSessionAlias(const std::string& name, int32_t mode);

  // OnPassword, or the password dialog: whether to go on.
  bool RequestPassword();
  int32_t ServerCallHandler(void* status);
  // Returns 2 or 4.
  int32_t LoginHandler(TqlLoginRecord& record);
  void RegisterCallbacks(bool on);
  int CallbackCount() const { return callbacks_.Count(); }
  TqlDBICallback* Callbacks(int index) const {
    return static_cast<TqlDBICallback*>(callbacks_.Items(index));
  }

  std::string NetFileDir();
  void SetNetFileDir(const std::string& value);
  std::string PrivateDir();
  void SetPrivateDir(const std::string& value);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& value);
  bool AutoSessionName() const { return autoSessionName_; }
  void SetAutoSessionName(bool value);
  int32_t SessionNumber() const { return sessionNumber_; }
  bool KeepConnections() const { return keepConnections_; }
  void SetKeepConnections(bool value) { keepConnections_ = value; }
  bool SQLHourGlass() const { return sqlHourGlass_; }
  void SetSQLHourGlass(bool value) { sqlHourGlass_ = value; }
  uint16_t TraceFlags() const { return traceFlags_; }
  int32_t LockCount() const { return lockCount_; }
  bool IsDefault() const { return isDefault_; }
  void SetIsDefault(bool value) { isDefault_ = value; }
  bool EngineDetached() const { return engineDetached_; }
  void SetEngineDetached(bool value) { engineDetached_ = value; }
  int32_t& ServerCallStatus() { return serverCallStatus_; }
  TqlSessionlist* SessionList() const { return sessionList_; }

  TPasswordEvent OnPassword;
  TNotifyEvent OnStartup;
  TDatabaseEventHandler OnDatabaseEvent;

 protected:
  void SetSessionListObject(TqlSessionlist* list) { sessionList_ = list; }

 private:
  void StartSession();
  void StopSession();
  void InitializeEngine();
  void StopOtherSessions();
  void MakeAutoSessionName();
  void UpdateSessionNames();
  void ValidateAutoSession(TComponent* owner, bool enabling);
  void ReadConfigParams(const char* pathFormat, const std::string& name, TStringList& list);
  void ReleaseSessionNumber();

  TBaseSession* handle_ = nullptr;
  TList databases_;
  TList callbacks_;
  uint16_t traceFlags_ = 0;
  bool streamedActive_ = false;
  bool keepConnections_ = true;
  bool isDefault_ = false;
  bool sqlHourGlass_ = true;
  bool autoSessionName_ = false;
  bool updatingAutoSessionName_ = false;
  bool engineDetached_ = false;
  std::string sessionName_;
  int32_t sessionNumber_ = -1;
  std::string netFileDir_;
  std::string privateDir_;
  int32_t serverCallStatus_ = 0;
  int32_t lockCount_ = 0;
  TqlLoginRecord loginRecord_ = {};
  TqlSessionlist* sessionList_ = nullptr;
};

// The session lock held for a scope, left also when the scope raises.
class TqlSessionLock {
 public:
  explicit TqlSessionLock(TqlSession& session) : session_(session) { session_.EnterSessionLock(); }
  ~TqlSessionLock() { session_.LeaveSessionLock(); }
  TqlSessionLock(const TqlSessionLock&) = delete;
  TqlSessionLock& operator=(const TqlSessionLock&) = delete;

 private:
  TqlSession& session_;
};
