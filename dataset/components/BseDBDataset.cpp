/*
 * Ties a dataset's use of a database to a 16-bit set of reasons (dbFlags_), finding the database
 * by name through a session from the session list. SetDBFlag acquires the database when the first
 * reason is set and, when the last one is cleared, removes the dataset from it and has its session
 * close it. OpenCursor and CloseCursor drive reason kFlagCursor around the base cursor. Name
 * setters refuse changes while the dataset is active. SetUpdateMode reaches the engine only for an
 * open, modifiable SQL cursor. TqlBatchMove holds its settings and drops its source or destination
 * when either is removed.
 */
#include "dataset/components/BseDBDataset.h"

#include "classlib/DbTypes.h"
#include "dataset/components/BseDBTables.h"
#include "dataset/components/BseEngineErrors.h"
#include "dataset/components/BseMainDatabase.h"
#include "dataset/components/BseMainSession.h"
#include "dataset/components/BseSessionList.h"

// ---- TqlDBDataset --------------------------------------------------------------------------

TqlDBDataset::TqlDBDataset(TComponent* owner) : TqlDBIDataset(owner) {}

TqlDBDataset::~TqlDBDataset() = default;

void TqlDBDataset::BeforeDestruction() {
  TqlDBIDataset::BeforeDestruction();
  // A definition read interrupted by an exception may still hold the database.
  if (database_) {
    // Clearing all 16 flags runs SetDBFlag's release path exactly once, when the last set flag
    // goes, so the database is handed back whatever reasons were left set.
    for (int flag = 0; flag < 16; ++flag) SetDBFlag(flag, false);
  }
}

void TqlDBDataset::OpenCursor(bool infoQuery) {
  // The flag is set first, so the database is already held when the base opens the cursor.
  SetDBFlag(kFlagCursor, true);
  TqlDBIDataset::OpenCursor(infoQuery);
  // Reapplied after the open because SetUpdateMode only reaches the engine once Handle() exists;
  // before that it just stores the value.
  SetUpdateMode(updateMode_);
}

void TqlDBDataset::CloseCursor() {
  TqlDBIDataset::CloseCursor();
  SetDBFlag(kFlagCursor, false);
}

void TqlDBDataset::Disconnect() { Close(); }

bool TqlDBDataset::SetDBFlag(int flag, bool value) {
  // flag must lie in 0..15; e.g. kFlagIndexList (5) gives bit 0x0020.
  const uint16_t bit = static_cast<uint16_t>(1u << flag);
  const bool wasSet = (dbFlags_ & bit) != 0;
  if (value && !wasSet) {
    // Only the step from no reasons to one acquires the database; e.g. setting flag 4 while flag 0
    // is set only adds its bit.
    if (dbFlags_ == 0) {
      CheckDBSessionName();
      database_ = AcquireDatabase();
      database_->AddDataset(this);
    }
    dbFlags_ |= bit;
  } else if (!value && wasSet) {
    dbFlags_ &= static_cast<uint16_t>(~bit);
    if (dbFlags_ == 0 && database_) {
      TqlDatabase* database = database_;
      // database_ is cleared before RemoveDataset and CloseDatabase, so anything those calls reach
      // already sees the dataset without a database.
      database_ = nullptr;
      database->RemoveDataset(this);
      database->Session()->CloseDatabase(database);
    }
  }
  // Setting a flag that is already set, or clearing one that is clear, changes nothing and only
  // reports the old state.
  return wasSet;
}

TqlDatabase* TqlDBDataset::AcquireDatabase() {
  TqlSession* session = sessionList_->RequireSession(sessionName_);
  return session->OpenDatabaseFor(databaseName_, Owner());
}

void TqlDBDataset::CheckDBSessionName() {
  if (sessionName_.empty() || databaseName_.empty()) return;
  TqlSession* session = sessionList_->LookupSession(sessionName_);
  // Returns when the named session is unknown or already has this dataset's database; only then is
  // the default session asked, and a database found there is told to check its session name.
  if (!session || session->FindDatabaseFor(databaseName_, this)) return;
  TqlSession* defaultSession = DefaultSession();
  if (!defaultSession) return;
  if (TqlDatabase* database = defaultSession->FindDatabaseFor(databaseName_, this)) {
    database->CheckSessionName(true);
  }
}

bool TqlDBDataset::CheckOpen(uint16_t code) {
  if (code == 0) return true;
  // A successful password request returns false so the caller can retry the open; a refused one
  // falls through to the throw.
  if (code == DBIERR_NOTSUFFTABLERIGHTS && GetDBSession()->RequestPassword()) return false;
  throw ETDBEngineError(Engine(), code);
}

TBaseDatabase* TqlDBDataset::GetDBHandle() const {
  return database_ ? database_->Handle() : nullptr;
}

TqlSession* TqlDBDataset::GetDBSession() {
  if (database_) return database_->Session();
  // sessionList_ stays null until SetSessionListObject is called, so the default session is the
  // fallback then.
  TqlSession* session = sessionList_ ? sessionList_->LookupSession(sessionName_) : nullptr;
  return session ? session : DefaultSession();
}

void TqlDBDataset::SetDatabaseName(const std::string& value) {
  // While loading from a stream the name is stored without the inactive and open-database checks
  // or the change event.
  if (ComponentState() & csReading) {
    databaseName_ = value;
    return;
  }
  if (value == databaseName_) return;
  CheckInactive();
  if (database_) DatabaseError("Cannot perform this operation on an open database", this);
  databaseName_ = value;
  DataEvent(dePropertyChange, 0);
}

void TqlDBDataset::SetSessionName(const std::string& value) {
  CheckInactive();
  sessionName_ = value;
  DataEvent(dePropertyChange, 0);
}

void TqlDBDataset::SetUpdateMode(TUpdateMode value) {
  if (Handle() && database_ && database_->IsSQLBased() && GetCanModify()) {
    CheckEngineResult(Engine(), Engine()->SetObjectProp(Handle(), kCurPropUpdateMode, value));
  }
  updateMode_ = value;
}

// ---- TqlBatchMove --------------------------------------------------------------------------

TqlBatchMove::TqlBatchMove(TComponent* owner)
    : TComponent(owner), mappings_(std::make_unique<TStringList>()) {}

void TqlBatchMove::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (destination_ && component == static_cast<TComponent*>(destination_)) destination_ = nullptr;
  if (component == source_) SetSource(nullptr);
}

// The destination is followed too, so that a freed table never stays behind as a dangling
// destination when the two have different owners.
void TqlBatchMove::SetDestination(TqlTable* value) {
  destination_ = value;
  if (value) value->FreeNotification(this);
}

void TqlBatchMove::SetSource(TqlDBIDataset* value) {
  source_ = value;
  if (value) value->FreeNotification(this);
}
