/*
 * Opens one database table through the engine facade and keeps its dataset state in step with it.
 * The cursor's open and share modes come from the read-only, exclusive and update-handler state,
 * and each open is retried while CheckOpen asks. A second cursor, cloned from the main handle and
 * switched to an index over the requested key fields, is kept for lookups. Field and index
 * definitions are read from the open handle or, when the table is closed, from the engine's list
 * cursors. The master link's change and disable callbacks set and clear the detail key range.
 * Scope guards close temporary cursors and clear the database flags, also when an exception
 * passes.
 */
#include "dataset/components/BseDBTables.h"

#include <algorithm>
#include <cstring>

#include "classlib/DbTypes.h"
#include "classlib/SysUtils.h"
#include "dataset/components/BseCompUtils.h"
#include "dataset/components/BseEngineErrors.h"
#include "dataset/components/BseMainDatabase.h"
#include "dataset/core/CursorProps.h"
#include "dataset/core/FieldDesc.h"
#include "dataset/core/RecProps.h"

namespace {

#pragma pack(push, 1)
// The part of a validity-check row the table reads.
struct TValCheckHead {
  // Matched by field number against the field descriptors read in InitFieldDefs.
  uint16_t FieldNumber;
  int16_t Required;
  uint8_t Unused[4];
  // A field that has a default is never marked required, even when Required is set.
  int16_t HasDefault;
};
#pragma pack(pop)
// With packing at 1, HasDefault comes after 2 + 2 + 4 bytes, so the memcpy from a raw row finds it
// at byte 8.
static_assert(offsetof(TValCheckHead, HasDefault) == 8);

// A row buffer large enough for any of the engine's list cursors.
constexpr size_t kListRowSize = 1024;

// The field definitions in the order of their field numbers: children follow their parent.
void Flatten(TFieldDefs& defs, std::vector<TFieldDef*>& list) {
  // Depth-first, with each parent pushed before its children, so ReadIndexDescriptor reads a
  // 1-based key field number n at position n - 1.
  for (int i = 0; i < defs.Count(); ++i) {
    TFieldDef* def = defs.Items(i);
    list.push_back(def);
    if (def->HasChildDefs()) Flatten(def->ChildDefs(), list);
  }
}

std::string WithoutDirectory(const std::string& path) {
  // Cuts after the last backslash, slash or colon: "C:\data\cust.mdx" gives "cust.mdx", and a name
  // with none of these comes back whole.
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Closes a facade cursor when the scope ends, also on an exception.
class TCursorGuard {
 public:
  // Holds a reference to the caller's pointer variable, so a cursor assigned after the guard is
  // built is still closed; a null pointer is skipped.
  TCursorGuard(TVirtEng* engine, TBaseTable*& cursor) : engine_(engine), cursor_(cursor) {}
  ~TCursorGuard() {
    if (cursor_) engine_->CloseCursor(cursor_);
  }
  TCursorGuard(const TCursorGuard&) = delete;
  TCursorGuard& operator=(const TCursorGuard&) = delete;

 private:
  TVirtEng* engine_;
  TBaseTable*& cursor_;
};

// Holds a reason for the database for a scope.
class TDBFlagGuard {
 public:
  // The constructor does not set the flag; callers set it with SetDBFlag(flag, true) first, and
  // the destructor always clears it.
  TDBFlagGuard(TqlDBDataset& dataset, int flag) : dataset_(dataset), flag_(flag) {}
  ~TDBFlagGuard() { dataset_.SetDBFlag(flag_, false); }
  TDBFlagGuard(const TDBFlagGuard&) = delete;
  TDBFlagGuard& operator=(const TDBFlagGuard&) = delete;

 private:
  TqlDBDataset& dataset_;
  int flag_;
};

}  // namespace

TqlTable::TqlTable(TComponent* owner)
    : TqlDBDataset(owner),
      indexDefs_(std::make_unique<TIndexDefs>(this)),
      masterLink_(std::make_unique<TMasterDataLink>(this)) {
  // Both callbacks capture this, so they must not outlive the table; the destructor releases the
  // link first.
  masterLink_->OnMasterChange = [this](TMasterDataLink&) { MasterLinkChanged(); };
  masterLink_->OnMasterDisable = [this](TMasterDataLink&) { MasterLinkDisabled(); };
}

TqlTable::~TqlTable() {
  masterLink_.reset();
  indexDefs_.reset();
}

void TqlTable::DataEvent(TDataEvent event, intptr_t info) {
  // A property change, such as a new table name, marks the index definitions stale, so the next
  // Update reads them again.
  if (event == dePropertyChange) indexDefs_->Updated = false;
  TqlDBDataset::DataEvent(event, info);
}

bool TqlTable::GetCanModify() { return TqlDBDataset::GetCanModify() && !readOnly_; }

TDataSource* TqlTable::GetDataSource() { return masterLink_->DataSource(); }

void TqlTable::RequireTableName() {
  if (tableName_.empty()) DatabaseError("Missing TableName property", this);
}

// ---- opening ---------------------------------------------------------------------------------

TqlTable::TIndexArgs TqlTable::ResolveIndexArguments(const std::string& indexText,
                                                     bool fieldsFlag) {
  TIndexArgs args;
  // Empty text leaves both names empty and does not touch the definitions.
  if (indexText.empty()) return args;
  indexDefs_->Update();
  std::string name = indexText;
  // With fieldsFlag the text is a key field list, such as "a;b", which is replaced by the name of
  // the index over those fields.
  if (fieldsFlag) name = indexDefs_->FindIndexForFields(indexText)->Name;
  // Converted into args.Name, bounded by kMaxIndexName; the one-character Tag stays empty.
  AnsiToNativeZ(*Engine(), kNoLocale, name, kMaxIndexName, args.Name);
  return args;
}

void TqlTable::OpenWithPassword(const std::function<uint16_t()>& attempt) {
  // All the work is in the condition: attempt runs again each time CheckOpen returns false.
  while (!CheckOpen(attempt())) {
  }
}

TBaseTable* TqlTable::OpenTableCursor(const char* indexName, const char* tagName) {
  TTableOpenArgs args;
  args.IndexName = indexName;
  args.TagName = tagName;
  args.IndexNumber = DefaultIndex ? 0 : kNoDefaultIndex;
  // Mode 1 is also the mode the loop falls back to when the engine reports a read-only table.
  args.OpenMode = (readOnly_ || NeedsUpdateHandler()) ? 1 : 0;
  args.ShareMode = exclusive_ ? 1 : 0;
  args.TranslateMode = 2;
  TBaseTable* cursor = nullptr;
  for (;;) {
    // Reset on each pass, so a failed attempt's output is never returned.
    cursor = nullptr;
    const uint16_t code = Engine()->OpenTable(GetDBHandle(), tableName_.c_str(), args, cursor);
    // This answer switches to mode 1 and tries again without passing through CheckOpen.
    if (code == DBIERR_TABLEREADONLY) {
      args.OpenMode = 1;
      continue;
    }
    if (CheckOpen(code)) return cursor;
  }
}

TBaseTable* TqlTable::CreateHandle() {
  RequireTableName();
  // Marked stale before resolving, so the lookup by field names sees the definitions as Update
  // reads them now.
  indexDefs_->Updated = false;
  const TIndexArgs index = ResolveIndexArguments(indexText_, fieldsIndex_);
  return OpenTableCursor(index.Name, index.Tag);
}

void TqlTable::DestroyHandle() {
  // The lookup cursor is a clone of the handle, so it is closed before the handle.
  DestroyLookupCursor();
  TqlDBDataset::DestroyHandle();
}

void TqlTable::PrepareCursor() { SyncMasterRange(); }

// ---- lookup cursor -----------------------------------------------------------------------------

TBaseTable* TqlTable::GetLookupCursor(const std::string& keyFields, bool caseInsensitive) {
  // A cache hit returns the stored cursor, which is null when the previous request found no
  // fitting index.
  if (keyFields == lookupKeyFields_ && caseInsensitive == lookupCaseInsensitive_)
    return lookupCursor_;
  DestroyLookupCursor();
  TIndexDef* def = indexDefs_->GetIndexForFields(keyFields, caseInsensitive);
  // Opens a cursor only for an index whose case option matches the request exactly and whose field
  // text fits an index name. Otherwise the cursor stays null, but the key is still stored, so the
  // miss is cached too.
  if (def && ((def->Options & ixCaseInsensitive) != 0) == caseInsensitive &&
      keyFields.size() < kMaxIndexName) {
    TVirtEng* engine = Engine();
    CheckEngineResult(engine, engine->CloneCursor(Handle(), true, false, lookupCursor_));
    const TIndexArgs index = ResolveIndexArguments(def->Name, false);
    CheckEngineResult(engine, engine->SwitchToIndex(lookupCursor_, index.Name, index.Tag, 0, false));
  }
  lookupKeyFields_ = keyFields;
  lookupCaseInsensitive_ = caseInsensitive;
  return lookupCursor_;
}

void TqlTable::DestroyLookupCursor() {
  if (!lookupCursor_) return;
  Engine()->CloseCursor(lookupCursor_);
  lookupCursor_ = nullptr;
  // The case flag is not reset, but with the fields cleared a later non-empty request cannot
  // match.
  lookupKeyFields_.clear();
}

// ---- definitions without opening ---------------------------------------------------------------

void TqlTable::DefChanged(TObject*) { StoreDefs = true; }

void TqlTable::InitFieldDefs() {
  // The definitions mirror the engine's: reading them is no edit to be stored.
  TDefsReading reading(*this);
  if (Handle()) {
    InternalInitFieldDefs();
    return;
  }
  // Set before the guard exists; the guard clears it on every exit from here on.
  SetDBFlag(kFlagFieldList, true);
  TDBFlagGuard flag(*this, kFlagFieldList);
  RequireTableName();
  TVirtEng* engine = Engine();
  TBaseTable* list = nullptr;
  TCursorGuard listGuard(engine, list);
  OpenWithPassword([&] {
    return engine->OpenFieldList(GetDBHandle(), tableName_.c_str(), nullptr, false, list);
  });
  uint32_t count = 0;
  // The record count sizes the descriptor array, and each record is then read in order.
  CheckEngineResult(engine, engine->GetRecordCount(list, count));
  std::vector<TFieldDesc> descriptors(count);
  for (uint32_t i = 0; i < count; ++i)
    CheckEngineResult(engine, engine->GetNextRecord(list, 0, &descriptors[i], nullptr));

  TBits required;
  // Sized so that a bit index equals a field number: 5 descriptors ending at number 7 give max(5,
  // 7) + 1 = 8 bits.
  const int lastNumber = count > 0 ? descriptors.back().FieldNumber : 0;
  required.SetSize(std::max(static_cast<int>(count), lastNumber) + 1);
  TBaseTable* checks = nullptr;
  TCursorGuard checksGuard(engine, checks);
  // The description is optional: if it fails to open, no field is marked required.
  if (engine->OpenTableDescription(GetDBHandle(), tableName_.c_str(), nullptr, checks) == 0) {
    uint8_t row[kListRowSize];
    while (engine->GetNextRecord(checks, 0, row, nullptr) == 0) {
      TValCheckHead head;
      std::memcpy(&head, row, sizeof head);
      if (!head.Required || head.HasDefault) continue;
      // Grows in steps of 100: a size of 8 and field number 9 give 108.
      if (head.FieldNumber > required.Size() - 1) required.SetSize(required.Size() + 100);
      required.SetBits(head.FieldNumber, true);
    }
  }

  TFieldDefs& defs = FieldDefs();
  defs.BeginUpdate();
  try {
    defs.Clear();
    size_t index = 0;
    int fieldId = 1;
    while (index < descriptors.size()) AddFieldDef(descriptors, index, defs, required, fieldId);
  } catch (...) {
    // EndUpdate runs on both the failing and the normal path, so the update count stays balanced.
    defs.EndUpdate();
    throw;
  }
  defs.EndUpdate();
}

void TqlTable::UpdateIndexDefs() {
  TDefsReading reading(*this);
  SetDBFlag(kFlagIndexList, true);
  TDBFlagGuard flag(*this, kFlagIndexList);
  // Field definitions come first, because ReadIndexDescriptor maps key field numbers onto them.
  FieldDefs().Update();
  indexDefs_->Clear();
  // An open handle, or a database that is not SQL-based, is read through cursor properties; a
  // closed SQL table is read from the engine's index list.
  if (Handle() || !Database()->IsSQLBased()) {
    ReadIndexDefsFromCursor();
  } else {
    ReadIndexDefsFromIndexList();
  }
}

void TqlTable::ReadIndexDefsFromCursor() {
  TVirtEng* engine = Engine();
  TBaseTable* temporary = nullptr;
  TCursorGuard guard(engine, temporary);
  TBaseTable* cursor = Handle();
  // The temporary cursor opens without an index name; the guard closes only it, never Handle().
  if (!cursor) cursor = temporary = OpenTableCursor("", "");
  TCursorProps props{};
  engine->GetCursorProps(cursor, props);
  // Without indexes the definitions stay as the caller cleared them.
  if (props.IndexCount == 0) return;
  std::vector<TIndexDesc> descriptors(props.IndexCount);
  engine->GetIndexDescriptions(cursor, descriptors.data(), props.IndexCount);
  // Passing true keeps each index's file name as Source.
  for (const TIndexDesc& descriptor : descriptors) AddIndexDef(ReadIndexDescriptor(descriptor), true);
}

void TqlTable::ReadIndexDefsFromIndexList() {
  TVirtEng* engine = Engine();
  TBaseTable* list = nullptr;
  TCursorGuard guard(engine, list);
  OpenWithPassword([&] { return engine->OpenIndexList(GetDBHandle(), tableName_.c_str(), nullptr, list); });
  indexDefs_->Clear();
  TIndexDesc descriptor;
  while (engine->GetNextRecord(list, 0, &descriptor, nullptr) == 0) {
    // Non-maintained indexes are skipped, so on this path no definition carries ixNonMaintained.
    if (!descriptor.Maintained) continue;
    AddIndexDef(ReadIndexDescriptor(descriptor), false);
  }
}

void TqlTable::AddIndexDef(const TIndexInfo& info, bool withSource) {
  TIndexDef* def = indexDefs_->AddIndexDef();
  def->Name = info.Name;
  def->Fields = info.Fields;
  def->DescFields = info.DescFields;
  def->Options = info.Options;
  // Source is set only on the cursor path, and only when the descriptor named a file.
  if (withSource && !info.Source.empty()) def->Source = info.Source;
}

void TqlTable::AppendListItem(std::string& list, const std::string& item) {
  // An empty list takes the item alone, with no leading separator.
  list = list.empty() ? item : list + ";" + item;
}

TqlTable::TIndexInfo TqlTable::ReadIndexDescriptor(const TIndexDesc& descriptor) {
  TVirtEng& engine = *Engine();
  // The descriptor's texts are copied out so that an unterminated one cannot be overread.
  auto text = [&engine](const char* field, size_t width) {
    // The copy is bounded by the array's size, as passed by the callers.
    const std::string bounded(field, strnlen(field, width));
    return NativeToAnsiStr(engine, kNoLocale, bounded.c_str());
  };
  TIndexInfo info;
  const std::string indexName = text(descriptor.Name, sizeof descriptor.Name);
  const std::string tagName = text(descriptor.TagName, sizeof descriptor.TagName);
  // With a tag, the index name is the file and the tag is the index: "dir/orders.cdx" with tag
  // "BYDATE" gives Source "orders.cdx" and Name "BYDATE".
  if (!tagName.empty()) {
    info.Source = WithoutDirectory(indexName);
    info.Name = WithoutDirectory(tagName);
  } else {
    info.Name = WithoutDirectory(indexName);
  }
  if (descriptor.Primary) info.Options |= ixPrimary;
  if (descriptor.Unique) info.Options |= ixUnique;
  if (descriptor.Descending) info.Options |= ixDescending;
  if (descriptor.CaseInsensitive) info.Options |= ixCaseInsensitive;
  if (!descriptor.Maintained) info.Options |= ixNonMaintained;
  // An expression index keeps the key expression text as Fields, with no field mapping and no
  // DescFields.
  if (descriptor.ExpressionIndex) {
    info.Fields = text(descriptor.KeyExpression, sizeof descriptor.KeyExpression);
    info.Options |= ixExpression;
    return info;
  }
  std::vector<TFieldDef*> flat;
  Flatten(FieldDefs(), flat);
  // Caps the key count at the array size kMaxKeyFields, whatever the descriptor claims.
  const int keys = std::min<int>(descriptor.KeyFieldCount, kMaxKeyFields);
  for (int k = 0; k < keys; ++k) {
    // Field numbers are 1-based, so number 0 wraps here to a huge position; the explicit zero test
    // below also catches it.
    const size_t position = static_cast<size_t>(descriptor.KeyFields[k]) - 1;
    // A key on a field the definitions do not have is an engine fault, not a name to guess.
    if (descriptor.KeyFields[k] == 0 || position >= flat.size())
      DatabaseErrorFmt("Index '%s' names an unknown field", {info.Name}, this);
    AppendListItem(info.Fields, flat[position]->Name);
    if (descriptor.DescendingFields[k]) AppendListItem(info.DescFields, flat[position]->Name);
  }
  // A descending index whose fields are all descending needs no DescFields: Fields "a;b" and
  // DescFields "a;b" leave DescFields empty.
  if (descriptor.Descending && info.DescFields == info.Fields) info.DescFields.clear();
  return info;
}

// ---- index selection -----------------------------------------------------------------------

void TqlTable::SelectIndex(const std::string& text, bool fieldsFlag) {
  // An active table must be in browse mode before its index changes.
  if (Active()) CheckBrowseMode();
  if (text == indexText_ && fieldsFlag == fieldsIndex_) return;
  if (Active()) {
    const TIndexArgs index = ResolveIndexArguments(text, fieldsFlag);
    ChangeIndex(index.Name, index.Tag);
    // The master range is set again after the switch, on the new index.
    SyncMasterRange();
  }
  indexText_ = text;
  fieldsIndex_ = fieldsFlag;
  // Resync runs only after the new text is stored, so the records are fetched in the new order.
  if (Active()) Resync(0);
}

// ---- properties ----------------------------------------------------------------------------

void TqlTable::SetTableName(const std::string& value) {
  // While properties load, the name is taken without the inactive check or a change event.
  if (ComponentState() & csReading) {
    tableName_ = value;
    return;
  }
  if (value == tableName_) return;
  CheckInactive();
  tableName_ = value;
  // The event marks the index definitions stale.
  DataEvent(dePropertyChange, 0);
}

void TqlTable::SetExclusive(bool value) {
  CheckInactive();
  exclusive_ = value;
}

void TqlTable::SetReadOnly(bool value) {
  CheckInactive();
  readOnly_ = value;
}

void TqlTable::SetMasterSource(TDataSource* value) {
  if (IsLinkedTo(value)) DatabaseError("Circular datalinks are not allowed", this);
  masterLink_->SetDataSource(value);
}

// ---- master-detail link ----------------------------------------------------------------------

void TqlTable::SyncMasterRange() {
  // Applied only when the link is active and names at least one field.
  if (masterLink_->Active() && !masterLink_->Fields().empty()) {
    SetLinkRange(masterLink_->Fields());
    ApplyKeyRange();
  }
}

void TqlTable::MasterLinkChanged() {
  CheckBrowseMode();
  SetLinkRange(masterLink_->Fields());
  ApplyMasterRange();
}

void TqlTable::ApplyMasterRange() {
  CheckBrowseMode();
  // Goes to the first record only when ApplyKeyRange reports true.
  if (ApplyKeyRange()) First();
}

void TqlTable::MasterLinkDisabled() { CancelMasterRange(); }

void TqlTable::CancelMasterRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  // Resyncs only when a range was actually cleared.
  if (ClearKeyRange()) Resync(0);
}

void TqlTable::DoOnNewRecord() {
  if (masterLink_->Active()) {
    const std::vector<TField*>& fields = masterLink_->Fields();
    // Master field i fills index key field i, so the master fields pair with the index's key
    // fields in order.
    for (size_t i = 0; i < fields.size(); ++i) AssignIndexField(static_cast<int>(i), *fields[i]);
  }
  TqlDBDataset::DoOnNewRecord();
}

void TqlTable::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                   std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  TDataSource* source = MasterSource();
  // Without a source, its dataset or master field names, both lists stay empty.
  if (!source || !source->DataSet() || MasterFields().empty()) return;
  source->DataSet()->GetFieldList(masterFields, MasterFields());
  UpdateIndexDefs();
  TIndexDef* def = nullptr;
  // Picks the index by name, otherwise by key field names, otherwise the first primary index.
  if (!IndexName().empty()) {
    def = indexDefs_->Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    def = indexDefs_->GetIndexForFields(IndexFieldNames(), false);
  } else {
    for (int i = 0; i < indexDefs_->Count() && !def; ++i)
      if (indexDefs_->Items(i)->Options & ixPrimary) def = indexDefs_->Items(i);
  }
  // With no index found, detailFields stays empty while masterFields may be filled.
  if (def) GetFieldList(detailFields, def->Fields);
}
