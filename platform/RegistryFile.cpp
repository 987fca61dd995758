#include "platform/RegistryFile.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/ReplaceFile.h"

namespace platform {
namespace {

constexpr const char* kRoot = "HKEY_LOCAL_MACHINE";

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Reads a quoted text starting at s[i] == '"'; i ends after the closing quote.
bool ReadQuoted(const std::string& s, size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  out.clear();
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else if (s[i] == '"') {
      ++i;
      return true;
    } else {
      out += s[i];
    }
  }
  return false;
}

// Whether the root is the whole first part of a section name ("HKEY_LOCAL_MACHINE" or
// "HKEY_LOCAL_MACHINE\...", in any case).
bool NamesTheRoot(const std::string& name) {
  const size_t length = std::string(kRoot).size();
  return Upper(name.substr(0, length)) == kRoot && (name.size() == length || name[length] == '\\');
}

// A section this registry does not manage: another root key ("[HKEY_CURRENT_USER\...]") or
// a deletion ("[-HKEY_...]"). A section without a root names a key of HKEY_LOCAL_MACHINE.
bool IsForeignSection(const std::string& name) {
  if (!name.empty() && name[0] == '-') return true;
  return Upper(name.substr(0, 5)) == "HKEY_" && !NamesTheRoot(name);
}

// The key a section of this root names, relative to the root. The root is stripped where
// it is the section's whole first part, and only there: a key below the root may itself be
// called HKEY_LOCAL_MACHINE, or start so, and must keep its name to be saved as it was read.
std::string SectionKey(const std::string& name) {
  return NamesTheRoot(name) ? name.substr(std::string(kRoot).size()) : name;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A key path the file's section line gives back as it is: one line, no NUL, and no empty
// part (a section's trailing separator is dropped when it is read).
bool WritableKey(const std::string& spelling) {
  return !HasLineBreak(spelling) && spelling.find('\0') == std::string::npos &&
         spelling.find("\\\\") == std::string::npos && (spelling.empty() || spelling.back() != '\\');
}

// A value the reader gives back as it is. A raw value's lines break only after the "\" that
// continues them, and it does not end in one (the next line would be taken into it); nor
// does it start the way a text or a number does.
bool WritableValue(const RegValue& v) {
  if (v.type == RegValue::kDword) return true;
  if (v.type == RegValue::kString) return !HasLineBreak(v.text);
  if (v.text.compare(0, 1, "\"") == 0 || v.text.compare(0, 6, "dword:") == 0) return false;
  if (!v.text.empty() && v.text.back() == '\\') return false;
  for (size_t at = v.text.find_first_of("\r\n"); at != std::string::npos;
       at = v.text.find_first_of("\r\n", at + 2)) {
    if (v.text.compare(at, 2, "\r\n") != 0 || at == 0 || v.text[at - 1] != '\\') return false;
  }
  return true;
}

}  // namespace

std::string RegistryFile::DefaultPath() {
  const char* env = std::getenv(kRegistryFileVariable);
  return env && *env ? env : kDefaultRegistryFile;
}

std::string RegistryFile::Normalize(const std::string& key) {
  std::string k = key;
  for (char& c : k)
    if (c == '/') c = '\\';
  while (!k.empty() && k.front() == '\\') k.erase(0, 1);
  while (!k.empty() && k.back() == '\\') k.pop_back();
  return k;
}

bool RegistryFile::Load(const std::string& path) {
  keys_.clear();
  foreign_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return access(path.c_str(), F_OK) != 0;  // missing: empty registry
  std::string line;
  bool sawHeader = false;
  bool foreign = false;  // inside a section of another root key
  Key* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An editor may put a UTF-8 byte order mark in front of the header.
    if (!sawHeader && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (!sawHeader) {
      if (line.empty() || line[0] == ';') continue;
      if (line != "Windows Registry Editor Version 5.00" && line != "REGEDIT4") {
        keys_.clear();
        foreign_.clear();
        return false;
      }
      sawHeader = true;
      continue;
    }
    if (!line.empty() && line[0] == '[') {
      const size_t close = line.rfind(']');
      const std::string name = line.substr(1, close == std::string::npos ? 0 : close - 1);
      foreign = close == std::string::npos || IsForeignSection(name);
      current = nullptr;
      if (!foreign) {
        const std::string key = Normalize(SectionKey(name));
        CreateKey(key);
        current = &keys_[Upper(key)];
      }
    }
    // What this registry does not manage is written back as it was read.
    if (foreign) {
      foreign_ += line + "\r\n";
      continue;
    }
    if (line.empty() || line[0] == ';' || line[0] == '[' || !current) continue;
    size_t i = 0;
    std::string name;
    if (line[0] == '@') {
      i = 1;
    } else if (!ReadQuoted(line, i, name)) {
      continue;
    }
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    RegValue v;
    if (i < line.size() && line[i] == '"') {
      if (!ReadQuoted(line, i, v.text)) continue;
    } else if (line.compare(i, 6, "dword:") == 0) {
      v.type = RegValue::kDword;
      v.dword = static_cast<uint32_t>(std::strtoul(line.c_str() + i + 6, nullptr, 16));
    } else {
      // Binary, expandable and multi-string values are kept as written, with the lines a
      // trailing "\" continues them on. On the file's last line the mark continues onto
      // nothing and is dropped: kept, it would take in whatever a save writes after it, so
      // the registry could never be saved again.
      v.type = RegValue::kRaw;
      v.text = line.substr(i);
      while (!v.text.empty() && v.text.back() == '\\') {
        if (!std::getline(in, line)) {
          v.text.pop_back();
          continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        v.text += "\r\n" + line;
      }
    }
    current->values[Upper(name)] = {name, v};
  }
  // A read that broke off holds only part of the keys; saved back, it would lose the rest.
  if (in.bad()) {
    keys_.clear();
    foreign_.clear();
    return false;
  }
  return true;
}

bool RegistryFile::Save(const std::string& path) const {
  // What would read back otherwise is refused: the file stays as it was.
  for (const auto& [upper, key] : keys_) {
    if (!WritableKey(key.spelling)) return false;
    for (const auto& [uname, entry] : key.values)
      if (HasLineBreak(entry.first) || !WritableValue(entry.second)) return false;
  }
  std::ostringstream out;
  out << "Windows Registry Editor Version 5.00\r\n";
  for (const auto& [upper, key] : keys_) {
    out << "\r\n[" << kRoot << (key.spelling.empty() ? "" : "\\") << key.spelling << "]\r\n";
    for (const auto& [uname, entry] : key.values) {
      const auto& [name, v] = entry;
      out << (name.empty() ? std::string("@") : Quote(name)) << '=';
      if (v.type == RegValue::kDword) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
        out << buf;
      } else if (v.type == RegValue::kRaw) {
        out << v.text;
      } else {
        out << Quote(v.text);
      }
      out << "\r\n";
    }
  }
  if (!foreign_.empty()) out << "\r\n" << foreign_;
  return ReplaceFileContents(path, out.str());
}

bool RegistryFile::KeyExists(const std::string& key) const {
  return keys_.count(Upper(Normalize(key))) != 0;
}

void RegistryFile::CreateKey(const std::string& key) {
  std::string k = Normalize(key);
  // Every parent exists too, as in the registry itself.
  size_t pos = 0;
  while (true) {
    size_t slash = k.find('\\', pos);
    std::string part = k.substr(0, slash);
    auto& entry = keys_[Upper(part)];
    if (entry.spelling.empty()) entry.spelling = part;
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
}

std::optional<RegValue> RegistryFile::GetValue(const std::string& key,
                                               const std::string& name) const {
  auto k = keys_.find(Upper(Normalize(key)));
  if (k == keys_.end()) return std::nullopt;
  auto v = k->second.values.find(Upper(name));
  if (v == k->second.values.end()) return std::nullopt;
  return v->second.second;
}

void RegistryFile::SetValue(const std::string& key, const std::string& name,
                            const RegValue& value) {
  CreateKey(key);
  auto& values = keys_[Upper(Normalize(key))].values;
  auto it = values.find(Upper(name));
  if (it == values.end()) values[Upper(name)] = {name, value};
  else it->second.second = value;
}

bool RegistryFile::DeleteValue(const std::string& key, const std::string& name) {
  auto k = keys_.find(Upper(Normalize(key)));
  return k != keys_.end() && k->second.values.erase(Upper(name)) != 0;
}

bool RegistryFile::DeleteKey(const std::string& key) {
  const std::string upper = Upper(Normalize(key));
  // The root itself is not a key that can be deleted.
  if (upper.empty() || keys_.count(upper) == 0) return false;
  const std::string prefix = upper + "\\";
  keys_.erase(upper);
  for (auto it = keys_.lower_bound(prefix);
       it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
    it = keys_.erase(it);
  return true;
}

std::vector<std::pair<std::string, RegValue>> RegistryFile::Values(const std::string& key) const {
  std::vector<std::pair<std::string, RegValue>> values;
  auto k = keys_.find(Upper(Normalize(key)));
  if (k == keys_.end()) return values;
  for (const auto& entry : k->second.values) values.push_back(entry.second);
  return values;
}

std::vector<std::string> RegistryFile::SubKeyNames(const std::string& key) const {
  std::vector<std::string> names;
  const std::string parent = Upper(Normalize(key));
  if (!parent.empty() && keys_.count(parent) == 0) return names;
  // Keys are held by their upper-cased full paths, so the children of a key sit together
  // right after "<parent>\" in the map's order.
  const std::string prefix = parent.empty() ? std::string() : parent + "\\";
  for (auto it = keys_.lower_bound(prefix); it != keys_.end(); ++it) {
    const std::string& upper = it->first;
    if (upper.compare(0, prefix.size(), prefix) != 0) break;
    if (upper.size() == prefix.size()) continue;  // the root key itself
    if (upper.find('\\', prefix.size()) != std::string::npos) continue;  // a grandchild
    const std::string& spelling = it->second.spelling;
    names.push_back(spelling.substr(spelling.rfind('\\') + 1));
  }
  return names;
}

}  // namespace platform
