/*
 * Holds the shared behaviour of engine databases: reading optional parameters from descriptor and
 * value buffers, keeping login, mode and transaction state, and finding cursors opened through the
 * database. Index, emptying and index-list operations use a cursor that is already open or open a
 * temporary one by name, which TTempCursor frees when it leaves scope. Set-up has two steps: the
 * constructor only stores the open arguments, and AfterConstruction applies them through virtual
 * calls and then drops them. Most numbered slots here only raise a not-supported error, so drivers
 * supply them by overriding.
 */
#include "dataset/core/BseDatabase.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "binding/BseUtils.h"
#include "dataset/core/BseListTable.h"
#include "dataset/core/BseMemTable.h"
#include "dataset/core/BseSession.h"
#include "dataset/core/BseStmt.h"

namespace {

// A temporary cursor of the database's own operations; it is freed (closed by its destroy
// hook) whatever happens.
using TTempCursor = TObjectPtr<TBaseTable>;

}  // namespace

namespace {

// The bytes of a parameter's field: its length, or to the end of the value buffer for a
// descriptor without one; never past the buffer.
size_t ParamFieldSize(const TFieldDesc& descriptor) {
  // An offset at or past the buffer gives no bytes. Example: offset 1000 with length 0 gives 25
  // bytes, to the buffer's end; offset 1000 with length 40 is also cut to 25.
  if (descriptor.FieldOffset >= kParamValuesMax) return 0;
  const size_t room = kParamValuesMax - descriptor.FieldOffset;
  return descriptor.FieldLength ? std::min<size_t>(descriptor.FieldLength, room) : room;
}

}  // namespace

std::string ParamValueOf(const TFieldDesc& descriptor, const void* values) {
  if (!values) return {};
  const char* at = static_cast<const char*>(values) + descriptor.FieldOffset;
  // The text stops at the first zero or at the field's end, whichever comes first, so a full field
  // with no terminator is still read whole.
  return std::string(at, strnlen(at, ParamFieldSize(descriptor)));
}

void SetParamValue(const TFieldDesc& descriptor, void* values, const std::string& value) {
  if (!values) return;
  char* at = static_cast<char*>(values) + descriptor.FieldOffset;
  const size_t size = ParamFieldSize(descriptor);
  const size_t n = std::min(value.size(), size);
  std::memcpy(at, value.data(), n);
  // A value that fills the field is left without a terminator, and ParamValueOf still reads it
  // back because it is bounded by the field. Example: a field of length 5 given "abcdefg" holds
  // "abcde" and no zero.
  if (n < size) at[n] = '\0';
}

std::string ParamNameOf(const TFieldDesc& descriptor) {
  // The name array may be full with no terminator, so the read is bounded by its size.
  return std::string(descriptor.FieldName,
                     strnlen(descriptor.FieldName, sizeof(descriptor.FieldName)));
}

TBaseDatabase::TBaseDatabase(TBaseSession* session, TQueltCollection* collection,
                             const TDatabaseDesc* descriptor, const TDatabaseOpenArgs& args)
    : TBapiListItem(session, collection), pendingArgs_(args) {
  // Without a descriptor the member keeps its zero-initialised default.
  if (descriptor) descriptor_ = *descriptor;
}

TBaseDatabase::~TBaseDatabase() = default;

void TBaseDatabase::AfterConstruction() {
  TBapiListItem::AfterConstruction();
  // These calls are virtual and reach a derived database's overrides only once construction is
  // complete, which is why they run here and not in the constructor.
  SetParams(pendingArgs_.ParamCount, pendingArgs_.ParamDescs, pendingArgs_.ParamValues);
  cursors_ = MakeObject<TQueltCollection>();
  loggedIn_ = false;
  if (pendingArgs_.Password) SetPassword(pendingArgs_.Password);
  SetModes(pendingArgs_.OpenMode, pendingArgs_.ShareMode);
  // Clearing drops the caller's pointers (password, parameter descriptors and values), so none is
  // kept past set-up.
  pendingArgs_ = {};
}

void TBaseDatabase::BeforeDestruction() {
  // The cursors go first: a cursor's own tear-down may still ask its database.
  cursors_.reset();
  Logout();
  TBapiListItem::BeforeDestruction();
}

// Null when the owner is missing or is not a session.
TBaseSession* TBaseDatabase::Session() const { return dynamic_cast<TBaseSession*>(Owner()); }

void TBaseDatabase::SetPassword(const char* password) {
  StrCopyBounded(password_, sizeof(password_), BoundedText(password, sizeof(password_)));
}

// ---- properties -------------------------------------------------------------------------

void TBaseDatabase::GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) {
  // Only the low 16 bits choose the property, so ids that differ only in their upper half reach
  // the same case.
  switch (id & 0xFFFF) {
    case kPropFixedValue:
      PutProp<uint16_t>(value, maxLength, length, 27);
      return;
    case kPropTypeName: {
      // A missing or zero-length buffer raises an error, since there is nowhere to write the name.
      if (!value || maxLength == 0) RaiseEngineError(DBIERR_INVALIDPARAM);
      const std::string name = TypeName();
      StrCopyBounded(static_cast<char*>(value), maxLength, name);
      // The length counts the terminator but never exceeds the buffer: "STANDARD" gives 9 with
      // maxLength 20, and 4 with maxLength 4.
      length = static_cast<uint16_t>(std::min<size_t>(name.size() + 1, maxLength));
      return;
    }
    default:
      TBapiListItem::GetProp(id, value, maxLength, length);
  }
}

void TBaseDatabase::CheckProp(uint32_t id, intptr_t value) {
  const uint16_t low = id & 0xFFFF;
  // Both known properties reject any nonzero value and accept 0; every other id passes without a
  // check.
  if ((low == kPropFixedValue || low == kPropTypeName) && value != 0)
    RaiseEngineError(DBIERR_NOTSUPPORTED);
}

// ---- the slots ---------------------------------------------------------------------------

std::string TBaseDatabase::TypeName() { return "STANDARD"; }

void TBaseDatabase::SetModes(int32_t openMode, int32_t shareMode) {
  modes_[0] = openMode;
  modes_[1] = shareMode;
}

bool TBaseDatabase::Query7() { return false; }

void TBaseDatabase::SetParam(const char* name, const char* value) {
  // Only the user name is recognised, by a case-insensitive match; other names and a null name are
  // ignored.
  if (name && strcasecmp(name, "USER NAME") == 0)
    StrCopyBounded(userName_, sizeof(userName_), BoundedText(value, sizeof(userName_)));
}

void TBaseDatabase::SetParams(uint16_t count, const TFieldDesc* descriptors,
                              const void* values) {
  // With no descriptors nothing is applied; null values are allowed and give every parameter an
  // empty value.
  if (!descriptors) return;
  for (uint16_t i = 0; i < count; ++i) {
    const std::string name = ParamNameOf(descriptors[i]);
    const std::string value = ParamValueOf(descriptors[i], values);
    SetParam(name.c_str(), value.c_str());
  }
}

void TBaseDatabase::FindCursor(const char* name, TBaseTable*& cursor) {
  cursor = nullptr;
  CheckParam(name);
  if (cursors_ && cursors_->Count() > 0) {
    // One name test for the whole walk: a path is compared with the cursors' paths, a plain
    // name with their table names.
    const bool isPath = IsPathName(name, true);
    for (int i = 0; i < cursors_->Count(); ++i) {
      auto* candidate = dynamic_cast<TBaseTable*>(cursors_->At(i));
      if (!candidate) continue;
      const std::string path = candidate->GetPath();
      const std::string other = isPath ? path : candidate->GetFileName();
      // A cursor must also have a nonempty path, so one without a path never matches, even by
      // table name.
      if (strcasecmp(other.c_str(), name) == 0 && !path.empty()) {
        cursor = candidate;
        return;
      }
    }
  }
  // Reached when nothing matches or there are no cursors; the name goes into the error's context.
  RaiseEngineErrorContext(DBIERR_NOSUCHTABLE, name);
}

void TBaseDatabase::SetDirectory(const char* path) {
  StrCopyBounded(descriptor_.PhysicalName, sizeof(descriptor_.PhysicalName),
                 BoundedText(path, sizeof(descriptor_.PhysicalName)));
}

void TBaseDatabase::GetDirectory(char* buffer, uint16_t size) {
  if (!buffer || size == 0) RaiseEngineError(DBIERR_INVALIDPARAM);
  StrCopyBounded(buffer, size, BoundedText(descriptor_.PhysicalName, sizeof(descriptor_.PhysicalName)));
}

void TBaseDatabase::Nothing13() {}
void TBaseDatabase::Reserved14() { RaiseNotSupported(9023); }

void TBaseDatabase::OpenTableListDefault(bool extended, TBaseTable*& cursor) {
  // The default list has no pattern and no system tables.
  OpenTableList(extended, nullptr, false, cursor);
}

void TBaseDatabase::Reserved19() { RaiseNotSupported(9029); }

TBaseTable* TBaseDatabase::OpenTemporaryCursor(const char* name) {
  TBaseTable* cursor = nullptr;
  // The arguments are all defaults: no table type, index name or tag, index number 0 and every
  // mode 0.
  OpenTable(name, TTableOpenArgs{}, cursor);
  CheckHandle(cursor);
  return cursor;
}

TBaseTable* TBaseDatabase::IndexListOf(TBaseTable* cursor) {
  TCursorProps props = {};
  cursor->GetCursorProps(props);
  const uint16_t count = props.IndexCount;  // a copy: the record is packed
  // A table without indexes raises an error instead of giving an empty index list.
  if (count == 0) RaiseEngineError(DBIERR_NOTINDEXED);
  std::vector<TIndexDesc> descriptors(count);
  cursor->GetIndexDescriptions(descriptors.data(), count);
  // The new list is added to this database's cursor collection, so it is freed with the database
  // if it is not freed before.
  return NewObject<TIndexListTable>(this, count, descriptors.data(), cursors_.get());
}

void TBaseDatabase::OpenIndexList(const char* tableName, const char* /*tableType*/,
                                  TBaseTable*& cursor) {
  cursor = nullptr;
  TBaseTable* open = nullptr;
  // Failing to find an open cursor is not an error here: the engine error is caught and the table
  // is opened temporarily instead.
  try {
    FindCursorByTable(tableName, open);
  } catch (const EQueltEngineError&) {
    open = nullptr;
  }
  // A cursor that is found but closed is treated like a missing one.
  if (open && open->State() != csClosed) {
    cursor = IndexListOf(open);
    return;
  }
  // The temporary cursor is freed when this scope ends, even if building the list throws.
  TTempCursor temporary(OpenTemporaryCursor(tableName));
  TBaseTable* list = IndexListOf(temporary.get());
  temporary->CloseCursor();
  cursor = list;
}

void TBaseDatabase::Reserved21() { RaiseNotSupported(9024); }
void TBaseDatabase::OpenTableDescription(const char*, const char*, TBaseTable*& cursor) {
  cursor = nullptr;
  RaiseNotSupported(9025);
}
void TBaseDatabase::Reserved23() { RaiseNotSupported(9026); }
void TBaseDatabase::Reserved24() { RaiseNotSupported(9027); }
void TBaseDatabase::Reserved25() { RaiseNotSupported(9028); }
void TBaseDatabase::OpenProcedureList(int32_t, int32_t, int32_t, TBaseTable*& cursor) {
  cursor = nullptr;
  RaiseNotSupported(9021);
}
void TBaseDatabase::Reserved27() { RaiseNotSupported(9022); }
void TBaseDatabase::Reserved28() { RaiseNotSupported(9000); }
void TBaseDatabase::Reserved29() { RaiseNotSupported(9001); }

void TBaseDatabase::TableExists(const char* name, bool& found) {
  found = false;
  CheckParam(name);
  TBaseTable* raw = nullptr;
  // The plain list (no pattern, no system tables) is read record by record.
  OpenTableList(false, nullptr, false, raw);
  TTempCursor list(raw);
  CheckHandle(list.get());
  // Every table-list record begins with the table name, null-terminated in its first
  // kTableNameMax + 1 bytes.
  std::vector<uint8_t> row(std::max<size_t>(list->GetRecordBufferSize(), kTableNameMax + 1) + 1);
  try {
    for (;;) {
      // Zeroed for each record so a shorter name cannot keep bytes from the record before it.
      std::fill(row.begin(), row.end(), 0);
      list->GetNextRecord(0, row.data(), nullptr);
      const char* rowName = reinterpret_cast<const char*>(row.data());
      if (strncasecmp(rowName, name, kTableNameMax + 1) == 0) {
        found = true;
        return;
      }
    }
  } catch (const EQueltBoundryError&) {
  }
}

void TBaseDatabase::CountCursors(const char* name, int32_t, uint32_t& count) {
  count = 0;
  CheckParam(name);
  for (int i = 0; cursors_ && i < cursors_->Count(); ++i) {
    auto* cursor = dynamic_cast<TBaseTable*>(cursors_->At(i));
    // The first 31 characters decide, without regard to case; several cursors on one table each
    // count, giving a count above 1.
    if (cursor && strncasecmp(cursor->GetFileName().c_str(), name, 31) == 0) ++count;
  }
  // A name with no open cursor raises an error instead of returning 0.
  if (count == 0) RaiseEngineErrorContext(DBIERR_NOSUCHTABLE, name);
}

void TBaseDatabase::FindCursorByTable(const char* name, TBaseTable*& cursor) {
  CheckParam(name);
  // At most kTableNameMax characters are kept before the cut; example: "ORDERS;2" looks up
  // "ORDERS".
  std::string table(name, strnlen(name, kTableNameMax));
  StrCutAt(table.data(), ';');
  FindCursor(table.c_str(), cursor);
}

void TBaseDatabase::EmptyTable(TBaseTable* cursor, const char* name) {
  // A given cursor is used directly; only without one is the table opened by name for this
  // operation and freed afterwards.
  if (cursor) {
    cursor->EmptyTableExclusive();
    return;
  }
  CheckParam(name);
  TTempCursor temporary(OpenTemporaryCursor(name));
  temporary->EmptyTableExclusive();
}

void TBaseDatabase::Reserved34() { RaiseNotSupported(9005); }
void TBaseDatabase::Reserved35() { RaiseNotSupported(9006); }
void TBaseDatabase::Reserved36() { RaiseNotSupported(9007); }
void TBaseDatabase::Reserved37() { RaiseNotSupported(9008); }

void TBaseDatabase::CreateMemTable(const char* name, uint16_t fieldCount, TMemTable*& table,
                                   TFieldDesc* descriptors) {
  table = nullptr;
  const char* context = name ? name : "";
  // A memory table needs at least one field and its descriptors.
  if (!descriptors || fieldCount == 0) RaiseEngineErrorContext(DBIERR_INVALIDPARAM, context);
  // The table starts with no values (nullptr, 0) and joins the database's cursor collection.
  table = NewObject<TMemTable>(this, nullptr, descriptors, 0, fieldCount, name, cursors_.get());
  // A null result from NewObject is reported as a failed table creation, with the name as context.
  if (!table) RaiseEngineErrorContext(DBIERR_INVALIDTABLECREATE, context);
}

void TBaseDatabase::Reserved39() { RaiseNotSupported(9010); }
void TBaseDatabase::Reserved40() { RaiseNotSupported(9011); }
void TBaseDatabase::RenameTable(const char*, const char*, const char*) {
  RaiseNotSupported(9012);
}
void TBaseDatabase::DropTable(const char*, const char*) { RaiseNotSupported(9013); }

void TBaseDatabase::AddIndex(TBaseTable* cursor, const char* name, bool flag,
                             const TIndexDesc& descriptor) {
  // The same rule as EmptyTable: use the given cursor, or else open one by name just for this
  // call.
  if (cursor) {
    cursor->AddIndex(descriptor, flag);
    return;
  }
  TTempCursor temporary(OpenTemporaryCursor(name));
  temporary->AddIndex(descriptor, flag);
}

void TBaseDatabase::DeleteIndex(TBaseTable* cursor, const char* name, uint16_t indexNumber,
                                const char* indexName, const char* tagName) {
  // As with AddIndex, a temporary cursor is opened only when none is given.
  if (cursor) {
    cursor->DropIndex(indexName, tagName, indexNumber);
    return;
  }
  TTempCursor temporary(OpenTemporaryCursor(name));
  temporary->DropIndex(indexName, tagName, indexNumber);
}

void TBaseDatabase::BeginTransaction(int32_t, void*& transaction) {
  transaction = nullptr;
  RaiseNotSupported(9002);
}
void TBaseDatabase::EndTransaction(void*, int32_t) { RaiseNotSupported(9003); }

void TBaseDatabase::GetTransactionInfo(void*, void* record) {
  CheckParam(record);
  auto* out = static_cast<uint8_t*>(record);
  // All ten bytes are zeroed, then the first eight hold the two 32-bit states; the last two stay
  // zero.
  std::memset(out, 0, 10);
  std::memcpy(out, &transactionState_, 4);
  std::memcpy(out + 4, &secondState_, 4);
}

void TBaseDatabase::Reserved48() { RaiseNotSupported(9004); }

void TBaseDatabase::Login() {
  // Cleared before the error is raised, so a failed login never leaves the database marked as
  // logged in.
  loggedIn_ = false;
  RaiseNotSupported(9014);
}

void TBaseDatabase::Logout() { loggedIn_ = false; }

void TBaseDatabase::Reserved51() { RaiseNotSupported(9015); }
void TBaseDatabase::Reserved52() { RaiseNotSupported(9016); }

void TBaseDatabase::RunText(const char* text) {
  TSqlStmt* statement = nullptr;
  TextStatement(text, statement);
  // Owned at once so the statement is freed even if Execute throws.
  TObjectPtr<TSqlStmt> owned(statement);
  owned->Execute(nullptr);
}

void TBaseDatabase::NewStatement(TSqlStmt*& statement) {
  statement = nullptr;
  RaiseNotSupported(9017);
}

void TBaseDatabase::TextStatement(const char* text, TSqlStmt*& statement) {
  statement = nullptr;
  StatementOfKind(2, text, statement, 0);
}

void TBaseDatabase::StatementOfKind(int32_t, const char*, TSqlStmt*&, int16_t) {
  RaiseNotSupported(9018);
}
void TBaseDatabase::Reserved57() { RaiseNotSupported(9019); }
void TBaseDatabase::ProcedureStatement(const char*, TSqlStmt*& statement) {
  statement = nullptr;
  RaiseNotSupported(9020);
}
// Unlike the other reserved slots, this one raises DBIERR_NA instead of a numbered not-supported
// error.
void TBaseDatabase::Reserved59() { RaiseEngineError(DBIERR_NA); }
// Does nothing, so a call through this slot simply returns.
void TBaseDatabase::Nothing60() {}
