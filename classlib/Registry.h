// TRegistry over the HKEY_LOCAL_MACHINE registry file. Each OpenKey reads the file afresh;
// each write saves it at once.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/SysUtils.h"
#include "platform/RegistryFile.h"

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

enum class TRootKey { HKEY_LOCAL_MACHINE };

class TRegistry {
 public:
  // The registry file is platform::RegistryFile::DefaultPath() unless a path is given.
  explicit TRegistry(std::string path = {});

  TRootKey RootKey() const { return TRootKey::HKEY_LOCAL_MACHINE; }
  void SetRootKey(TRootKey) {}

  // Opens the key (relative to the root; a leading "\" is allowed). A missing key is
  // created when canCreate is set; otherwise false. False too when the file is unreadable.
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key) { return OpenKey(key, false); }
  void CloseKey();
  bool KeyExists(const std::string& key);
  const std::string& CurrentPath() const { return current_; }

  bool ValueExists(const std::string& name) const;
  // A missing value reads as empty text; a value of another type raises ERegistryException
  // "Invalid data type for '<name>'".
  std::string ReadString(const std::string& name) const;
  // A missing value raises ERegistryException "Failed to get data for '<name>'", a value of
  // another type "Invalid data type for '<name>'".
  int32_t ReadInteger(const std::string& name) const;
  // Writes raise ERegistryException "Failed to set data for '<name>'" when the file
  // cannot be read again or saved; a file that cannot be read is left as it is.
  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int32_t value);

 private:
  void Write(const std::string& name, const platform::RegValue& value);
  std::string path_;
  platform::RegistryFile file_;
  std::string current_;
  bool open_ = false;
};
