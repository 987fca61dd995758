// TqlDatabase: the database component of the dataset layer, a named connection to one engine
// database inside a session. It resolves its parameters from the session's alias or driver
// configuration, asks for a login when the configuration has a user name, opens the engine
// database through the facade, keeps the datasets that use it, and shares engine handles
// between components of the same name.
//
// It is abstract: the library's concrete database supplies the facade, the session list and
// the default session. Made with NewObject (AfterConstruction joins the session) and freed
// with FreeObject (BeforeDestruction closes it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "classlib/Classes.h"
#include "classlib/Component.h"

class TBaseDatabase;
class TqlBoundDataset;
class TqlSession;
class TqlSessionlist;
class TVirtEng;

// The process-wide transaction-context hook: when set, its result is handed to every
// database the components open. Nothing in this system sets it.
extern std::function<void*()> ObjectContextHook;

class TqlDatabase : public TComponent {
 public:
  // Database properties read and written through the facade.
  static constexpr uint32_t kPropDatabaseType = 0x00040002;
  static constexpr uint32_t kPropTraceFlags = 0x04040007;
  static constexpr uint32_t kPropsSetOnOpen[3] = {0x00040005, 0x00040004, 0x04040011};

  using TLoginEvent = std::function<void(TqlDatabase& database, TStringList& loginParams)>;

  explicit TqlDatabase(TComponent* owner);
  ~TqlDatabase() override;
  // The owner's components hear of the new database; then it joins its session: the one an
  // automatic-name session gave it, else its owner when that is a session, else the default
  // session.
  void AfterConstruction() override;
  // Closes the database and leaves its session.
  void BeforeDestruction() override;

  virtual bool LoginPromptDefault() { return true; }   // 12
  virtual TVirtEng* Engine() = 0;                      // 13
  virtual void SetSessionList() = 0;                   // 14
  virtual TqlSession* DefaultSession() = 0;            // 15

  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  void Open();
  void Close();
  // At design time closes the database; else EDatabaseError "Cannot perform this operation
  // on an open database" when connected.
  void EnsureInactive();
  // EDatabaseError "Database name missing" unless named or temporary.
  void CheckDatabaseName() const;
  // Takes the session named SessionName (required: it must exist, and it is started).
  void CheckSessionName(bool required);
  // EDatabaseError "Duplicate database name '%s'" when another database of the session has
  // the name (unless both share handles); a temporary one nobody uses is freed instead.
  void ValidateName(const std::string& name);
  // Disconnects every dataset, the last first.
  void CloseDatasets();
  // Takes the handle of a connected shared database of the same name; whether it did.
  bool OpenFromExisting();
  // Takes a handle opened elsewhere (not freed by Close); nullptr only closes.
  void SetHandle(TBaseDatabase* handle);
  void ReadDatabaseType();
  void SetDatabaseDirectory(const std::string& directory);
  void SetTraceFlags(uint16_t flags);
  // OnLogin, or the login dialog: fills "USER NAME" and "PASSWORD" of loginParams.
  void Login(TStringList& loginParams);
  // Reads the configuration, asks for the login and adds a session alias when the
  // parameters differ from the configuration; the password.
  std::string PrepareLoginParams();
  void* GetObjectContext() const;

  // The datasets using this database (they add and remove themselves).
  void AddDataset(TqlBoundDataset* dataset) { datasets_.Add(dataset); }
  void RemoveDataset(TqlBoundDataset* dataset) { datasets_.Remove(dataset); }
  int DatasetCount() const { return datasets_.Count(); }
  TqlBoundDataset* Datasets(int index) const {
    return static_cast<TqlBoundDataset*>(datasets_.Items(index));
  }

  bool Connected() const { return handle_ != nullptr; }
  void SetConnected(bool value);
  TBaseDatabase* Handle() const { return handle_; }
  TqlSession* Session() const { return session_; }
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& value);
  std::string AliasName() const { return aliased_ ? aliasName_ : std::string(); }
  void SetAliasName(const std::string& value);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& value);
  TStringList& Params() { return params_; }
  void SetParams(const TStringList& value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool value);
  bool LoginPrompt() const { return loginPrompt_; }
  void SetLoginPrompt(bool value) { loginPrompt_ = value; }
  bool HandleShared() const { return handleShared_; }
  void SetHandleShared(bool value) { handleShared_ = value; }
  bool Temporary() const { return temporary_; }
  bool IsSQLBased() const { return isSQLBased_; }
  bool AcquiredHandle() const { return acquiredHandle_; }
  bool SessionAlias() const { return sessionAlias_; }
  int32_t RefCount() const { return refCount_; }
  uint8_t TransIsolation() const { return transIsolation_; }
  bool Destroying() const { return destroying_; }
  TqlSessionlist* SessionList() const { return sessionList_; }

  TLoginEvent OnLogin;

 protected:
  void SetSessionListObject(TqlSessionlist* list) { sessionList_ = list; }

 private:
  friend class TqlSession;
  // A session with automatic names takes a database that joins its owner.
  void AdoptSession(TqlSession* session);
  // The session is being freed.
  void ForgetSession(TqlSession* session);
  void OpenEngineDatabase(const std::string& password);

  TList datasets_;
  uint8_t transIsolation_ = 1;
  bool loginPrompt_ = true;
  bool keepConnection_ = true;
  bool temporary_ = false;
  bool sessionAlias_ = false;
  bool streamedConnected_ = false;
  bool aliased_ = false;
  bool isSQLBased_ = false;
  bool acquiredHandle_ = false;
  bool handleShared_ = false;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool destroying_ = false;
  int32_t refCount_ = 0;
  TBaseDatabase* handle_ = nullptr;
  TqlSession* session_ = nullptr;
  TStringList params_;
  std::string sessionName_;
  std::string databaseName_;
  std::string aliasName_;
  TqlSessionlist* sessionList_ = nullptr;
};
