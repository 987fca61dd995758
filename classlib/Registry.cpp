#include "classlib/Registry.h"

TRegistry::TRegistry(std::string path)
    : path_(path.empty() ? platform::RegistryFile::DefaultPath() : std::move(path)) {}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  open_ = false;
  if (!file_.Load(path_)) return false;
  if (!file_.KeyExists(key)) {
    if (!canCreate) return false;
    file_.CreateKey(key);
    if (!file_.Save(path_)) return false;
  }
  current_ = key;
  open_ = true;
  return true;
}

void TRegistry::CloseKey() {
  open_ = false;
  current_.clear();
}

bool TRegistry::KeyExists(const std::string& key) {
  return file_.Load(path_) && file_.KeyExists(key);
}

bool TRegistry::ValueExists(const std::string& name) const {
  return open_ && file_.GetValue(current_, name).has_value();
}

std::string TRegistry::ReadString(const std::string& name) const {
  if (!open_) return {};
  auto v = file_.GetValue(current_, name);
  if (!v) return {};
  if (v->type != platform::RegValue::kString)
    throw ERegistryException("Invalid data type for '" + name + "'");
  return v->text;
}

int32_t TRegistry::ReadInteger(const std::string& name) const {
  auto v = open_ ? file_.GetValue(current_, name) : std::nullopt;
  if (!v) throw ERegistryException("Failed to get data for '" + name + "'");
  if (v->type != platform::RegValue::kDword)
    throw ERegistryException("Invalid data type for '" + name + "'");
  return static_cast<int32_t>(v->dword);
}

void TRegistry::Write(const std::string& name, const platform::RegValue& value) {
  // Other writers' changes are picked up before saving. A file that cannot be read now is
  // never saved over: the one value would replace every key the file holds.
  if (!open_ || !file_.Load(path_))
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
  v.dword = static_cast<uint32_t>(value);
  Write(name, v);
}
