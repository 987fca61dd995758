/*
 * Reads and writes the rows of an executed SQL statement through its engine cursor.
 * TBtrSqlBaseTable describes the columns lazily with XQLDescribe and lays each row out as a 2-byte
 * prefix, the columns in order, then a 4-byte suffix. It moves with XQLFetch, uses engine
 * positions from xFetch as bookmarks, and changes rows with xInsert, xUpdate and xRemove.
 * TBtrSqlAggTable replaces positions with row numbers it counts itself, and TBtrSqlProcTable
 * returns the trimmed name at the start of each row of the dictionary's PROC.DDF.
 * TSSQLDatabaseTable builds an in-memory list of registry aliases and engine databases when it is
 * created and hands the entries out in order.
 */
#include "dataset/sql/SqlTable.h"

#include <algorithm>
#include <cstring>

#include "binding/BseUtils.h"
#include "classlib/SysUtils.h"
#include "dataset/btrieve/BtrConv.h"
#include "dataset/sql/SqlErrs.h"
#include "dataset/sql/SqlIntrf.h"

namespace {

// Fetch options of the engine.
enum : uint16_t {
  // kFetchGoTo and kFetchLock are flags added to a move option, as in kFetchGoTo + kFetchLock.
  kFetchCurrent = 0, kFetchFirst = 1, kFetchNext = 2, kFetchPrior = 3, kFetchLast = 4,
  kFetchReadPosition = 5, kFetchGoTo = 256, kFetchLock = 1024,
};

// The prefix is a 16-bit length at the start of each row, which InsertRecord fills when it is 0;
// the suffix bytes count only toward the row size.
constexpr uint16_t kRowPrefix = 2;
constexpr uint16_t kRowSuffix = 4;
constexpr uint16_t kNameBufferSize = 256;
constexpr uint16_t kDictNameSize = 20;
constexpr const char kAllFields[] = "*.*";
constexpr const char kDictionaryOwner[] = "..VX....";

bool IsNoSuchColumn(const EQueltEngineError& e) {
  // Only the SQL engine's status 804 counts as "no such column"; any other engine error, including
  // 804 from another engine, is not matched.
  return dynamic_cast<const EScalableSQLEngineError*>(&e) && e.NativeCode() == kSqlNoSuchColumn;
}

// A zero-terminated copy of at most `size` - 1 bytes of text into a fixed field.
void PutText(char* field, size_t size, std::string_view text) {
  std::memset(field, 0, size);
  // size must be at least 1; for example size 5 and text "ABCDEFG" give "ABCD" followed by the
  // terminator.
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// ---- TBtrSqlBaseTable --------------------------------------------------------------------

TBtrSqlBaseTable::TBtrSqlBaseTable(TBapiListItem* statement, const void* clientId,
                                   uint16_t cursorId, TQueltCollection* collection)
    : TBtrBaseTable(statement, clientId, 0, 0, nullptr, nullptr, collection),
      cursorId_(cursorId) {}

void TBtrSqlBaseTable::GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) {
  length = 0;
  switch (id) {
    // Property 0 is the cursor option byte and property 1 the engine cursor id; every other id
    // goes to the base table.
    case 0: PutProp<uint8_t>(value, maxLength, length, cursorOption_); return;
    case 1: PutProp<uint16_t>(value, maxLength, length, cursorId_); return;
    default: TBtrBaseTable::GetProp(id, value, maxLength, length);
  }
}

void TBtrSqlBaseTable::SetProp(uint32_t id, intptr_t value) {
  if (id == 0) {
    cursorOption_ = static_cast<uint8_t>(value);
    return;
  }
  TBtrBaseTable::SetProp(id, value);
}

void TBtrSqlBaseTable::CheckProp(uint32_t id, intptr_t value) {
  if (id == 1) {
    // Property 1 only accepts 0; any other value is refused as not supported.
    if (value != 0) RaiseEngineError(DBIERR_NOTSUPPORTED);
    return;
  }
  TBtrBaseTable::CheckProp(id, value);
}

uint16_t TBtrSqlBaseTable::GetBookmarkSize() { return kBookmarkSize; }

void TBtrSqlBaseTable::FetchRow(uint16_t option) {
  void* record = GetRecordBuffer();
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  uint16_t length = RowSize();
  int32_t rows = 1;
  int16_t status = sqlapi::XQLFetch(cursorId_, option, &length, record, &rows);
  // -109 with at least one row read counts as success, while -109 with no rows is raised.
  if (status == kSqlFewerRows && rows >= 1) status = 0;
  SqlCheck(status);
}

void TBtrSqlBaseTable::EngineFirst() { FetchRow(kFetchFirst); }
void TBtrSqlBaseTable::EngineLast() { FetchRow(kFetchLast); }
void TBtrSqlBaseTable::EngineNext() { FetchRow(kFetchNext); }

void TBtrSqlBaseTable::EnginePrior() {
  try {
    FetchRow(kFetchPrior);
  } catch (const EQueltBoundryError&) {
    RaiseBOF();
  } catch (const EScalableSQLEngineError& e) {
    // -109 while reading backward means there is no prior row, so it becomes beginning-of-file;
    // any other SQL error is rethrown as it is.
    if (e.NativeCode() == kSqlFewerRows) RaiseBOF();
    throw;
  }
}

void TBtrSqlBaseTable::WriteField(TFieldCacheItem* item, void* record, const void* source) {
  // The trailing memo is written as a blob only when it is the last column; the source's first
  // byte is the text length, so at most 255 bytes go in, at offset 0.
  if (memoAtEnd_ && source && item && item->FieldSubType() == fldstMEMO &&
      item->FieldNumber() == ColumnCount()) {
    const auto* text = static_cast<const uint8_t*>(source);
    PutBlob(record, item->FieldNumber(), 0, text[0], text + 1);
    return;
  }
  TBtrBaseTable::WriteField(item, record, source);
}

void TBtrSqlBaseTable::OpenCursor() {
  TBtrBaseTable::OpenCursor();
  // The flag is read and cleared before the run, so only the first open after Execute skips it,
  // and every later reopen runs the statement again.
  const bool executed = executed_;
  executed_ = false;
  if (!executed) SqlCheck(sqlapi::XQLExec(cursorId_));
}

const TBtrSqlBaseTable::Column& TBtrSqlBaseTable::DescribeColumn(uint16_t number) {
  if (number < 1) RaiseEngineError(DBIERR_INVALIDPARAM);
  // Columns are described one at a time and appended in order: asking for column 5 when 2 are
  // known describes columns 3, 4 and 5, and a failure keeps those already described.
  while (columns_.size() < number) {
    Column c{};
    uint16_t width = 0;
    // nameLength goes in as the buffer size and comes back as the name length; the extra byte
    // keeps the buffer terminated.
    uint16_t nameLength = kNameBufferSize;
    char name[kNameBufferSize + 1] = {};
    SqlCheck(sqlapi::XQLDescribe(cursorId_, static_cast<uint16_t>(columns_.size() + 1), &c.Type,
                                 &c.Length, &c.Decimals, &width, &nameLength, name));
    // A column with neither a length nor a name counts as invalid.
    if (c.Length + nameLength == 0) RaiseEngineError(DBIERR_INVALIDPARAM);
    // The length is capped at the buffer size, and the name is then cut at its first terminator.
    c.Name.assign(name, std::min<size_t>(nameLength, kNameBufferSize));
    c.Name.resize(strnlen(c.Name.c_str(), c.Name.size()));
    columns_.push_back(std::move(c));
  }
  // The reference is into columns_ and is invalidated by the next push_back, which is why
  // GetFieldDescription copies the column.
  return columns_[number - 1];
}

void TBtrSqlBaseTable::Describe() {
  if (described_) return;
  try {
    // The loop has no exit of its own: only an error ends it, and only the "no such column" error
    // is swallowed.
    for (uint16_t n = static_cast<uint16_t>(columns_.size() + 1);; ++n) DescribeColumn(n);
  } catch (const EQueltEngineError& e) {
    if (!IsNoSuchColumn(e)) throw;
  }
  // Example: two columns of 4 and 10 bytes give 2 + 4 + 4 + 10 = 20 bytes per row.
  uint32_t size = kRowPrefix + kRowSuffix;
  for (const Column& c : columns_) size += c.Length;
  if (size > UINT16_MAX) RaiseEngineError(DBIERR_INVALIDRECSTRUCT);
  rowSize_ = static_cast<uint16_t>(size);
  described_ = true;
}

uint16_t TBtrSqlBaseTable::RowSize() {
  Describe();
  return rowSize_;
}

uint16_t TBtrSqlBaseTable::ColumnCount() {
  Describe();
  return static_cast<uint16_t>(columns_.size());
}

void TBtrSqlBaseTable::GetFieldDescription(uint16_t number, uint16_t, TFieldDesc& descriptor,
                                           uint16_t& localType, uint16_t& localSize) {
  const Column c = DescribeColumn(number);
  uint32_t offset = kRowPrefix;
  // The offset is the prefix plus the lengths of the columns before this one: with columns of 4
  // and 10 bytes, column 3 starts at 2 + 4 + 10 = 16.
  for (uint16_t i = 1; i < number; ++i) offset += columns_[i - 1].Length;
  uint16_t type = c.Type;
  uint16_t length = c.Length;
  // For example, "count(*)" with type 0 and length 0 becomes a 4-byte integer; SUM or AVG becomes
  // an 8-byte float only with no decimals, and any other case stays 0 and 0.
  if (length == 0 && type == 0) {  // a computed column the engine could not type
    const std::string upper = UpperCase(c.Name);
    if (upper.find("COUNT(") != std::string::npos) {
      type = btInteger;
      length = 4;
    } else if ((upper.find("SUM(") != std::string::npos ||
                upper.find("AVG(") != std::string::npos) && c.Decimals == 0) {
      type = btFloat;
      length = 8;
    }
  }
  localType = type;
  localSize = length;
  TFieldDDFRow row{};
  // The dictionary row takes 20 bytes, with '^' replaced by '_' and blanks added to the end; the
  // descriptor's name is then overwritten with the full column name, cut to its field.
  std::string name = c.Name.substr(0, kDictNameSize);
  std::replace(name.begin(), name.end(), '^', '_');
  name.resize(kDictNameSize, ' ');
  std::memcpy(row.Name, name.data(), kDictNameSize);
  row.DataType = static_cast<uint8_t>(type);
  row.Offset = static_cast<uint16_t>(offset);
  row.Size = length;
  row.Decimals = static_cast<uint8_t>(c.Decimals);
  FieldDescFromDictRow(row, number, descriptor);
  PutText(descriptor.FieldName, sizeof descriptor.FieldName, c.Name);
  // Set on every call, so it reflects the column described most recently.
  memoAtEnd_ = descriptor.FieldSubType == fldstMEMO;
}

void TBtrSqlBaseTable::GetCursorProps(TCursorProps& props) {
  const uint16_t columns = ColumnCount();
  // Each cache item is asked for in column order, 1 up to the last column, before the base reads
  // the properties.
  for (uint16_t n = 1; n <= columns; ++n) FieldCache().Item(n);
  SetPhysicalRecordSize(RowSize());
  TBtrBaseTable::GetCursorProps(props);
  // The records hold exactly the described columns: the dataset reads that many
  // descriptors, and the field cache has no item past them.
  props.FieldCount = columns;
  props.RecordSize = RowSize();
  props.RecordBufferSize = RowSize();
}

// ---- positions --------------------------------------------------------------------------

void TBtrSqlBaseTable::GetBookmark(void* bookmark) {
  if (!bookmark) RaiseEngineError(DBIERR_INVALIDPARAM);
  // The whole bookmark is zeroed first, so any bytes the engine leaves unwritten are 0; a row
  // count of 0 means there is no current row.
  std::memset(bookmark, 0, GetBookmarkSize());
  uint16_t length = GetBookmarkSize();
  int32_t rows = 1;
  int32_t value = 0;
  SqlCheck(sqlapi::xFetch(cursorId_, &length, kFetchReadPosition, &rows, &value, bookmark));
  if (rows == 0) RaiseEngineError(DBIERR_NOCURRREC);
}

void TBtrSqlBaseTable::CopyBookmark(const void* bookmark, void* into, size_t capacity) {
  if (!bookmark || !into) RaiseEngineError(DBIERR_INVALIDPARAM);
  // A bookmark starts with the 16-bit length of the rest: a stored 6 means 8 bytes are copied,
  // which must fit both the capacity and kBookmarkSize.
  const size_t length = Load<uint16_t>(bookmark) + size_t{2};
  if (length > std::min<size_t>(capacity, kBookmarkSize)) RaiseEngineError(DBIERR_INVALIDPARAM);
  std::memcpy(into, bookmark, length);
}

void TBtrSqlBaseTable::SetToBookmark(const void* bookmark) {
  // The engine answers a position with the row itself, so the buffer holds a row.
  const size_t size =
      std::min<size_t>(UINT16_MAX, 3 * std::max<size_t>(RowSize(), GetBookmarkSize()));
  if (positionScratch_.size() < size) positionScratch_.resize(size);
  CopyBookmark(bookmark, positionScratch_.data(), size);
  uint16_t length = static_cast<uint16_t>(size);
  int32_t rows = 1;
  int32_t value = -1;
  SqlCheck(sqlapi::xFetch(cursorId_, &length, kFetchGoTo, &rows, &value, positionScratch_.data()));
  if (rows == 0) RaiseEngineError(DBIERR_NOCURRREC);
  SetState(csOnRecord);
}

void TBtrSqlBaseTable::SetToBookmarkLocked(const void* bookmark, void* record, int32_t lock) {
  CopyBookmark(bookmark, record, RowSize());
  uint16_t length = RowSize();
  int32_t rows = 1;
  int32_t value = -1;
  // Only a lock value of 1 adds the lock flag; any other value reads without a lock.
  const uint16_t option = lock == 1 ? kFetchGoTo + kFetchLock : kFetchGoTo;
  SqlCheck(sqlapi::xFetch(cursorId_, &length, option, &rows, &value, record));
  if (rows == 0) RaiseEngineError(DBIERR_NOCURRREC);
  SetRecordBuffer(record);
  SetState(csOnRecord);
}

// ---- writes -------------------------------------------------------------------------------

void TBtrSqlBaseTable::InsertRecord(int32_t, void* record) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  // A prefix of 0 means the caller set no length; the row size is used, or the offset of a
  // trailing memo column so the length covers only the fixed part: a 20-byte row with the memo at
  // 16 stores 16.
  if (Load<uint16_t>(record) == 0) {
    uint16_t prefix = RowSize();
    if (memoAtEnd_ && ColumnCount() > 0)
      prefix = FieldCache().Item(ColumnCount())->Desc().FieldOffset;
    Store<uint16_t>(record, prefix);
  }
  uint16_t fields = 1;
  int32_t rows = 1;
  SqlCheck(sqlapi::xInsert(cursorId_, &fields, kAllFields, &rows, record));
  SetRecordBuffer(record);
  // The row is read back into the record, so the record holds the values the engine stored.
  FetchRow(kFetchCurrent);
}

void TBtrSqlBaseTable::ModifyRecord(void* record, bool) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  uint16_t fields = 1;
  int32_t rows = 1;
  SqlCheck(sqlapi::xUpdate(cursorId_, &fields, kAllFields, &rows, record));
  SetRecordBuffer(record);
  FetchRow(kFetchCurrent);
}

void TBtrSqlBaseTable::DeleteRecord(void*) {
  uint16_t fields = 1;
  int32_t rows = 1;
  SqlCheck(sqlapi::xRemove(cursorId_, &fields, kAllFields, &rows));
  // After the remove there is no current row.
  SetState(csBetween);
}

void TBtrSqlBaseTable::ReadBlock(uint32_t& count, void* buffer) {
  if (!buffer) RaiseEngineError(DBIERR_INVALIDPARAM);
  // The engine's buffer length is 16 bits: a larger block is read in part, and the count
  // says how much.
  const uint32_t fit = UINT16_MAX / RowSize();
  const uint32_t wanted = std::min(count, fit);
  uint16_t length = static_cast<uint16_t>(wanted * RowSize());
  int32_t rows = static_cast<int32_t>(wanted);
  int16_t status = sqlapi::XQLFetch(cursorId_, kFetchNext, &length, buffer, &rows);
  count = rows > 0 ? static_cast<uint32_t>(rows) : 0;
  if (status == kSqlFewerRows && rows >= 1) status = 0;
  SqlCheck(status);
}

void TBtrSqlBaseTable::WriteBlock(uint32_t& count, void* buffer) {
  if (!buffer) RaiseEngineError(DBIERR_INVALIDPARAM);
  uint16_t fields = 1;
  int32_t rows = static_cast<int32_t>(count);
  SqlCheck(sqlapi::xInsert(cursorId_, &fields, kAllFields, &rows, buffer));
  // The engine's row count is passed back as the number written.
  count = static_cast<uint32_t>(rows);
}

// ---- TBtrSqlAggTable ----------------------------------------------------------------------

uint16_t TBtrSqlAggTable::GetBookmarkSize() { return 4; }

void TBtrSqlAggTable::OpenCursor() {
  TBtrSqlBaseTable::OpenCursor();
  // The counts are reset on each open, because the statement may run again and give different
  // rows.
  rowNumber_ = 0;
  lastRow_ = 0;
}

void TBtrSqlAggTable::EngineFirst() {
  TBtrSqlBaseTable::EngineFirst();
  // Rows are numbered from 1; 0 means no row has been read since the open.
  rowNumber_ = 1;
}

void TBtrSqlAggTable::EngineLast() {
  TBtrSqlBaseTable::EngineLast();
  // lastRow_ of 0 means not yet counted; rows starts at 1 for the last row itself, so 3 rows give
  // two successful backward reads and then the boundary, which is 3, and the cursor is then moved
  // back to the last row.
  if (lastRow_ == 0) {
    // The result has no positions of its own: its rows are counted once, from the last
    // back to the first, so that the last row gets its real number.
    int32_t rows = 1;
    try {
      for (;;) {
        TBtrSqlBaseTable::EnginePrior();
        ++rows;
      }
    } catch (const EQueltBoundryError&) {
    }
    lastRow_ = rows;
    TBtrSqlBaseTable::EngineLast();
  }
  rowNumber_ = lastRow_;
}

void TBtrSqlAggTable::EngineNext() {
  try {
    TBtrSqlBaseTable::EngineNext();
  } catch (const EQueltEOFError&) {
    // Reaching the end from row n records n as the last row; from 0 nothing is learned.
    if (rowNumber_ > 0) lastRow_ = rowNumber_;
    throw;
  }
  ++rowNumber_;
}

void TBtrSqlAggTable::EnginePrior() {
  TBtrSqlBaseTable::EnginePrior();
  // A failed backward read throws first, so the number changes only after a successful move.
  --rowNumber_;
}

void TBtrSqlAggTable::GetBookmark(void* bookmark) {
  if (!bookmark) RaiseEngineError(DBIERR_INVALIDPARAM);
  // The bookmark is just the 4-byte row number.
  Store<int32_t>(bookmark, rowNumber_);
}

void TBtrSqlAggTable::SetToBookmark(const void* bookmark) {
  if (!bookmark) RaiseEngineError(DBIERR_INVALIDPARAM);
  const int32_t target = Load<int32_t>(bookmark);
  if (rowScratch_.size() < RowSize()) rowScratch_.resize(RowSize());
  // The walk reads into the cursor's own buffer; the caller's record buffer is given back
  // whatever happens, so that nothing later writes through the scratch row.
  void* const record = GetRecordBuffer();
  // Rows are then read one at a time until rowNumber_ equals the target, so the cost grows with
  // the target's row number.
  SetState(csOpened);
  try {
    do {
      TBaseTable::GetNextRecord(0, rowScratch_.data(), nullptr);
    } while (rowNumber_ != target);
  } catch (...) {
    SetRecordBuffer(record);
    throw;
  }
  SetRecordBuffer(record);
  SetState(csOnRecord);
}

void TBtrSqlAggTable::SetToBookmarkLocked(const void* bookmark, void* record, int32_t lock) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  SetToBookmark(bookmark);
  // The row is read again into the caller's record, locked when asked.
  SetRecordBuffer(record);
  // A lock value of 1 uses the lock option alone, without a move; any other value re-reads the
  // current row.
  FetchRow(lock == 1 ? kFetchLock : kFetchCurrent);
  SetState(csOnRecord);
}

// ---- TBtrSqlProcTable ---------------------------------------------------------------------

namespace {

std::string DictionaryFile(const std::string& directory, const char* file) {
  std::string path = directory;
  // A separator is added only when it is missing, and an empty directory yields the bare file
  // name.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + file;
}

}  // namespace

TBtrSqlProcTable::TBtrSqlProcTable(TBapiListItem* database, const void* clientId,
                                   int32_t value1, int32_t value2, int32_t value3,
                                   const std::string& dictionaryDirectory,
                                   TQueltCollection* collection)
    : TBtrTable(database, clientId, 0, 1, nullptr, nullptr, collection),
      values_{value1, value2, value3},
      fileName_(DictionaryFile(dictionaryDirectory, "PROC.DDF") + ";OWNER:" + kDictionaryOwner) {
  // The path is the plain file, while the file name carries the ";OWNER:" suffix and is set after
  // construction.
  SetPath(DictionaryFile(dictionaryDirectory, "PROC.DDF"));
}

void TBtrSqlProcTable::AfterConstruction() {
  TBtrTable::AfterConstruction();
  // Runs after the base AfterConstruction, so the owner-qualified name is the last one set.
  SetFileName(fileName_.c_str());
}

void TBtrSqlProcTable::OpenCursor() {
  TBtrTable::OpenCursor();
  // A dictionary may keep longer rows than the cursor reads: their start is the row.
  Btr().SetAcceptShort(true);
  // The buffer and the data length are both the short row size, so each read takes only the start
  // of a row.
  Btr().SetBufferSize(kProcRowSize);
  Btr().SetDataLength(kProcRowSize);
}

void TBtrSqlProcTable::GetRecord(int32_t, void* record, TRecProps*) {
  if (State() == csClosed) RaiseEOF();
  // Bytes the read leaves untouched stay blanks, which the trim below removes.
  row_.assign(kProcRowSize, ' ');
  TBaseTable::GetNextRecord(0, row_.data(), nullptr);
  // With no record, the row is still read and the cursor moves on.
  if (!record) return;
  std::memset(record, 0, kProcEntrySize);
  const char* name = reinterpret_cast<const char*>(row_.data());
  // The name is taken from the start of the row, up to kProcNameSize bytes, trimmed, and at most
  // kProcNameMax bytes are copied into the zeroed entry.
  const std::string trimmed = Trim(std::string_view(name, strnlen(name, kProcNameSize)));
  std::memcpy(record, trimmed.data(), std::min<size_t>(trimmed.size(), kProcNameMax));
}

// ---- TSSQLDatabaseTable -------------------------------------------------------------------

TSSQLDatabaseTable::TSSQLDatabaseTable(TBapiListItem* session, const TRegistryRoot* registryRoot,
                                       TQueltCollection* aliasCollection,
                                       TQueltCollection* collection)
    : TBaseTable(session, 0, 1, nullptr, nullptr, collection),
      entries_(new TQueltCollection()),
      registryRoot_(registryRoot),
      aliasCollection_(aliasCollection) {}

// Each record handed out is a whole TDatabaseDesc.
uint16_t TSSQLDatabaseTable::GetPhysicalRecordSize() { return sizeof(TDatabaseDesc); }

void TSSQLDatabaseTable::CreateHook() {
  // The order fixes the list: registry aliases first, then local engine databases, then remote
  // ones, read from position 0.
  AddRegistryAliases();
  AddSqlDatabases(false);
  AddSqlDatabases(true);
  position_ = 0;
}

void TSSQLDatabaseTable::AddRegistryAliases() {
  TObjectPtr<TRegDBListTable> aliases =
      MakeObject<TRegDBListTable>(this, registryRoot_, "BTRIEVE", aliasCollection_, nullptr);
  aliases->OpenCursor();
  TDatabaseDesc desc;
  for (;;) {
    std::memset(&desc, 0, sizeof desc);
    try {
      // The descriptor is zeroed before each read; end-of-file ends the list, and any other error
      // leaves CreateHook.
      aliases->GetNextRecord(0, &desc, nullptr);
    } catch (const EQueltEOFError&) {
      break;
    }
    entries_->Insert(new TDBListObject(desc));
  }
}

void TSSQLDatabaseTable::AddSqlDatabases(bool remote) {
  uint16_t count = 0;
  const int16_t status = remote ? sqlapi::SQLGetCountRemoteDatabaseNames(&count)
                                : sqlapi::SQLGetCountDatabaseNames(&count);
  // A failing count, including 200 when the name module is not loaded, adds nothing for that kind.
  if (status != 0) return;
  // Each name is read into 20 bytes and cut at 19, trimmed and prefixed with '@', so " DEMO "
  // becomes "@DEMO"; a failing read stops the list and keeps the entries added so far.
  char buffer[20];
  for (uint16_t i = 0; i < count; ++i) {
    std::memset(buffer, 0, sizeof buffer);
    uint16_t length = sizeof buffer;
    const int16_t st = remote ? sqlapi::SQLGetRemoteDatabaseNames(&length, buffer)
                              : sqlapi::SQLGetDatabaseNames(&length, buffer);
    if (st != 0) return;
    std::string name = "@";
    name += Trim(std::string_view(buffer, strnlen(buffer, 19)));
    TDatabaseDesc desc{};
    PutText(desc.Name, sizeof desc.Name, name);
    PutText(desc.PhysicalName, sizeof desc.PhysicalName, name);
    // Name and physical name are both the '@' name, the description tells local from remote, and
    // the type is always "BTRIEVE".
    PutText(desc.Description, sizeof desc.Description, remote ? "REMOTE" : "LOCAL");
    PutText(desc.DbType, sizeof desc.DbType, "BTRIEVE");
    entries_->Insert(new TDBListObject(desc));
  }
}

void TSSQLDatabaseTable::GetNextRecord(int32_t, void* record, TRecProps*) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  auto* entry = static_cast<TDBListObject*>(entries_->At(position_));
  // A null entry at the current position ends the list with end-of-file.
  if (!entry) RaiseEOF();
  std::memcpy(record, &entry->Desc, sizeof entry->Desc);
  // The position advances only after the entry has been copied.
  ++position_;
}
