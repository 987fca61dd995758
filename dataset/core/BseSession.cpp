/*
 * Holds a session's databases, configuration records and list cursors in three collections, and
 * answers the engine's session slots from them. A database name is resolved either as a path,
 * which yields a PATH descriptor, or by walking the alias-list cursor to the alias with that name.
 * AddAlias, FindConfig, AddConfig, ModifyConfig and DeleteConfig keep named configuration records
 * in memory, and SaveAlias and DeleteAlias write aliases to the registry under the registry root.
 * OpenConfigTree builds an in-memory table of node and value rows for one alias, and OemToAnsi and
 * AnsiToOem copy or convert text between the two code pages.
 */
#include "dataset/core/BseSession.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "binding/BseUtils.h"
#include "classlib/SysUtils.h"
#include "dataset/core/BseCfgrecord.h"
#include "dataset/core/BseMemTable.h"
#include "dataset/core/BseRights.h"
#include "platform/CodePages.h"

namespace {

// The string type and the two other types of the configuration-tree fields.
constexpr uint16_t kFieldString = 1;
constexpr uint16_t kFieldBool = 4;
constexpr uint16_t kFieldUInt16 = 12;

// The start of an alias's configuration path: AddAlias writes "\DATABASES\<alias>\DB INFO", and
// FillConfigTree takes the alias from the text that follows this in a table's file name.
constexpr const char* kDatabasesNode = "\\DATABASES\\";
// The node name of the row that every configuration tree ends up with, empty when the registry
// gives no user.
constexpr const char* kUserName = "USER NAME";

}  // namespace

// Splits name:"value" pairs. For USER:"bob";PASS:"x" the result is {USER, bob} and {PASS, x}.
// Characters outside quotes that come after the name are dropped. A ';' or ':' inside quotes
// belongs to the value. An empty quoted value still makes a pair, and a quote left open at the end
// of the text makes none.
std::vector<TParamPair> ParseParamText(const char* text) {
  std::vector<TParamPair> pairs;
  if (!text) return pairs;
  TParamPair pair;
  bool inQuotes = false;
  bool nameEnded = false;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == '"') {
      if (!inQuotes) {
        inQuotes = true;
        // An opening quote also ends the name, so a pair written without ':' still splits into a
        // name and a value.
        nameEnded = true;
      } else {
        // The closing quote completes the pair and starts the next.
        inQuotes = false;
        pairs.push_back(std::move(pair));
        pair = {};
        nameEnded = false;
      }
    } else if (inQuotes) {
      pair.Value += c;
    } else if (c == ':') {
      nameEnded = true;
    } else if (c == ';') {
      // A pair still without its closing quote is dropped.
      pair = {};
      nameEnded = false;
    } else if (!nameEnded) {
      pair.Name += c;
    }
  }
  return pairs;
}

// The name and the directory are each cut to their buffers. The directory also becomes the private
// directory. With no directory, both buffers are left as they are.
TBaseSession::TBaseSession(TBapiListItem* owner, TQueltCollection* collection,
                           const char* name, const char* directory)
    : TBapiListItem(owner, collection),
      databases_(MakeObject<TQueltCollection>()),
      configuration_(MakeObject<TQueltCollection>()),
      listCursors_(MakeObject<TQueltCollection>()) {
  StrCopyBounded(name_, sizeof(name_), BoundedText(name, sizeof(name_)));
  if (directory) {
    StrCopyBounded(directory_, sizeof(directory_), BoundedText(directory, sizeof(directory_)));
    StrCopyBounded(privateDirectory_, sizeof(privateDirectory_),
                BoundedText(directory, sizeof(privateDirectory_)));
  }
}

// The two untyped arguments are the name and the directory, in that order.
TBaseSession::TBaseSession(TBapiListItem* owner, TQueltCollection* collection,
                           const void* arg1, const void* arg2)
    : TBaseSession(owner, collection, static_cast<const char*>(arg1),
                   static_cast<const char*>(arg2)) {}

TBaseSession::~TBaseSession() = default;

void TBaseSession::AfterConstruction() {
  TBapiListItem::AfterConstruction();
  // Runs after the base's setup, once the object is fully constructed.
  InstallRegistryRoot();
}

void TBaseSession::BeforeDestruction() {
  // Databases first: their cursors may be list cursors' bases or share the configuration.
  databases_.reset();
  listCursors_.reset();
  configuration_.reset();
  TBapiListItem::BeforeDestruction();
}

void TBaseSession::SetRegistryRoot(const TRegistryRoot& root) {
  registryRoot_.RootKey = root.RootKey;
  registryRoot_.Path = ShortString(root.Path);
}

// The alias is cut to ShortStringMax characters. For a root path \R and the alias DEMO, the key is
// \R\Aliases\DEMO.
std::string TBaseSession::AliasKey(const char* alias) const {
  return registryRoot_.Path + "\\Aliases\\" + std::string(BoundedText(alias, ShortStringMax));
}

void TBaseSession::SetPrivateDirectory(const char* directory) {
  StrCopyBounded(privateDirectory_, sizeof(privateDirectory_),
              BoundedText(directory, sizeof(privateDirectory_)));
}

// ---- properties -------------------------------------------------------------------------

void TBaseSession::GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) {
  switch (id) {
    // Answers with the process's working directory, not the session's directory_. If current_path
    // fails, ec swallows the error and an empty string, one byte with its terminator, is returned.
    case kPropDirectory: {
      std::error_code ec;
      const std::string dir = std::filesystem::current_path(ec).string();
      // A directory that does not fit the caller's buffer is refused, never cut or written
      // past: a cut path names another directory.
      if (!value || dir.size() + 1 > maxLength) RaiseEngineError(DBIERR_INVALIDPARAM);
      // The terminating zero is copied and counted in length.
      std::memcpy(value, dir.c_str(), dir.size() + 1);
      length = static_cast<uint16_t>(dir.size() + 1);
      return;
    }
    // Both ids read the same 32-bit value, and a buffer smaller than four bytes raises
    // INVALIDPARAM.
    case kPropValue:
    case kPropValueToo:
      PutProp<int32_t>(value, maxLength, length, propertyValue_);
      return;
    default:
      // Any other id is answered by the list item.
      TBapiListItem::GetProp(id, value, maxLength, length);
  }
}

void TBaseSession::SetProp(uint32_t id, intptr_t value) {
  // Every other id is ignored, and the value keeps only its low 32 bits.
  if (id == kPropValue || id == kPropValueToo) propertyValue_ = static_cast<int32_t>(value);
}

// ---- the slots ---------------------------------------------------------------------------

uint16_t TBaseSession::SetSessionNumber(uint16_t number) { return sessionNumber_ = number; }

bool TBaseSession::Query6() { return false; }

void TBaseSession::GetInfo(TSessionInfo& info) {
  // Fields this method does not set stay zero.
  std::memset(&info, 0, sizeof info);
  // The session number reported is the session's index in its collection, not sessionNumber_.
  info.SessionNumber = static_cast<uint16_t>(Index());
  StrCopyBounded(info.Name, sizeof(info.Name), name_);
  info.DatabaseCount = static_cast<uint16_t>(databases_->Count());
  int cursors = 0;
  // Items that are not databases are skipped. Both counts are cut to 16 bits.
  for (int i = 0; i < databases_->Count(); ++i)
    if (auto* db = dynamic_cast<TBaseDatabase*>(databases_->At(i))) cursors += db->Cursors().Count();
  info.CursorCount = static_cast<uint16_t>(cursors);
  StrCopyBounded(info.Directory, sizeof(info.Directory), directory_);
  StrCopyBounded(info.PrivateDirectory, sizeof(info.PrivateDirectory), privateDirectory_);
}

std::string TBaseSession::DriverName() { return "QUELT"; }

void TBaseSession::SetDatabaseType(int32_t flag, TDatabaseDesc& descriptor) {
  // Only flag 0 sets the type. OpenDatabase resolves with flag 1, so an alias's descriptor keeps
  // the type read from the alias list.
  if (flag == 0) StrCopyBounded(descriptor.DbType, sizeof(descriptor.DbType), "STANDARD");
}

// On return, descriptor holds the resolved database. On failure the alias list is closed on every
// way out.
void TBaseSession::ResolveName(const char* name, TDatabaseDesc& descriptor, int32_t flag) {
  CheckParam(name);
  if (IsPathName(name, true)) {
    // Callers put file names straight after the directory. A directory already ending in
    // '/', this system's own separator, needs no '\' after it.
    std::string path = ShortString(name);
    // AddBackslash adds its separator, so "/data/db" gets one while "/data/" is kept as given.
    if (path.back() != '/') AddBackslash(std::string(path), path);
    // Any earlier content of the caller's descriptor is wiped before the PATH entry is filled in.
    std::memset(&descriptor, 0, sizeof descriptor);
    StrCopyBounded(descriptor.Name, sizeof(descriptor.Name), "PATH");
    StrCopyBounded(descriptor.Description, sizeof(descriptor.Description), "PATH");
    StrCopyBounded(descriptor.PhysicalName, sizeof(descriptor.PhysicalName), path);
    SetDatabaseType(0, descriptor);
    return;
  }
  TBaseTable* list = nullptr;
  OpenAliasList(list);
  try {
    for (;;) {
      // Each record is read straight into descriptor, so after a match it already holds that
      // alias's record.
      list->GetNextRecord(0, &descriptor, nullptr);
      // The match ignores case and looks at no more than the size of Name.
      if (strncasecmp(descriptor.Name, name, sizeof(descriptor.Name)) == 0) break;
    }
  } catch (const EQueltBoundryError&) {
    CloseList(list);
    RaiseEngineErrorContext(DBIERR_UNKNOWNDB, name);
  } catch (...) {
    CloseList(list);
    throw;
  }
  try {
    // SetDatabaseType has its own guard so the list is still closed when it raises, and its error
    // is not mistaken for an unknown alias.
    SetDatabaseType(flag, descriptor);
  } catch (...) {
    CloseList(list);
    throw;
  }
  CloseList(list);
}

void TBaseSession::ResolveNameDefault(const char* name, TDatabaseDesc& descriptor) {
  ResolveName(name, descriptor, 0);
}

// Each reserved slot raises not-supported with its own number.
void TBaseSession::Reserved12() { RaiseNotSupported(9081); }
void TBaseSession::Reserved13() { RaiseNotSupported(9082); }
void TBaseSession::Reserved14() { RaiseNotSupported(9083); }
void TBaseSession::Reserved15() { RaiseNotSupported(9084); }
void TBaseSession::Reserved16() { RaiseNotSupported(9085); }
void TBaseSession::Reserved17() { RaiseNotSupported(9086); }

void TBaseSession::CreateDatabase(const TDatabaseDesc&, const TDatabaseOpenArgs&,
                                  TBaseDatabase*& database) {
  // database is cleared before the raise, so a caller that catches the error sees no database.
  database = nullptr;
  RaiseNotSupported(9114);
}

void TBaseSession::OpenDatabase(const char* name, const TDatabaseOpenArgs& args,
                                TBaseDatabase*& database) {
  database = nullptr;
  CheckParam(name);
  TDatabaseDesc descriptor = {};
  // Flag 1 keeps the alias list's database type. At this level the open then ends in
  // CreateDatabase's raise once the name has resolved.
  ResolveName(name, descriptor, 1);
  CreateDatabase(descriptor, args, database);
}

int32_t TBaseSession::Count20() { return 0; }

void TBaseSession::Record156(void* record) {
  CheckParam(record);
  std::memset(record, 0, 156);
}

void TBaseSession::OpenAliasList(TBaseTable*& cursor) {
  // The cursor is cleared first, so a failed open leaves the caller with none.
  cursor = nullptr;
  // The list reads the aliases for this driver under registryRoot_ and is kept among listCursors_.
  cursor = OpenOrFree(NewObject<TRegDBListTable>(this, &registryRoot_, DriverName().c_str(),
                                                 configuration_.get(), listCursors_.get()));
}

void TBaseSession::CloseList(TBaseTable*& cursor) {
  FreeObject(cursor);
  cursor = nullptr;
}

void TBaseSession::Nothing24() {}
// The address stays usable only while the session lives.
int32_t* TBaseSession::SessionValueAddress() { return &sessionValue_; }
void TBaseSession::Reserved26() { RaiseNotSupported(9087); }

void TBaseSession::CountAllCursors(bool flag, const char* name, int32_t a, uint32_t& total) {
  total = 0;
  // With flag false the total is 0, and name is not checked.
  if (!flag) return;
  CheckParam(name);
  for (int i = 0; i < databases_->Count(); ++i) {
    auto* db = dynamic_cast<TBaseDatabase*>(databases_->At(i));
    if (!db) continue;
    uint32_t count = 0;
    try {
      // If another error escapes, total still holds the sum of the databases counted before it.
      db->CountCursors(name, a, count);
    } catch (const EQueltEngineError& e) {
      // A database raises for a table it has no cursor on; in the sum that is none.
      if (e.ErrorCode() != DBIERR_NOSUCHTABLE) throw;
      count = 0;
    }
    total += count;
  }
}

void TBaseSession::Reserved28() { RaiseNotSupported(9088); }
void TBaseSession::Reserved29() { RaiseNotSupported(9089); }
void TBaseSession::Reserved30() { RaiseNotSupported(9090); }
void TBaseSession::Reserved31() { RaiseNotSupported(9091); }
void TBaseSession::Reserved32() { RaiseNotSupported(9092); }
void TBaseSession::Reserved33() { RaiseNotSupported(9093); }

namespace {

// Some byte of the word at `at` has its high bit set.
template <class T>
bool HighBitIn(const char* at) {
  T word;
  std::memcpy(&word, at, sizeof word);
  // The cast keeps one 0x80 per byte of T, for example 0x8080 for a 16-bit word. memcpy reads the
  // word at any alignment.
  return (word & static_cast<T>(0x8080808080808080)) != 0;
}

// No byte of the text has its high bit set; eight bytes are looked at a time, since every
// text read through a transliterating field comes here. The bytes after the last whole word
// are looked at through a word that ends with the text (and so overlaps bytes already seen).
bool PlainAscii(const char* text, size_t length) {
  // For 11 bytes, the loop checks bytes 0-7 and the tail word checks bytes 3-10. For 5 bytes, the
  // halves are 0-3 and 1-4. For 3 bytes, they are 0-1 and 1-2.
  if (length >= sizeof(uint64_t)) {
    for (size_t i = 0; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t))
      if (HighBitIn<uint64_t>(text + i)) return false;
    return !HighBitIn<uint64_t>(text + length - sizeof(uint64_t));
  }
  if (length >= 4) return !HighBitIn<uint32_t>(text) && !HighBitIn<uint32_t>(text + length - 4);
  if (length >= 2) return !HighBitIn<uint16_t>(text) && !HighBitIn<uint16_t>(text + length - 2);
  return length == 0 || static_cast<unsigned char>(text[0]) < 0x80;
}

// A text with a byte past ASCII, through the converter. Both code pages are single-byte, so
// the converted text has the source's length.
[[gnu::noinline]] void ConvertThrough(char* dst, uint16_t length, const char* src,
                                      std::string (*convert)(const std::string&)) {
  // Kept out of line so the strings of this rare path stay out of Convert's frame. Only length
  // bytes are written, even if the converter returns more.
  const std::string converted = convert(std::string(src, length));
  std::memcpy(dst, converted.data(), std::min<size_t>(converted.size(), length));
}

// length bytes from src to dst, converted unless the switch says to copy.
void Convert(char* dst, uint16_t length, const char* src, bool copyOnly,
             std::string (*convert)(const std::string&)) {
  // A zero length returns before the buffer check, so null buffers pass when nothing is to be
  // copied.
  if (length == 0) return;
  // A missing buffer raises; the raise does not return, so that the copy's frame keeps no
  // registers for after it.
  if (!dst || !src) [[unlikely]] RaiseEngineError(DBIERR_INVALIDPARAM);
  // Both code pages agree on plain ASCII, which is what nearly every field holds: such a
  // text is copied without the round through the converter's strings (and a text converted
  // where it stands is left as it is).
  if (copyOnly || PlainAscii(src, length)) [[likely]] {
    // memmove, because a text converted where it stands has dst equal to src, or overlapping it.
    if (dst != src) std::memmove(dst, src, length);
    return;
  }
  ConvertThrough(dst, length, src, convert);
}

}  // namespace

void TBaseSession::OemToAnsi(char* dst, uint32_t& result, uint16_t length, const char* src) {
  // result is cleared on every call. The session's ignore switch decides whether the text is only
  // copied.
  result = 0;
  Convert(dst, length, src, ignoreOemToAnsi_, platform::OemToAnsi);
}

void TBaseSession::AnsiToOem(char* dst, uint32_t& result, uint16_t length, const char* src) {
  result = 0;
  Convert(dst, length, src, ignoreAnsiToOem_, platform::AnsiToOem);
}

void TBaseSession::RegisterCallback(int32_t, intptr_t, void*, uint16_t) {
  RaiseNotSupported(9094);
}
void TBaseSession::Reserved37() { RaiseNotSupported(9095); }
void TBaseSession::Reserved38() { RaiseNotSupported(9096); }
void TBaseSession::Reserved39() { RaiseNotSupported(9097); }
void TBaseSession::Reserved40() { RaiseNotSupported(9098); }
void TBaseSession::Nothing41() {}

void TBaseSession::Record32(void* record) {
  CheckParam(record);
  std::memset(record, 0, 32);
}

void TBaseSession::Record346(void* record) {
  CheckParam(record);
  auto* out = static_cast<uint8_t*>(record);
  std::memset(out, 0, 346);
  const int16_t minusOne = -1;
  std::memcpy(out, &minusOne, 2);
  std::memcpy(out + 4, &minusOne, 2);
}

namespace {
// The number of sessions in the owner's collection.
uint16_t SessionCount(const TBapiListItem& session) {
  // A session outside any collection counts 0.
  return static_cast<uint16_t>(session.Collection() ? session.Collection()->Count() : 0);
}
}  // namespace

void TBaseSession::GetSessionCountAndDirectory(void* record) {
  CheckParam(record);
  auto* out = static_cast<uint8_t*>(record);
  // The session count goes in the first two bytes, and the directory follows from byte 2, bounded
  // by kSessionDirSize.
  std::memset(out, 0, 327);
  // This is the number of sessions in the owner's collection, not this session's own number.
  const uint16_t count = SessionCount(*this);
  std::memcpy(out, &count, 2);
  StrCopyBounded(reinterpret_cast<char*>(out + 2), kSessionDirSize, directory_);
}

void TBaseSession::Reserved45() { RaiseEngineError(DBIERR_DRIVERLIMIT); }

void TBaseSession::Record14(void* record) {
  CheckParam(record);
  auto* out = static_cast<uint8_t*>(record);
  std::memset(out, 0, 14);
  const uint16_t count = SessionCount(*this);
  std::memcpy(out, &count, 2);
}

void TBaseSession::GetInfoEx(TSessionInfo& info) { GetInfo(info); }

void TBaseSession::GetNetUserName(char* buffer) {
  CheckParam(buffer);
  ::GetNetUserName(buffer);
}

void TBaseSession::AddAlias(const char* name, const char* /*driverType*/,
                            const char* paramText, int32_t /*flag*/) {
  CheckParam(name);
  // The alias is cut to ShortStringMax characters before it is used in the path.
  const std::string alias(BoundedText(name, ShortStringMax));
  const std::vector<TParamPair> pairs = ParseParamText(paramText);
  // Each parameter becomes one field, whose value is kept zero-terminated in the values buffer.
  // For {USER, bob} and {PASS, x}, field 1 is at offset 0 with length 4, field 2 is at offset 4
  // with length 2, and 6 bytes are used.
  std::vector<TFieldDesc> descriptors(pairs.size());
  std::vector<char> values(kParamValuesMax, 0);
  size_t used = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const TParamPair& pair = pairs[i];
    // Parameters that do not fit the descriptor or the value buffer are refused whole: a
    // cut name or value would be kept as if it were what the caller gave.
    if (pair.Name.size() >= sizeof(TFieldDesc::FieldName) ||
        used + pair.Value.size() + 1 > values.size())
      RaiseEngineErrorContext(DBIERR_INVALIDPARAM, alias + ": " + ShortString(pair.Name));
    TFieldDesc& d = descriptors[i];
    d = {};
    d.FieldNumber = static_cast<uint16_t>(i + 1);
    StrCopyBounded(d.FieldName, sizeof(d.FieldName), pair.Name);
    d.FieldOffset = static_cast<uint16_t>(used);
    d.FieldLength = static_cast<uint16_t>(pair.Value.size() + 1);
    // The buffer was zero-filled, so the byte after each copied value is already its terminator.
    std::memcpy(values.data() + used, pair.Value.data(), pair.Value.size());
    used += pair.Value.size() + 1;
  }
  const std::string path = kDatabasesNode + alias + "\\DB INFO";
  const auto count = static_cast<int32_t>(descriptors.size());
  // Adding an alias again replaces its parameters: a database reopened under it must get
  // the user and password given now, not the first ones.
  int32_t existing = 0;
  try {
    // With no buffers, FindConfig only tests whether the record exists. EOF means the alias is
    // new.
    FindConfig(path.c_str(), nullptr, 0, nullptr, 0, existing);
  } catch (const EQueltEOFError&) {
    AddConfig(path.c_str(), values.data(), descriptors.data(), count);
    return;
  }
  ModifyConfig(path.c_str(), values.data(), descriptors.data(), count);
}

void TBaseSession::RemoveAlias(const char*, int32_t, int32_t) { RaiseNotSupported(9100); }

void TBaseSession::WriteParams(TRegistry& registry, const char* paramText) {
  for (const TParamPair& pair : ParseParamText(paramText))
    registry.WriteString(pair.Name, pair.Value);
}

void TBaseSession::SaveAlias(const char* name, const char* paramText) {
  CheckParam(name);
  const std::string key = AliasKey(name);
  // A plain registry object with its own access. OpenKey with canCreate true makes the alias key
  // when it is missing.
  TRegistry registry;
  // A key that cannot be opened or made, or a value that cannot be written, is a failure the
  // caller must hear of: nothing of the alias would be kept.
  if (!registry.OpenKey(key, true)) RaiseEngineErrorContext(DBIERR_CFGCANNOTWRITE, key);
  try {
    WriteParams(registry, paramText);
  } catch (const ERegistryException&) {
    RaiseEngineErrorContext(DBIERR_CFGCANNOTWRITE, key);
  }
}

void TBaseSession::DeleteAlias(const char* name) {
  CheckParam(name);
  const std::string key = AliasKey(name);
  TRegistry registry;
  // A missing key is not an error. Only a delete that fails raises.
  if (registry.KeyExists(key) && !registry.DeleteKey(key))
    RaiseEngineErrorContext(DBIERR_CFGCANNOTWRITE, key);
}

namespace {

// Appends one row to a configuration tree.
void AddRow(TMemTable& table, std::string_view node, std::string_view value) {
  TConfigTreeRow row = {};
  StrCopyBounded(row.szNodeName, sizeof(row.szNodeName), node);
  StrCopyBounded(row.szValue, sizeof(row.szValue), value);
  // 1 is kFieldString, the type of szValue.
  row.iDataType = 1;
  table.InsertRecord(0, &row);
}

}  // namespace

void TBaseSession::FillConfigTree(TMemTable* table) {
  CheckHandle(table);
  // The table's file name carries the configuration path. For "\DATABASES\DEMO\DB INFO" the alias
  // is DEMO. A name without "\DATABASES\" gives an empty tree.
  const std::string path = table->GetFileName();
  const size_t at = path.find(kDatabasesNode);
  if (at == std::string::npos) return;
  const size_t start = at + std::strlen(kDatabasesNode);
  size_t end = path.find("\\DB OPEN", start);
  if (end == std::string::npos) end = path.find("\\DB INFO", start);
  // When neither suffix is found, the alias runs to the end of the name.
  const std::string alias = path.substr(start, end == std::string::npos ? end : end - start);

  bool userNameRow = false;
  // A path alias yields a single PATH row holding the path itself.
  if (IsPathName(alias.c_str(), true)) {
    AddRow(*table, "PATH", alias);
  } else {
    TRightsRegistry registry;
    // Opened for reading only. A missing alias key returns here with no rows at all, not even USER
    // NAME.
    registry.SetAccess(KEY_READ);
    if (!registry.OpenKey(AliasKey(alias.c_str()), false)) return;
    table->OpenCursor();
    for (const TRegistry::TRegValueInfo& info : registry.GetValueInfos()) {
      std::string value;
      // Only string and integer values become rows. An integer is shown as its decimal text.
      if (info.DataType == TRegistry::TRegDataType::rdString)
        value = registry.ReadString(info.Name);
      else if (info.DataType == TRegistry::TRegDataType::rdInteger)
        value = std::to_string(registry.ReadInteger(info.Name));
      else
        continue;
      std::string node = info.Name;
      // Only a USER value that comes before any USER NAME row is renamed to USER NAME.
      if (!userNameRow && SameText(node, "USER")) node = kUserName;
      if (SameText(node, kUserName)) userNameRow = true;
      AddRow(*table, node, value);
    }
  }
  // A tree that reached here without a user row gets an empty one.
  if (!userNameRow) AddRow(*table, kUserName, "");
}

void TBaseSession::Reserved55() { RaiseNotSupported(9102); }
void TBaseSession::Reserved56() { RaiseNotSupported(9103); }
void TBaseSession::Reserved57() { RaiseNotSupported(9104); }
void TBaseSession::Reserved58() { RaiseNotSupported(9105); }

namespace {
TBaseCfgrecord* ConfigAt(TQueltCollection& records, int i) {
  return dynamic_cast<TBaseCfgrecord*>(records.At(i));
}
}  // namespace

void TBaseSession::ConfigExists(const char* path) {
  CheckParam(path);
  for (int i = 0; i < configuration_->Count(); ++i)
    if (auto* r = ConfigAt(*configuration_, i); r && r->NodeName().find(path) != std::string::npos)
      return;
  RaiseEOF();
}

void TBaseSession::Reserved60() { RaiseNotSupported(9107); }

// Unlike ConfigExists, the node name must equal path. Null buffers skip both the size checks and
// the copies, so the call serves as an existence test, and count is set only on a match.
void TBaseSession::FindConfig(const char* path, void* values, uint16_t valuesSize,
                              TFieldDesc* descriptors, uint16_t descCapacity, int32_t& count) {
  CheckParam(path);
  for (int i = 0; i < configuration_->Count(); ++i) {
    TBaseCfgrecord* r = ConfigAt(*configuration_, i);
    if (!r || r->NodeName() != path) continue;
    // A record that does not fit the caller's buffers is refused rather than cut.
    if ((descriptors && static_cast<size_t>(r->FieldCount()) > descCapacity) ||
        (values && r->Values().size() > valuesSize))
      RaiseEngineErrorContext(DBIERR_INVALIDPARAM, path);
    count = r->FieldCount();
    if (descriptors && count > 0)
      std::memcpy(descriptors, r->Descriptors(), sizeof(TFieldDesc) * static_cast<size_t>(count));
    if (values && !r->Values().empty())
      std::memcpy(values, r->Values().data(), r->Values().size());
    return;
  }
  RaiseEOF();
}

void TBaseSession::AddConfig(const char* path, const void* values,
                             const TFieldDesc* descriptors, int32_t count) {
  CheckParam(path);
  try {
    int32_t existing = 0;
    FindConfig(path, nullptr, 0, nullptr, 0, existing);
    // An existing record is not replaced. ModifyConfig changes one.
    return;  // an existing record is left as it is
  } catch (const EQueltEOFError&) {
  }
  // The new record enters the configuration collection given to it.
  NewObject<TBaseCfgrecord>(this, values, descriptors, count, path, configuration_.get());
}

void TBaseSession::ModifyConfig(const char* path, const void* values,
                                const TFieldDesc* descriptors, int32_t count) {
  CheckParam(path);
  for (int i = 0; i < configuration_->Count(); ++i) {
    TBaseCfgrecord* r = ConfigAt(*configuration_, i);
    // Only the first record with exactly this node name is changed.
    if (r && r->NodeName() == path) {
      r->SetData(count, descriptors, values);
      return;
    }
  }
  RaiseEngineErrorContext(DBIERR_RECNOTFOUND, path);
}

void TBaseSession::DeleteConfig(const char* path) {
  CheckParam(path);
  bool found = false;
  // Every record whose node name contains path is freed. "\DATABASES\DEMO" removes both DEMO's DB
  // INFO and DB OPEN records. The walk runs from the end so freed records do not shift those still
  // to be visited.
  for (int i = configuration_->Count() - 1; i >= 0; --i) {
    TBaseCfgrecord* r = ConfigAt(*configuration_, i);
    if (r && r->NodeName().find(path) != std::string::npos) {
      FreeObject(r);
      found = true;
    }
  }
  if (!found) RaiseEngineErrorContext(DBIERR_RECNOTFOUND, path);
}

void TBaseSession::Reserved65() { RaiseNotSupported(9108); }
void TBaseSession::Reserved66() { RaiseNotSupported(9109); }
void TBaseSession::Reserved67() { RaiseNotSupported(9110); }
void TBaseSession::Reserved68() { RaiseNotSupported(9111); }
void TBaseSession::Reserved69() { RaiseNotSupported(9112); }
void TBaseSession::Reserved70() { RaiseNotSupported(9113); }

void TBaseSession::OpenConfigTree(const char* path, TBaseTable*& cursor) {
  cursor = nullptr;
  // Lengths are left at 0, so the table fills them from type and units and adds up the offsets.
  TFieldDesc fields[5] = {};
  const struct {
    const char* name;
    uint16_t type;
    int16_t units;
  } layout[5] = {{"szNodeName", kFieldString, 31},
                 {"szDescription", kFieldString, 127},
                 {"iDataType", kFieldUInt16, 0},
                 {"szValue", kFieldString, 127},
                 {"bHasSubNodes", kFieldBool, 0}};
  for (int i = 0; i < 5; ++i) {
    fields[i].FieldNumber = static_cast<uint16_t>(i + 1);
    StrCopyBounded(fields[i].FieldName, sizeof(fields[i].FieldName), layout[i].name);
    fields[i].FieldType = layout[i].type;
    fields[i].FieldUnits1 = layout[i].units;
  }
  // Bookmark size 0 means 4. There is no base cursor, and the table is kept among listCursors_.
  auto* table = NewObject<TMemTable>(this, nullptr, fields, 0, 5, path, listCursors_.get());
  CheckHandle(table);
  try {
    FillConfigTree(table);
    // The reader starts at the first row.
    table->SetToBegin();
  } catch (...) {
    // On a failed fill the table is freed, and the caller's cursor stays null.
    FreeObject(table);
    throw;
  }
  cursor = table;
}
