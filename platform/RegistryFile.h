// HKEY_LOCAL_MACHINE as one text file in the registry export format: "[HKEY_LOCAL_MACHINE\..]"
// sections with "Name"="text" and "Name"=dword:0000001f values. Key and value names match
// without regard to case. Saving replaces the file durably (ReplaceFile), so a reader never
// sees half a file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Environment variable that names the registry file, and the file used when it is unset.
constexpr const char* kRegistryFileVariable = "MAROVELL_HKLM";
constexpr const char* kDefaultRegistryFile = "/etc/marovell/hklm.reg";

struct RegValue {
  // kRaw: a value of a type the system does not read (binary, expandable, multi-string),
  // kept as the text after "=" so that saving writes it back unchanged.
  enum Type { kString, kDword, kRaw } type = kString;
  std::string text;    // kString, kRaw
  uint32_t dword = 0;  // kDword
};

class RegistryFile {
 public:
  // The path from the environment variable, else the default.
  static std::string DefaultPath();

  // Reads the file; a missing file is an empty registry. Returns false (and leaves the
  // registry empty) when the file exists but cannot be read or is not a registry file.
  bool Load(const std::string& path);
  // Writes the whole registry atomically; false when it cannot, or when something in it would
  // not read back as it is (a line break or NUL in a key, a line break in a name or text, a
  // binary value that ends in its continuation mark); the file is then left as it was.
  bool Save(const std::string& path) const;

  // Key paths are relative to HKEY_LOCAL_MACHINE, "\" separated; a leading "\" is allowed.
  // A path never names the root by its name: "HKEY_LOCAL_MACHINE\x" is a key of that name
  // below it.
  bool KeyExists(const std::string& key) const;
  void CreateKey(const std::string& key);
  std::optional<RegValue> GetValue(const std::string& key, const std::string& name) const;
  void SetValue(const std::string& key, const std::string& name, const RegValue& value);
  bool DeleteValue(const std::string& key, const std::string& name);
  // Removes the key with every key below it; false when it does not exist.
  bool DeleteKey(const std::string& key);
  // The values of key, each with its name as first spelled, in order without regard to case;
  // empty when the key does not exist.
  std::vector<std::pair<std::string, RegValue>> Values(const std::string& key) const;
  // The names of the keys directly below key, as first spelled, in order without regard to
  // case; empty when the key does not exist.
  std::vector<std::string> SubKeyNames(const std::string& key) const;

 private:
  struct Key {
    std::string spelling;  // key path as first written
    std::map<std::string, std::pair<std::string, RegValue>> values;  // upper name -> (name, value)
  };
  static std::string Normalize(const std::string& key);
  std::map<std::string, Key> keys_;  // upper-cased normalized path -> key
  std::string foreign_;  // sections of other root keys, as read, written back unchanged
};

}  // namespace platform
