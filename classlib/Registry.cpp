/*
 * Keeps a registry of keys and values in one file at path_. Opening a key only records its
 * resolved path and access rights in current_ and keyAccess_. Reads use file_ as last loaded,
 * while opens, key listings and every change reload the file first and save it straight away, so
 * other writers' changes are seen. access_ is the default right for opens; keyAccess_ is the right
 * of the open key, and Write checks it.
 */
#include "classlib/Registry.h"

TRegistry::TRegistry(std::string path)
    : path_(path.empty() ? platform::RegistryFile::DefaultPath() : std::move(path)) {}

std::string TRegistry::ResolveKey(const std::string& key) const {
  // A leading backslash makes the key absolute: "\Software\X" gives "Software\X". With "Software"
  // open, "App" gives "Software\App" and "" gives "Software"; with no key open, the key is used as
  // given.
  if (!key.empty() && key[0] == '\\') return key.substr(1);
  if (!open_ || current_.empty()) return key;
  return key.empty() ? current_ : current_ + "\\" + key;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  return OpenKeyWith(key, canCreate, access_);
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  // create is false, so ChangeKey records access_, which is KEY_READ here, as the key's rights;
  // Write then refuses the key.
  uint32_t saved = access_;
  access_ = KEY_READ;
  bool opened = OpenKeyWith(key, false, KEY_READ);
  access_ = saved;
  return opened;
}

bool TRegistry::OpenKeyWith(const std::string& key, bool canCreate, uint32_t createAccess) {
  std::string path = ResolveKey(key);
  // An empty key is never created, since it resolves to the current key or the root.
  bool create = canCreate && !key.empty();
  if (!file_.Load(path_)) return false;
  if (!file_.KeyExists(path)) {
    // A missing key is created only when creation is asked for and createAccess includes
    // KEY_CREATE_SUB_KEY.
    if (!create || !(createAccess & KEY_CREATE_SUB_KEY)) return false;
    file_.CreateKey(path);
    if (!file_.Save(path_)) return false;
  }
  ChangeKey(path, create ? createAccess : access_);
  return true;
}

void TRegistry::ChangeKey(const std::string& path, uint32_t keyAccess) {
  current_ = path;
  keyAccess_ = keyAccess;
  open_ = true;
}

void TRegistry::CloseKey() {
  open_ = false;
  current_.clear();
  keyAccess_ = 0;
}

bool TRegistry::KeyExists(const std::string& key) {
  // The key is looked up as given, not relative to the current key.
  return file_.Load(path_) && file_.KeyExists(key);
}

bool TRegistry::DeleteKey(const std::string& key) {
  // Deleting needs the right to change the registry, as creating does.
  if (!(access_ & KEY_CREATE_SUB_KEY) || !file_.Load(path_)) return false;
  std::string path = ResolveKey(key);
  if (!file_.DeleteKey(path)) return false;
  if (!file_.Save(path_)) return false;
  // The current key may have gone with it.
  if (open_ && !file_.KeyExists(current_)) CloseKey();
  return true;
}

std::vector<TRegistry::TRegValueInfo> TRegistry::GetValueInfos() const {
  std::vector<TRegValueInfo> infos;
  if (!open_) return infos;
  // No reload: this lists the values as last loaded. Types other than string and DWORD are
  // reported as rdOther.
  for (const auto& [name, value] : file_.Values(current_)) {
    TRegDataType kind = value.type == platform::RegValue::kString  ? TRegDataType::rdString
                        : value.type == platform::RegValue::kDword ? TRegDataType::rdInteger
                                                                   : TRegDataType::rdOther;
    infos.push_back({name, kind});
  }
  return infos;
}

void TRegistry::GetKeyNames(TStringList& strings) {
  strings.Clear();
  // Read afresh, as an open does: keys another program added since are listed too.
  if (!file_.Load(path_)) return;
  for (const std::string& name : file_.SubKeyNames(open_ ? current_ : std::string()))
    strings.Add(name);
}

bool TRegistry::ValueExists(const std::string& name) const {
  return open_ && file_.GetValue(current_, name).has_value();
}

std::string TRegistry::ReadString(const std::string& name) const {
  // A closed key or a missing value gives an empty string, but a value of another type raises.
  if (!open_) return {};
  auto v = file_.GetValue(current_, name);
  if (!v) return {};
  if (v->type != platform::RegValue::kString)
    throw ERegistryException("Invalid data type for '" + name + "'");
  return v->text;
}

int32_t TRegistry::ReadInteger(const std::string& name) const {
  // Unlike ReadString, a missing value raises.
  auto v = open_ ? file_.GetValue(current_, name) : std::nullopt;
  if (!v) throw ERegistryException("Failed to get data for '" + name + "'");
  if (v->type != platform::RegValue::kDword)
    throw ERegistryException("Invalid data type for '" + name + "'");
  return static_cast<int32_t>(v->dword);
}

void TRegistry::Write(const std::string& name, const platform::RegValue& value) {
  // A key opened for reading only refuses writes. Other writers' changes are picked up
  // before saving. A file that cannot be read now is
  // never saved over: the one value would replace every key the file holds.
  if (!open_ || !(keyAccess_ & KEY_SET_VALUE) || !file_.Load(path_))
    throw ERegistryException("Failed to set data for '" + name + "'");
  file_.SetValue(current_, name, value);
  if (!file_.Save(path_)) throw ERegistryException("Failed to set data for '" + name + "'");
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  platform::RegValue v;
  v.text = value;
  Write(name, v);
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
  platform::RegValue v;
  v.type = platform::RegValue::kDword;
  // Keeps the two's-complement bits, so -1 is stored as 0xFFFFFFFF and ReadInteger's cast turns it
  // back into -1.
  v.dword = static_cast<uint32_t>(value);
  Write(name, v);
}
