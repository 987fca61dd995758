// TqlDBDataset: a dataset that belongs to a database named by DatabaseName, opened through the
// session named by SessionName. The database is held while any of the dataset's reasons for
// it is set (flag 0 follows the open cursor; the table's definition reads use others), and
// released through the session when the last reason goes.
//
// TqlBatchMove keeps the settings of a batch move between two datasets; moving records is not
// part of this library, so it only holds its published settings and component links.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "classlib/Classes.h"
#include "dataset/components/BseBoundDataset.h"
#include "dataset/components/BseDBIDataset.h"

class TqlDatabase;
class TqlTable;

enum TUpdateMode : uint8_t { upWhereAll = 0, upWhereChanged = 1, upWhereKeyOnly = 2 };

class TqlDBDataset : public TqlDBIDataset, public TqlBoundDataset {
 public:
  // The cursor property that passes the update mode to an SQL cursor.
  static constexpr uint32_t kCurPropUpdateMode = 0x04050000;
  // The reasons for holding the database.
  static constexpr int kFlagCursor = 0;
  static constexpr int kFlagFieldList = 4;
  static constexpr int kFlagIndexList = 5;

  explicit TqlDBDataset(TComponent* owner);
  ~TqlDBDataset() override;
  // Lets go of the database before the base closes what is left.
  void BeforeDestruction() override;

  // --- TqlBoundDataset ---
  std::string SessionName() const override { return sessionName_; }
  void SetSessionName(const std::string& value) override;
  void SetSessionNameField(const std::string& name) override { sessionName_ = name; }
  void Disconnect() override;                            // 133

  // Whether the flag (0 to 15) was set before; the first flag set takes the database, the
  // last one cleared gives it back.
  virtual bool SetDBFlag(int flag, bool value);          // 134

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& value);
  TqlDatabase* Database() const { return database_; }
  uint16_t DBFlags() const { return dbFlags_; }
  TUpdateMode UpdateMode() const { return updateMode_; }
  void SetUpdateMode(TUpdateMode value);

  TBaseDatabase* GetDBHandle() const;
  // The database's session; without a database the one named SessionName, else the default.
  TqlSession* GetDBSession();
  // True for 0; false when a password was given for DBIERR_NOTSUFFTABLERIGHTS (the open
  // needs one; the caller tries again); any other code (and a refused password) raises
  // ETDBEngineError.
  bool CheckOpen(uint16_t code);
  bool IsConstraintsStored() { return Constraints().Count() > 0; }
  TqlSessionlist* SessionList() const { return sessionList_; }

 protected:
  void OpenCursor(bool infoQuery) override;              // 69
  void CloseCursor() override;                           // 21

  // The component class hands over the process's session list (SetSessionList).
  void SetSessionListObject(TqlSessionlist* list) { sessionList_ = list; }

 private:
  TqlDatabase* AcquireDatabase();
  void CheckDBSessionName();

  uint16_t dbFlags_ = 0;
  TUpdateMode updateMode_ = upWhereAll;
  TqlDatabase* database_ = nullptr;
  std::string databaseName_;
  std::string sessionName_;
  TqlSessionlist* sessionList_ = nullptr;
};

enum TBatchMode : uint8_t { batAppend, batUpdate, batAppendUpdate, batDelete, batCopy };

class TqlBatchMove : public TComponent {
 public:
  explicit TqlBatchMove(TComponent* owner);

  virtual TVirtEng* Engine() = 0;                        // 12

  void Notification(TComponent* component, TOperation operation) override;

  TqlTable* Destination() const { return destination_; }
  void SetDestination(TqlTable* value);
  TqlDBIDataset* Source() const { return source_; }
  void SetSource(TqlDBIDataset* value);
  TStringList& Mappings() { return *mappings_; }
  void SetMappings(const TStringList& value) { mappings_->Assign(value); }

  TBatchMode Mode = batAppend;
  bool AbortOnKeyViol = true;
  bool AbortOnProblem = true;
  bool Transliterate = true;
  int32_t RecordCount = 0;
  std::string KeyViolTableName;
  std::string ProblemTableName;
  std::string ChangedTableName;
  int32_t CommitCount = 0;

 private:
  TqlTable* destination_ = nullptr;
  TqlDBIDataset* source_ = nullptr;
  std::unique_ptr<TStringList> mappings_;
};
