// TRegistry over the HKEY_LOCAL_MACHINE registry file. Each OpenKey reads the file afresh;
// each write saves it at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/SysUtils.h"
#include "platform/RegistryFile.h"

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

enum class TRootKey { HKEY_LOCAL_MACHINE };

// Access masks. The registry file itself has no permissions; the mask a key was opened with
// decides what the object may do through it: values are written only under KEY_SET_VALUE,
// missing keys created only under KEY_CREATE_SUB_KEY.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

class TRegistry {
 public:
  // The registry file is platform::RegistryFile::DefaultPath() unless a path is given.
  explicit TRegistry(std::string path = {});
  virtual ~TRegistry() = default;

  // The mask later OpenKey calls open (and create) keys with; KEY_ALL_ACCESS at first.
  uint32_t Access() const { return access_; }
  void SetAccess(uint32_t access) { access_ = access; }

  TRootKey RootKey() const { return TRootKey::HKEY_LOCAL_MACHINE; }
  void SetRootKey(TRootKey) {}

  // Opens the key: one that begins with "\" from the root, any other below the current key
  // (from the root when none is open). A missing key is created when canCreate is set and
  // the mask allows it; otherwise false. False too when the file is unreadable.
  virtual bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  // Makes path (below the root) the current key, opened with keyAccess.
  void ChangeKey(const std::string& path, uint32_t keyAccess);
  void CloseKey();
  bool KeyExists(const std::string& key);
  // Deletes the key (one that begins with "\\" from the root, any other below the current
  // key) with every key below it. False when it does not exist, when the mask does not allow
  // it, or when the file cannot be read or saved.
  bool DeleteKey(const std::string& key);
  const std::string& CurrentPath() const { return current_; }

  // The names of the keys directly below the current key (below the root when none is
  // open), replacing what strings held.
  void GetKeyNames(TStringList& strings);

  bool ValueExists(const std::string& name) const;
  // The kinds of value the class library tells apart.
  enum class TRegDataType { rdString, rdInteger, rdOther };
  struct TRegValueInfo {
    std::string Name;
    TRegDataType DataType;
  };
  // The values of the current key with their names and kinds; empty when no key is open.
  std::vector<TRegValueInfo> GetValueInfos() const;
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

 protected:
  // The path below the root that key names, as OpenKey reads it.
  std::string ResolveKey(const std::string& key) const;
  // OpenKey with its own mask for the create-or-open case (canCreate with a non-empty key);
  // plain opens use the object's mask.
  bool OpenKeyWith(const std::string& key, bool canCreate, uint32_t createAccess);

 private:
  void Write(const std::string& name, const platform::RegValue& value);
  std::string path_;
  platform::RegistryFile file_;
  std::string current_;
  bool open_ = false;
  uint32_t access_ = KEY_ALL_ACCESS;
  uint32_t keyAccess_ = 0;  // the mask the current key was opened with
};
