/*
 * Turns lists into forward-only records. TBaseDBListTable walks the session's configuration
 * records and fills one TDatabaseDesc for each node whose name holds "DB INFO". TRegDBListTable
 * runs that walk to its end, then goes on with the alias keys it read from the registry in
 * OpenCursor. TBaseListTable copies a fixed block of rows once the record size is known and hands
 * them out in order. Every position counter only moves forward; RestartLists resets the
 * configuration walk.
 */
#include "dataset/core/BseListTable.h"

#include <algorithm>
#include <cstring>

#include "binding/BseErrs.h"
#include "dataset/core/BseCfgrecord.h"
#include "dataset/core/IndexDesc.h"

namespace {

constexpr char kAliasesKey[] = "Aliases";
constexpr char kDatabaseInfo[] = "DB INFO";
constexpr size_t kDatabasesPrefix = 11;  // "\DATABASES\" before the alias in a node name

// Copies text into a fixed field of `size` bytes: cut to fit, null-terminated.
template <size_t N>
void PutText(char (&field)[N], std::string_view text) {
  // One byte is kept for the terminator: with a 32-byte field and 40 characters of text, 31 are
  // copied and field[31] is '\0'. Empty text writes only the terminator.
  const size_t n = std::min(text.size(), N - 1);
  if (n != 0) std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// A registry text that is missing or of another type reads as empty.
std::string ReadText(const TRegistry& registry, const std::string& name) {
  // Only registry errors turn into empty text; any other exception passes on.
  try {
    return registry.ReadString(name);
  } catch (const ERegistryException&) {
    return {};
  }
}

bool EndsInSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

}  // namespace

// ---- TBaseDBListTable ---------------------------------------------------------------------

TBaseDBListTable::TBaseDBListTable(TBapiListItem* owner, const TRegistryRoot* registryRoot,
                                   const char* databaseType, TQueltCollection* configuration,
                                   TQueltCollection* collection)
    : TBaseTable(owner, 1, 1, nullptr, databaseType, collection),
      registryRoot_(registryRoot),
      databaseType_(databaseType ? databaseType : ""),
      configuration_(configuration) {
  // Cut to the DbType field less its terminator, so that StartRecord copies the type whole.
  if (databaseType_.size() > sizeof(TDatabaseDesc::DbType) - 1)
    databaseType_.resize(sizeof(TDatabaseDesc::DbType) - 1);
}

void TBaseDBListTable::DestroyHook() { CloseCursor(); }

void TBaseDBListTable::RestartLists() { configurationNext_ = 0; }

TDatabaseDesc& TBaseDBListTable::StartRecord(void* record) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  auto& desc = *static_cast<TDatabaseDesc*>(record);
  // Zeroing leaves every field this list does not fill empty, such as Description here.
  std::memset(&desc, 0, sizeof desc);
  PutText(desc.DbType, databaseType_);
  return desc;
}

void TBaseDBListTable::GetNextRecord(int32_t, void* record, TRecProps*) {
  TDatabaseDesc& desc = StartRecord(record);
  // Without configuration records this list has no databases.
  if (!configuration_) RaiseEOF();
  while (configurationNext_ < configuration_->Count()) {
    // The counter moves before the node is checked, so nodes that are skipped are not seen again.
    // At gives nullptr past the end, and nodes of other types fail the cast.
    auto* node = dynamic_cast<TBaseCfgrecord*>(configuration_->At(configurationNext_++));
    if (!node || node->NodeName().find(kDatabaseInfo) == std::string::npos) continue;
    std::string_view alias;
    // "\DATABASES\MYDB\DB INFO" gives "MYDB". A name no longer than the prefix leaves the alias
    // empty.
    if (node->NodeName().size() > kDatabasesPrefix) {
      alias = std::string_view(node->NodeName()).substr(kDatabasesPrefix);
      alias = alias.substr(0, alias.find('\\'));
    }
    PutText(desc.Name, alias);
    PutText(desc.PhysicalName, node->TextOf("PATH", "PhysicalName"));
    SetState(csOnRecord);
    return;
  }
  RaiseEOF();
}

// ---- TRegDBListTable ----------------------------------------------------------------------

std::string TRegDBListTable::AliasesKey() const {
  return RegistryRoot()->Path + "\\" + kAliasesKey;
}

void TRegDBListTable::OpenCursor() {
  RestartLists();
  registryNext_ = 0;
  aliases_.Clear();
  // The positions are reset before this check, so a refused open keeps no old positions.
  if (!RegistryRoot()) RaiseEngineError(DBIERR_NOSUCHTABLE);
  registry_ = std::make_unique<TRightsRegistry>();
  registry_->SetRootKey(RegistryRoot()->RootKey);
  registry_->SetAccess(KEY_READ);
  // A missing Aliases key is no error: the list stays empty and the registry part reaches EOF at
  // once.
  if (registry_->OpenKey(AliasesKey(), false)) registry_->GetKeyNames(aliases_);
  SetState(csOpened);
}

void TRegDBListTable::CloseCursor() {
  // Closing twice does nothing; DestroyHook calls this.
  if (State() == csClosed) return;
  SetState(csClosed);
  registry_.reset();
}

void TRegDBListTable::GetNextRecord(int32_t lock, void* record, TRecProps* props) {
  // Until the first registry record is delivered, each call asks the base again, which raises at
  // once once the configuration walk is done.
  if (registryNext_ == 0) {
    try {
      TBaseDBListTable::GetNextRecord(lock, record, props);
      return;
    } catch (const EQueltBoundryError&) {
      // The configuration's databases are done; the registry's follow.
    }
  }
  TDatabaseDesc& desc = StartRecord(record);
  if (!registry_ || registryNext_ >= aliases_.Count()) RaiseEOF();
  const std::string& alias = aliases_[registryNext_];
  // An alias key that cannot be opened ends the list rather than being skipped.
  if (!registry_->OpenKey(AliasesKey() + "\\" + alias, false)) RaiseEOF();
  PutText(desc.Name, alias);
  PutText(desc.Description, ReadText(*registry_, "Description"));
  // "C:\data" becomes "C:\data\"; "C:\data/" stays as it is.
  std::string path = ReadText(*registry_, "PhysicalName");
  // Callers put file names straight after the directory.
  if (!path.empty() && !EndsInSeparator(path)) path += '\\';
  PutText(desc.PhysicalName, path);
  ++registryNext_;
  SetState(csOnRecord);
}

// ---- TBaseListTable -----------------------------------------------------------------------

TBaseListTable::TBaseListTable(TBapiListItem* database, uint16_t count, const void* rows,
                               TQueltCollection* collection)
    : TBaseTable(database, 0, 1, nullptr, nullptr, collection),
      pendingRows_(rows),
      rowCount_(count) {}

void TBaseListTable::AfterConstruction() {
  TBaseTable::AfterConstruction();
  // Multiplied in size_t: 300 rows of 893 bytes make 267900 bytes, more than uint16_t holds.
  const size_t size = size_t{rowCount_} * GetRecordBufferSize();
  rows_.assign(size, 0);
  if (pendingRows_ && size != 0) std::memcpy(rows_.data(), pendingRows_, size);
  // The caller's rows are not read after this point.
  pendingRows_ = nullptr;
}

void TBaseListTable::GetNextRecord(int32_t, void* record, TRecProps*) {
  // The end is checked first, so past the last row a nil record still gets EOF.
  if (nextRow_ >= rowCount_) RaiseEOF();
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  const size_t size = GetRecordBufferSize();
  if (size != 0) std::memcpy(record, rows_.data() + nextRow_ * size, size);
  ++nextRow_;
  SetState(csOnRecord);
}

// ---- TIndexListTable ----------------------------------------------------------------------

uint16_t TIndexListTable::GetPhysicalRecordSize() { return sizeof(TIndexDesc); }
