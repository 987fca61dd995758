// TqlTable: the dataset component over one table of a database, opened by name with the open
// and share modes of its properties, on an index chosen by name or by key field names. It
// keeps a master-detail link through a master data source, a second cursor for searches on
// other key fields, and reads its field and index definitions from the engine without
// opening the table. Every engine step goes through the facade (Engine).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/DbFields.h"
#include "classlib/DbLinks.h"
#include "dataset/components/BseDBDataset.h"
#include "dataset/core/IndexDesc.h"

class TqlTable;
using TqlBatchMoveClass = TqlBatchMove* (*)(TComponent* owner);

class TqlTable : public TqlDBDataset {
 public:
  static constexpr uint16_t kMaxIndexName = 127;

  explicit TqlTable(TComponent* owner);
  ~TqlTable() override;

  void DataEvent(TDataEvent event, intptr_t info) override;      // 23
  void GetDetailLinkFields(std::vector<TField*>& masterFields,
                           std::vector<TField*>& detailFields) override;  // 113
  TDataSource* GetDataSource() override;                          // 52
  void InitFieldDefs() override;                                  // 63
  void UpdateIndexDefs() override;                                // 83
  void DestroyLookupCursor() override;                            // 130
  TBaseTable* GetLookupCursor(const std::string& keyFields, bool caseInsensitive) override;  // 131
  void PrepareCursor() override;                                  // 132
  virtual TqlBatchMoveClass GetBatchMoveClass() = 0;              // 135

  // A field or index definition was changed by the table's user.
  void DefChanged(TObject* sender) override;                      // 24

  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  std::string IndexName() const { return fieldsIndex_ ? std::string() : indexText_; }
  void SetIndexName(const std::string& value) { SelectIndex(value, false); }
  std::string IndexFieldNames() const { return fieldsIndex_ ? indexText_ : std::string(); }
  void SetIndexFieldNames(const std::string& value) { SelectIndex(value, !value.empty()); }
  TIndexDefs& IndexDefs() { return *indexDefs_; }
  void SetIndexDefs(const TIndexDefs& value) { indexDefs_->Assign(value); }
  const std::string& MasterFields() const { return masterLink_->FieldNames(); }
  void SetMasterFields(const std::string& value) { masterLink_->SetFieldNames(value); }
  TDataSource* MasterSource() { return GetDataSource(); }
  void SetMasterSource(TDataSource* value);
  TMasterDataLink& MasterLink() { return *masterLink_; }
  TBaseTable* LookupCursorHandle() const { return lookupCursor_; }
  bool HasStoredFieldDefs() { return StoreDefs && FieldDefs().Count() > 0; }
  bool HasStoredIndexDefs() { return StoreDefs && indexDefs_->Count() > 0; }

  bool DefaultIndex = true;
  bool StoreDefs = false;

  // "a;b" from the list text and an item.
  static void AppendListItem(std::string& list, const std::string& item);

 protected:
  TBaseTable* CreateHandle() override;                            // 128
  void DestroyHandle() override;                                  // 129
  bool GetCanModify() override;                                   // 51
  void DoOnNewRecord() override;                                  // 43

 private:
  struct TIndexArgs {
    char Name[kMaxIndexName + 1] = {};
    char Tag[1] = {};
  };
  struct TIndexInfo {
    std::string Source, Name, Fields, DescFields;
    TIndexOptions Options = 0;
  };

  TIndexArgs ResolveIndexArguments(const std::string& indexText, bool fieldsFlag);
  TBaseTable* OpenTableCursor(const char* indexName, const char* tagName);
  TIndexInfo ReadIndexDescriptor(const TIndexDesc& descriptor);
  void AddIndexDef(const TIndexInfo& info, bool withSource);
  void ReadIndexDefsFromCursor();
  void ReadIndexDefsFromIndexList();
  void SelectIndex(const std::string& text, bool fieldsFlag);
  void SyncMasterRange();
  void MasterLinkChanged();
  void MasterLinkDisabled();
  void ApplyMasterRange();
  void CancelMasterRange();
  // Repeats an open while CheckOpen asks for another try.
  void OpenWithPassword(const std::function<uint16_t()>& attempt);
  void RequireTableName();

  std::unique_ptr<TIndexDefs> indexDefs_;
  std::unique_ptr<TMasterDataLink> masterLink_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool fieldsIndex_ = false;
  std::string tableName_;
  std::string indexText_;
  TBaseTable* lookupCursor_ = nullptr;
  std::string lookupKeyFields_;
  bool lookupCaseInsensitive_ = false;
};
