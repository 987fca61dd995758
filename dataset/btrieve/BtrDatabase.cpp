/*
 * Opens tables and field lists of a Btrieve database by resolving names through its dictionary
 * files (FILE.DDF, FIELD.DDF, INDEX.DDF, FIELDEXT.DDF). OpenTable builds a guarded cursor, takes
 * its fields from a resource or from the dictionary, resolves its row and path with ResolveTable,
 * opens it, fills its field cache and switches to the index asked for. DropTable and RenameTable
 * edit the dictionary files directly, opened raw through OpenRaw, inside InDictionaryTransaction,
 * which joins a transaction the caller already has. The table and field list cursors walk FILE.DDF
 * and FIELD.DDF rows, and the field list swaps in types found in FIELDEXT.DDF.
 */
#include "dataset/btrieve/BtrDatabase.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "binding/BseErrs.h"
#include "binding/BseUtils.h"
#include "binding/BtrErrs.h"
#include "formats/Unaligned.h"
#include "dataset/btrieve/BtrRes.h"

namespace {

using unaligned::Load;

constexpr size_t kLocationUsed = 63;  // the location's last byte is never part of the path
constexpr size_t kTableNameField = 261;
constexpr size_t kExtensionRecordSize = 34;  // in the 52-byte extension of a table descriptor
// Engine status codes, compared against the status carried by a raised Btrieve error.
constexpr int16_t kStatusFileNotFound = 12;
constexpr int16_t kStatusTransactionActive = 37;
// Where each dictionary file keeps the file id of its rows.
constexpr size_t kFieldRowFileId = 2;
constexpr size_t kIndexRowFileId = 0;
constexpr size_t kExtRowFileId = 0;

// Both slash kinds count, so dictionary locations written with either one are split the same way.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// npos when the path has no separator at all.
size_t LastSeparator(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at;
}

// The part after the last separator, e.g. "data/CUST.BTR" gives "CUST.BTR"; a name with no
// separator is returned whole.
std::string FileNamePart(const std::string& path) {
  const size_t at = LastSeparator(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

// "db" becomes "db/", while "db\" is left alone; an empty directory stays empty, so a bare file
// name stays relative.
std::string WithSeparator(std::string directory) {
  if (!directory.empty() && !IsSeparator(directory.back())) directory += '/';
  return directory;
}

// A cursor freed with FreeObject when it goes out of scope, unless released.
struct TCursorGuard {
  // Null once Release has handed the cursor on, so the destructor frees nothing.
  TBaseTable* cursor;
  ~TCursorGuard() {
    if (cursor) FreeObject(cursor);
  }
  TBaseTable* Release() {
    TBaseTable* c = cursor;
    cursor = nullptr;
    return c;
  }
};

}  // namespace

// The engine's buffer size, not the row struct, sizes the buffer; callers read fixed offsets
// inside the first kFileRowSize bytes, so a smaller buffer is refused before any read.
std::vector<uint8_t> FileRowBuffer(TBtrTable& files) {
  const uint16_t length = files.Btr().BufferSize();
  if (length < kFileRowSize) RaiseEngineErrorContext(DBIERR_INVALIDRECSTRUCT, "Table: " + files.GetPath());
  return std::vector<uint8_t>(length);
}

// Stops at the first #0 within width, then trims every byte at or below a blank from both ends: "
// CUST  " gives "CUST".
std::string DictText(const char* field, size_t width) {
  size_t begin = 0, end = strnlen(field, width);
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (begin < end && blank(field[begin])) ++begin;
  while (end > begin && blank(field[end - 1])) --end;
  return std::string(field + begin, end - begin);
}

// A location that already holds a separator is kept as it stands; otherwise it is joined to the
// directory: "CUST.BTR" with "/db" gives "/db/CUST.BTR".
std::string LocateFile(const std::string& location, const std::string& directory) {
  if (LastSeparator(location) != std::string::npos) return location;
  return WithSeparator(directory) + location;
}

// ---- resolving names ------------------------------------------------------------------------

void ResolveTable(TBtrDatabase* database, TBaseTable* cursor, TFileDDFRow& row, size_t maxPath,
                  std::string& path, const char* tableName) {
  // Row and path are cleared first, so a raise leaves nothing half filled. An open Btrieve cursor
  // under the name is used first; otherwise the table list is walked.
  std::memset(&row, 0, sizeof row);
  path.clear();
  CheckParam(tableName);
  std::string name(tableName, strnlen(tableName, kTableNameMax));
  // Anything from ';' on is dropped, e.g. "CUST;OWNER:x" gives "CUST"; with no ';' the name is
  // kept whole.
  name = name.substr(0, name.find(';'));
  const std::string directory = database->Directory();
  bool found = false;

  TBaseTable* open = nullptr;
  // A failed lookup counts as no open cursor, and the dictionary walk below takes over.
  try {
    database->FindCursor(name.c_str(), open);
  } catch (const EQueltEngineError&) {
    open = nullptr;
  }
  auto* openTable = dynamic_cast<TBtrTable*>(open);
  // The cursor being resolved is already in the database's list, so it must not match itself.
  if (openTable && open != cursor) {
    row = openTable->FileRow();
    path = open->GetPath();
    found = true;
  } else {
    // A path name is matched on its file part against locations placed under its own directory;
    // any other name is matched against the dictionary's table names, with locations placed under
    // the database directory.
    const bool fileName = IsPathName(name.c_str(), true);
    std::string nameDirectory = directory;
    if (fileName && LastSeparator(name) != std::string::npos)
      nameDirectory = name.substr(0, LastSeparator(name));
    const std::string wanted = FileNamePart(name);
    TBaseTable* list = nullptr;
    database->OpenTableList(false, nullptr, true, list);
    // Frees the list cursor whether the walk ends by break or by an exception.
    TCursorGuard guard{list};
    auto* tables = static_cast<TBtrTblListTable*>(list);
    TFileDDFRow candidate;
    try {
      // Ends at the first match, or when NextRow raises EOF; in that case found stays false.
      for (;;) {
        tables->NextRow(candidate);
        // Only the first 63 bytes of the location are read.
        const std::string location = DictText(candidate.Location, kLocationUsed);
        std::string candidatePath;
        if (fileName) {
          candidatePath = LocateFile(location, nameDirectory);
          found = strcasecmp(FileNamePart(candidatePath).c_str(), wanted.c_str()) == 0;
        } else {
          candidatePath = LocateFile(location, directory);
          found = strcasecmp(DictText(candidate.Name, sizeof candidate.Name).c_str(), name.c_str()) == 0;
        }
        if (found) {
          row = candidate;
          path = candidatePath;
          break;
        }
      }
    } catch (const EQueltEOFError&) {
    }
  }
  // A miss clears row and path again before the error is raised.
  if (!found) {
    std::memset(&row, 0, sizeof row);
    path.clear();
    RaiseBtrieveErrorKey(kStatusNoSuchTable, name);
  }
  // A name holding ':' replaces the found path outright.
  if (name.find(':') != std::string::npos) {
    path = name;
  } else if (!path.empty() && !IsSeparator(path[0]) && path.find_first_of("/\\") != std::string::npos &&
             path.find(':') == std::string::npos) {
    // A location with a relative directory lies below the database's directory.
    path = WithSeparator(directory) + path;
  }
  // The path is cut to maxPath characters; nothing reports the cut.
  if (path.size() > maxPath) path.resize(maxPath);
}

// Copies the fields from another Btrieve cursor on the same file name and path, when one without a
// resource already has them; otherwise reads the dictionary's field rows for fileId.
void FillFieldCache(TBtrDatabase* database, TBtrTable* cursor, const char* tableName,
                    int16_t fileId) {
  CheckParam(tableName);
  TQueltFieldCache& cache = cursor->FieldCache();
  // Another cursor on the same table already has the fields.
  for (int i = 0; i < database->Cursors().Count(); ++i) {
    auto* other = dynamic_cast<TBtrTable*>(database->Cursors().At(i));
    // A cursor with a resource's fields describes the table its own way.
    if (!other || other == cursor || other->HasResource() || other->FieldCache().Count() == 0)
      continue;
    if (strcasecmp(other->GetFileName().c_str(), tableName) != 0) continue;
    if (strcasecmp(other->GetPath().c_str(), cursor->GetPath().c_str()) != 0) continue;
    cache.Clear();
    // Cache items are numbered from 1, and the copies keep their numbers and engine key types.
    for (int n = 1; n <= other->FieldCache().Count(); ++n) {
      const TFieldCacheItem* item = other->FieldCache().Cached(n);
      new TFieldCacheItem(&cache, item->LocalSize(), item->LocalType(), static_cast<uint16_t>(n), item->Desc());
      cursor->SetEngineKeyType(static_cast<uint16_t>(n), other->EngineKeyType(static_cast<uint16_t>(n)));
    }
    cursor->SetMemoLast(other->MemoLast());
    uint16_t count = 0, size = 0;
    cursor->GetRecordShape(count, size);
    return;
  }
  // No cursor to copy from: the FIELD.DDF rows of this file id are read.
  auto list = MakeObject<TBtrFieldListTable>(database, fileId, nullptr);
  list->OpenCursor();
  cache.Clear();
  try {
    // n numbers the fields from 1 in read order, and the loop ends when NextRow raises EOF.
    for (uint16_t n = 1;; ++n) {
      TFieldDDFRow row;
      uint8_t dictType = 0;
      list->NextRow(row, dictType);
      TFieldDesc desc{};
      // The dictionary row's bytes become the start of a zeroed TFieldDesc, and
      // GetFieldDescription turns that into the cached type and size.
      std::memcpy(&desc, &row, sizeof row);
      uint16_t type = 0, size = 0;
      cursor->GetFieldDescription(n, 0, desc, type, size);
      new TFieldCacheItem(&cache, size, type, n, desc);
      // dictType is the dictionary's own type, taken before any FIELDEXT.DDF type replaces it.
      cursor->SetEngineKeyType(n, dictType);
    }
  } catch (const EQueltEOFError&) {
  }
  uint16_t count = 0, size = 0;
  cursor->GetRecordShape(count, size);
}

// ---- the database ---------------------------------------------------------------------------

TBtrDatabase::TBtrDatabase(TBaseSession* session, TQueltCollection* collection,
                           const TDatabaseDesc* descriptor, const TDatabaseOpenArgs& args,
                           const void* clientId)
    : TBaseDatabase(session, collection, descriptor, args) {
  // Without a client id, hasClientId_ stays false and clientId_ is left untouched.
  if (clientId) {
    std::memcpy(clientId_, clientId, sizeof clientId_);
    hasClientId_ = true;
  }
}

std::string TBtrDatabase::TypeName() { return "BTRIEVE"; }

std::string TBtrDatabase::DirectoryPath() const { return WithSeparator(Directory()); }

// For example, "FILE.DDF" under "/db" gives "/db/FILE.DDF;OWNER:" followed by kDictionaryOwner.
std::string TBtrDatabase::DictionaryName(const char* file) const {
  return DirectoryPath() + file + ";OWNER:" + kDictionaryOwner;
}

void TBtrDatabase::SetDirectory(const char* path) {
  CheckParam(path);
  // The engine's directory only: the dictionary and the tables are still found where the
  // database was opened.
  TWinBtr btr(ClientId());
  btr.SetDirectory(path);
}

void TBtrDatabase::GetDirectory(char* buffer, uint16_t size) {
  // A null or zero-length buffer is refused; the size passed on is capped at kTableNameMax.
  if (!buffer || size == 0) RaiseEngineError(DBIERR_INVALIDPARAM);
  TWinBtr btr(ClientId());
  btr.GetDirectory(buffer, std::min<uint16_t>(size, kTableNameMax));
}

void TBtrDatabase::OpenTable(const char* tableName, const TTableOpenArgs& args,
                             TBaseTable*& cursor) {
  // The caller's pointer stays null unless every step succeeds.
  cursor = nullptr;
  CheckParam(tableName);
  auto* table = NewObject<TBtrTable>(this, ClientId(), args.ShareMode, args.OpenMode, tableName,
                                     tableName, &Cursors());
  // Whatever fails from here on leaves no cursor behind in the database's list.
  TCursorGuard guard{table};
  const std::string name = table->GetFileName();
  bool resourceFields = false;
  // A resource that cannot be read leaves no fields behind and is dropped, so the dictionary
  // supplies the fields instead.
  if (table->HasResource()) {
    resourceFields = TTblResReader(table).ReadFields(table->ResourceName());
    if (!resourceFields) {
      table->FieldCache().Clear();
      table->DropResource();
    }
  }
  // With resource fields and a path name, the path comes from the name alone and the dictionary is
  // not consulted.
  if (resourceFields && IsPathName(name.c_str(), true)) {
    table->SetPath(LocateFile(name, Directory()));
  } else {
    TFileDDFRow row;
    std::string path;
    ResolveTable(this, table, row, kPathMax, path, name.c_str());
    table->SetFileRow(row);
    table->SetPath(path);
  }
  // Once the cursor is open, a failure closes it before rethrowing; the guard then frees it.
  table->OpenCursor();
  try {
    if (!resourceFields) FillFieldCache(this, table, name.c_str(), table->FileRow().FileId);
    // The record's shape against the file's: a table whose fields the file cannot hold is
    // refused here rather than at its first write.
    TCursorProps props;
    table->GetCursorProps(props);
    // An index name wins; otherwise an index number is used only when the file has keys and no
    // default index was refused.
    if (args.IndexName && *args.IndexName)
      table->SwitchToIndex(args.IndexName, args.TagName, 0, false);
    else if (table->Btr().KeyCount() > 0 && args.IndexNumber != kNoDefaultIndex)
      table->SwitchToIndex(nullptr, nullptr, args.IndexNumber, false);
  } catch (const EQueltEngineError&) {
    table->CloseCursor();
    throw;
  }
  // Success: the guard lets go and the caller owns the cursor.
  cursor = guard.Release();
}

void TBtrDatabase::OpenTableList(bool extended, const char*, bool systemTables,
                                 TBaseTable*& cursor) {
  cursor = nullptr;
  // The list is freed if opening it throws.
  auto* list = NewObject<TBtrTblListTable>(this, extended, systemTables, &Cursors());
  TCursorGuard guard{list};
  list->OpenCursor();
  cursor = guard.Release();
}

void TBtrDatabase::OpenFieldList(const char* tableName, const char*, bool, TBaseTable*& cursor) {
  cursor = nullptr;
  CheckParam(tableName);
  // Matched case-insensitively, since the name is upper-cased before the search.
  if (UpperCase(tableName).find(";RES:") != std::string::npos) {
    try {
      // Reading the resource is part of making the list: one that cannot be read falls back
      // as a missing one does.
      TCursorGuard guard{NewObject<TResFieldListTable>(this, tableName, &Cursors())};
      guard.cursor->OpenCursor();
      cursor = guard.Release();
      return;
    } catch (const EQueltEngineError&) {
      // No usable resource: the dictionary's fields.
    }
  }
  TFileDDFRow row;
  std::string path;
  // No cursor is excluded here; only the row's file id is used, to pick the field rows.
  ResolveTable(this, nullptr, row, kPathMax, path, tableName);
  auto* list = NewObject<TBtrFieldListTable>(this, row.FileId, &Cursors());
  TCursorGuard guard{list};
  list->OpenCursor();
  cursor = guard.Release();
}

TObjectPtr<TBtrTable> TBtrDatabase::OpenRaw(const char* file) {
  const std::string name = DictionaryName(file);
  // No owner database and no collection, so the table stays out of Cursors() and lives only as
  // long as the returned pointer.
  auto table = MakeObject<TBtrTable>(nullptr, ClientId(), 0, 0, name.c_str(), name.c_str(), nullptr);
  table->SetPath(DirectoryPath() + file);
  table->OpenCursor();
  return table;
}

template <class Work>
void TBtrDatabase::InDictionaryTransaction(Work work) {
  // Begins a transaction; status 37 means one is already active, and the work then runs in it.
  // Only a transaction begun here is aborted on any exception or ended on success. A failed abort
  // is swallowed so that the work's own error goes on.
  TWinBtr btr(ClientId());
  bool own = true;
  try {
    btr.BeginTransaction(BtrConcurrentTransactions);
  } catch (const EBtrieveEngineError& e) {
    if (e.Status() != kStatusTransactionActive) throw;
    own = false;  // the caller's transaction takes the dictionary work too
  }
  try {
    work();
  } catch (...) {
    if (own) {
      try {
        btr.AbortTransaction();
      } catch (const EQueltEngineError&) {
      }
    }
    throw;
  }
  if (own) btr.EndTransaction();
}

void TBtrDatabase::DropTable(const char* name, const char*) {
  CheckParam(name);
  // Only the name part of the given name is matched.
  const std::string wanted = SplitTableName(name).Name;
  // Every delete runs in one transaction, so a failure part way aborts them all when this call
  // began it.
  InDictionaryTransaction([&] {
    auto files = OpenRaw("FILE.DDF");
    std::vector<uint8_t> row = FileRowBuffer(*files);
    int16_t fileId = 0;
    bool found = false;
    files->SetToBegin();
    try {
      while (!found) {
        files->GetNextRecord(0, row.data(), nullptr);
        // The table name is read from the 20 bytes starting at byte 2 of a FILE.DDF row.
        found = strcasecmp(DictText(reinterpret_cast<char*>(row.data()) + 2, 20).c_str(), wanted.c_str()) == 0;
      }
    } catch (const EQueltEOFError&) {
    }
    if (!found) RaiseBtrieveErrorKey(kStatusNoSuchTable, wanted);
    // The file id sits in the row's first two bytes and keys the rows in the other dictionary
    // files.
    fileId = Load<int16_t>(row.data());
    files->DeleteRecord(row.data());
    const struct {
      const char* file;
      size_t fileIdAt;
    } parts[] = {{"FIELD.DDF", kFieldRowFileId}, {"INDEX.DDF", kIndexRowFileId},
                 {"FIELDEXT.DDF", kExtRowFileId}};
    for (const auto& part : parts) {
      TObjectPtr<TBtrTable> table;
      try {
        table = OpenRaw(part.file);
      } catch (const EBtrieveEngineError& e) {
        // Only a missing FIELDEXT.DDF is skipped; any other file not found raises.
        if (e.Status() == kStatusFileNotFound && std::strcmp(part.file, "FIELDEXT.DDF") == 0) continue;
        throw;
      }
      // The rows of the table first, by position; deleting while walking would lose the
      // walk's place.
      std::vector<uint8_t> record(table->Btr().BufferSize());
      std::vector<uint32_t> positions;
      table->SetToBegin();
      try {
        for (;;) {
          table->GetNextRecord(0, record.data(), nullptr);
          if (Load<int16_t>(record.data() + part.fileIdAt) == fileId)
            positions.push_back(table->GetPhysicalPosition());
        }
      } catch (const EQueltEOFError&) {
      }
      // Each saved position is read again, making it current, then deleted.
      for (uint32_t position : positions) {
        table->ReadAtPosition(position);
        table->DeleteRecord(nullptr);
      }
    }
  });
}

void TBtrDatabase::RenameTable(const char* oldName, const char*, const char* newName) {
  CheckParam(oldName);
  CheckParam(newName);
  const std::string from = SplitTableName(oldName).Name;
  const std::string to = newName;
  // An empty name, or one longer than the Name field, is refused before any file is opened.
  if (to.empty() || to.size() > sizeof(TFileDDFRow::Name))
    RaiseEngineErrorContext(DBIERR_INVALIDPARAM, to);
  InDictionaryTransaction([&] {
    auto files = OpenRaw("FILE.DDF");
    std::vector<uint8_t> row = FileRowBuffer(*files);
    uint32_t position = 0;
    files->SetToBegin();
    try {
      for (;;) {
        files->GetNextRecord(0, row.data(), nullptr);
        const std::string name = DictText(reinterpret_cast<char*>(row.data()) + 2, 20);
        // The walk runs to the end, so a clash with any other table is caught; a new name equal to
        // the old one, ignoring case, is allowed.
        if (strcasecmp(name.c_str(), to.c_str()) == 0 && strcasecmp(name.c_str(), from.c_str()) != 0)
          RaiseEngineErrorContext(DBIERR_TABLEEXISTS, to);
        // Only the first match is kept; a position of 0 is taken to mean not found.
        if (position == 0 && strcasecmp(name.c_str(), from.c_str()) == 0)
          position = files->GetPhysicalPosition();
      }
    } catch (const EQueltEOFError&) {
    }
    if (position == 0) RaiseBtrieveErrorKey(kStatusNoSuchTable, from);
    // The row is read again under a lock at its saved position, and copied from the engine's own
    // buffer before it is changed.
    files->SetReadLock(1);
    files->ReadAtPosition(position);
    std::memcpy(row.data(), files->Btr().OwnBuffer(), row.size());
    auto* fileRow = reinterpret_cast<TFileDDFRow*>(row.data());
    // Blanks fill the Name field first; the new name fits, since its length was checked against
    // the field width.
    std::memset(fileRow->Name, ' ', sizeof fileRow->Name);
    std::memcpy(fileRow->Name, to.data(), to.size());
    files->ModifyRecord(row.data(), true);
  });
}

void TBtrDatabase::BeginTransaction(int32_t, void*& transaction) {
  // Only one transaction is allowed at a time, and its handle is the database itself.
  if (TransactionState() != 0) RaiseEngineError(DBIERR_ACTIVETRAN);
  transaction = this;
  TWinBtr btr(ClientId());
  btr.BeginTransaction(BtrConcurrentTransactions);
  SetTransactionState(1);
}

void TBtrDatabase::EndTransaction(void*, int32_t mode) {
  TWinBtr btr(ClientId());
  // Mode 2 aborts; every other mode commits.
  if (mode == 2)
    btr.AbortTransaction();
  else
    btr.EndTransaction();
  SetTransactionState(0);
}

// ---- the table list -------------------------------------------------------------------------

TBtrTblListTable::TBtrTblListTable(TBtrDatabase* database, bool extended, bool systemTables,
                                   TQueltCollection* collection)
    : TBtrTable(database, database->ClientId(), 0, 0, "FILE.DDF", nullptr, collection),
      extended_(extended),
      systemTables_(systemTables) {
  // The name lives only for this call; the base keeps what it parses from it.
  SetFileName(database->DictionaryName("FILE.DDF").c_str());
  // The path is built directly from the database directory, while the file name set above carries
  // the owner suffix.
  SetPath(database->DirectoryPath() + "FILE.DDF");
}

void TBtrTblListTable::OpenCursor() {
  TBtrTable::OpenCursor();
  try {
    // The buffer needs the open file's buffer size; if it cannot be made, the cursor is closed
    // again.
    record_ = FileRowBuffer(*this);
  } catch (...) {
    CloseCursor();
    throw;
  }
}

void TBtrTblListTable::NextRow(TFileDDFRow& row) {
  // Rows flagged as system tables are skipped unless they were asked for; EOF from the base read
  // ends the walk.
  do {
    TBtrTable::GetNextRecord(0, record_.data(), nullptr);
    std::memcpy(&row, record_.data(), sizeof row);
  } while (!systemTables_ && (row.Flags & kSystemTableFlag));
}

void TBtrTblListTable::GetNextRecord(int32_t, void* record, TRecProps*) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  TFileDDFRow row;
  NextRow(row);
  const uint16_t size = GetPhysicalRecordSize();
  auto* out = static_cast<uint8_t*>(record);
  // The record is zeroed to the descriptor size. The name goes at 0 and the location at 261, each
  // cut to kTableNameMax; an extended record also gets the size after the 34-byte extension.
  std::memset(out, 0, size);
  const std::string name = DictText(row.Name, sizeof row.Name);
  const std::string file = DictText(row.Location, sizeof row.Location);
  std::memcpy(out, name.data(), std::min<size_t>(name.size(), kTableNameMax));
  std::memcpy(out + kTableNameField, file.data(), std::min<size_t>(file.size(), kTableNameMax));
  if (extended_) std::memcpy(out + kDescSize + kExtensionRecordSize, &size, sizeof size);
}

uint16_t TBtrTblListTable::GetPhysicalRecordSize() {
  return extended_ ? kExtendedDescSize : kDescSize;
}

// ---- the field list -------------------------------------------------------------------------

TBtrFieldListTable::TBtrFieldListTable(TBtrDatabase* database, int16_t fileId,
                                       TQueltCollection* collection)
    : TBtrTable(database, database->ClientId(), 0, 0, "FIELD.DDF", nullptr, collection),
      fileId_(fileId) {
  SetFileName(database->DictionaryName("FIELD.DDF").c_str());
  SetPath(database->DirectoryPath() + "FIELD.DDF");
}

// FIELDEXT.DDF is opened read-only; when it is missing, extension_ stays empty and no types are
// replaced. Any other failure raises.
void TBtrFieldListTable::AfterConstruction() {
  TBtrTable::AfterConstruction();
  auto* database = static_cast<TBtrDatabase*>(Owner());
  auto extension = std::make_unique<TWinBtr>(database->ClientId());
  const std::string path = database->DirectoryPath() + "FIELDEXT.DDF";
  try {
    extension->Open(path.c_str(), kDictionaryOwner, btrOpenReadOnly);
    extension_ = std::move(extension);
  } catch (const EBtrieveEngineError& e) {
    // A dictionary without the extension file has no converted types.
    if (e.Status() != kStatusFileNotFound) throw;
  }
}

// The extension file is closed before the base table is torn down.
void TBtrFieldListTable::DestroyHook() {
  extension_.reset();
  TBtrTable::DestroyHook();
}

void TBtrFieldListTable::NextRow(TFieldDDFRow& row, uint8_t& dictType) {
  constexpr uint16_t kOpGetGreaterOrEqual = 9;
  constexpr int8_t kFileIdKey = 1;
  // The first call seeks key 1 at the file id; later calls step on with GetNext. Rows of zero size
  // are skipped.
  for (;;) {
    Btr().SetDataBuffer(&row, sizeof row);
    if (!started_) {
      Btr().KeyOp(kOpGetGreaterOrEqual, &fileId_, sizeof fileId_, kFileIdKey);
      started_ = true;
    } else {
      Btr().SetDataBuffer(&row, sizeof row);
      Btr().GetNext();
    }
    // A row of another file id means this file's rows are over.
    if (row.FileId != static_cast<uint16_t>(fileId_)) RaiseEOF();
    if (row.Size != 0) break;
  }
  dictType = row.DataType;
  // Only these five types are looked up in FIELDEXT.DDF; their byte 4 there becomes the row's
  // type, while dictType keeps the original.
  switch (row.DataType) {
    case btString: case btInteger: case btFloat: case btDecimal: case btUnsigned:
      break;
    default:
      return;
  }
  if (!extension_) return;
  // FIELDEXT.DDF rows are looked up by file id and field id.
  const uint16_t key[2] = {static_cast<uint16_t>(fileId_), row.FieldId};
  try {
    extension_->GetEqual(key, sizeof key, 0);
    row.DataType = extension_->OwnBuffer()[4];
  } catch (const EQueltEngineError&) {
    // No converted type for this field.
  }
}

void TBtrFieldListTable::GetNextRecord(int32_t, void* record, TRecProps*) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  TFieldDDFRow row;
  uint8_t dictType = 0;
  NextRow(row, dictType);
  TFieldDesc desc;
  // Numbered from 0 in the order read (the field cache counts from 1).
  FieldDescFromDictRow(row, delivered_++, desc);
  std::memcpy(record, &desc, sizeof desc);
  SetState(csOnRecord);
}

uint16_t TBtrFieldListTable::GetPhysicalRecordSize() { return sizeof(TFieldDesc); }

// The next NextRow seeks from the first row of the file id again.
void TBtrFieldListTable::Restart() {
  started_ = false;
  delivered_ = 0;
}

void TBtrFieldListTable::GetRecordCount(uint32_t& count) {
  // The reader's place is saved, because counting walks the rows from the start.
  const uint16_t delivered = delivered_;
  const bool started = started_;
  count = 0;
  Restart();
  TFieldDDFRow row;
  uint8_t dictType = 0;
  try {
    for (;;) {
      NextRow(row, dictType);
      ++count;
    }
  } catch (const EQueltEOFError&) {
  }
  // Back to where the reader stood: the same rows handed out again, silently.
  Restart();
  try {
    for (uint16_t i = 0; i < delivered; ++i) NextRow(row, dictType);
  } catch (const EQueltEOFError&) {
  }
  delivered_ = delivered;
  // The reader ends up in the same place; if the replay hit EOF early, the next read raises EOF
  // too.
  started_ = started || delivered > 0;
}
