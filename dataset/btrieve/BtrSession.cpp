#include "dataset/btrieve/BtrSession.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "binding/BseUtils.h"
#include "binding/BtrErrs.h"
#include "binding/BtrIntrf.h"
#include "binding/BtrWObj.h"
#include "classlib/SysUtils.h"
#include "dataset/btrieve/BtrConv.h"
#include "dataset/btrieve/BtrDatabase.h"
#include "dataset/core/BseRights.h"
#include "platform/Threads.h"

namespace {

constexpr size_t kOptionsMax = 255;
constexpr int kClientTail = 12;  // bytes 12-15 carry the time; 0-11 stay zero

// A configuration section opened for reading; a missing key leaves every value absent.
class TConfigSection {
 public:
  explicit TConfigSection(const char* section) {
    registry_.SetAccess(KEY_READ);
    open_ = registry_.OpenKey(TBtrSession::ConfigurationKey(section), false);
  }
  bool Open() const { return open_; }
  // An absent value reads as empty.
  std::string Text(const char* name) const {
    return open_ && registry_.ValueExists(name) ? registry_.ReadString(name) : std::string();
  }
  // An absent value keeps the current one.
  bool Flag(const char* name, bool current) const {
    return open_ && registry_.ValueExists(name) ? registry_.ReadInteger(name) != 0 : current;
  }

 private:
  TRightsRegistry registry_;
  bool open_ = false;
};

// The time tails of the client ids held by the live sessions of the process. Two sessions
// with the same id would be one client of the engine, and the engine stop of the one that
// goes first would end the other's files, locks and transaction.
std::mutex& ClientIdLock() {
  static std::mutex lock;
  return lock;
}
std::set<uint32_t>& ClientIdsInUse() {
  static std::set<uint32_t> ids;
  return ids;
}

uint32_t TailOf(const uint8_t* id) {
  uint32_t tail = 0;
  std::memcpy(&tail, id + kClientTail, sizeof tail);
  return tail;
}

// Bytes 12-15 from a time of day: 'A' + milliseconds mod 26, 'A' + seconds mod 26, hour,
// minute.
void FillTimeTail(uint8_t* id, std::chrono::system_clock::time_point at) {
  const auto sinceEpoch = at.time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(at));
  std::tm local = {};
  localtime_r(&seconds, &local);
  id[kClientTail] = static_cast<uint8_t>('A' + ms % 26);
  id[kClientTail + 1] = static_cast<uint8_t>('A' + local.tm_sec % 26);
  id[kClientTail + 2] = static_cast<uint8_t>(local.tm_hour);
  id[kClientTail + 3] = static_cast<uint8_t>(local.tm_min);
}

}  // namespace

std::string TBtrSession::ConfigurationKey(const char* section) {
  return std::string(kBtrieveRootPath) + "\\Configuration\\" + section;
}

TBtrSession::TSessionNames TBtrSession::DefaultNames(const char* name, const char* directory) {
  TSessionNames names;
  names.hasName = name != nullptr;
  names.hasDirectory = directory != nullptr;
  if (name) names.name = name;
  if (directory) names.directory = directory;
  if (!name || !directory) {
    const TConfigSection section("Default Session");
    if (!name) {
      names.name = section.Text("Name");
      names.hasName = true;
    }
    if (!directory) {
      names.directory = section.Text("Directory");
      names.hasDirectory = true;
    }
  }
  return names;
}

TBtrSession::TBtrSession(TBapiListItem* owner, TQueltCollection* collection, const char* name,
                         const char* directory)
    : TBtrSession(owner, collection, DefaultNames(name, directory)) {}

TBtrSession::TBtrSession(TBapiListItem* owner, TQueltCollection* collection, const void* arg1,
                         const void* arg2)
    : TBtrSession(owner, collection, static_cast<const char*>(arg1),
                  static_cast<const char*>(arg2)) {}

TBtrSession::TBtrSession(TBapiListItem* owner, TQueltCollection* collection,
                         const TSessionNames& names)
    : TBaseSession(owner, collection, names.hasName ? names.name.c_str() : nullptr,
                   names.hasDirectory ? names.directory.c_str() : nullptr) {
  // Loading and unloading the engine, and the configuration it is started with, belong to
  // the main thread; a session of another thread calls whatever engine the process has.
  if (platform::IsMainThread()) {
    StartEngine();
    try {
      ReadConversionSwitches();
    } catch (...) {
      holdsEngine_ = false;
      UnloadBtrieveEngine();
      throw;
    }
  }
  ComputeClientId();
}

TBtrSession::~TBtrSession() { ReleaseClientId(); }

void TBtrSession::StartEngine() {
  const TConfigSection client("Btrieve Client");
  const std::string options = client.Text("Options").substr(0, kOptionsMax);
  const std::string dllName = LowerCase(client.Text("DLLName"));
  const int16_t status = LoadBtrieveEngine(options.c_str(), dllName.c_str());
  if (status != 0 && status != kStatusAlreadyInitialized) RaiseBtrieveErrorKey(status, options);
  holdsEngine_ = true;
}

void TBtrSession::ReadConversionSwitches() {
  const TConfigSection intl("Intl");
  SetIgnoreAnsiToOem(intl.Flag("IgnoreAnsiOem", false));
  SetIgnoreOemToAnsi(intl.Flag("IgnoreOemAnsi", false));
  // The codec flags are the process's: an absent value keeps what an earlier session read.
  const TConfigSection fields("Fields");
  TBtrFieldFlags flags = BtrFieldFlags;
  flags.Read = fields.Flag("Read", flags.Read);
  flags.Write = fields.Flag("Write", flags.Write);
  flags.SmallIntAsByte = fields.Flag("SmallIntAsByte", flags.SmallIntAsByte);
  flags.StringPaddedSpaces = fields.Flag("StringPaddedSpaces", flags.StringPaddedSpaces);
  flags.IntegersShowAsZero = fields.Flag("IntegersShowAsZero", flags.IntegersShowAsZero);
  BtrFieldFlags = flags;
}

void TBtrSession::ComputeClientId() {
  std::memset(clientId_, 0, sizeof clientId_);
  std::lock_guard<std::mutex> guard(ClientIdLock());
  auto at = std::chrono::system_clock::now();
  // A tail a live session holds already is taken from the next millisecond instead.
  constexpr int kMillisecondsPerDay = 24 * 60 * 60 * 1000;
  for (int tries = 0; tries < kMillisecondsPerDay; ++tries) {
    FillTimeTail(clientId_, at);
    if (ClientIdsInUse().count(TailOf(clientId_)) == 0) break;
    at += std::chrono::milliseconds(1);
  }
  clientIdTaken_ = ClientIdsInUse().insert(TailOf(clientId_)).second;
}

void TBtrSession::ReleaseClientId() {
  if (!clientIdTaken_) return;
  std::lock_guard<std::mutex> guard(ClientIdLock());
  ClientIdsInUse().erase(TailOf(clientId_));
  clientIdTaken_ = false;
}

void TBtrSession::BeforeDestruction() {
  TBaseSession::BeforeDestruction();
  if (databasesMade_) {
    // Ends this session's client in the engine (its locks and any transaction left); the
    // status is of no use to anyone now.
    TWinBtr stopper(clientId_);
    stopper.Stop();
  }
  if (holdsEngine_ && platform::IsMainThread()) {
    holdsEngine_ = false;
    UnloadBtrieveEngine();
  }
}

void TBtrSession::InstallRegistryRoot() {
  TRegistryRoot root;
  root.Path = kBtrieveRootPath;
  SetRegistryRoot(root);
}

std::string TBtrSession::DriverName() { return "BTRIEVE"; }

void TBtrSession::CreateDatabase(const TDatabaseDesc& descriptor, const TDatabaseOpenArgs& args,
                                 TBaseDatabase*& database) {
  database = NewObject<TBtrDatabase>(this, &Databases(), &descriptor, args, clientId_);
  databasesMade_ = true;
}

void TBtrSession::OpenDatabase(const char* name, const TDatabaseOpenArgs& args,
                               TBaseDatabase*& database) {
  database = nullptr;
  CheckParam(name);
  if (!IsPathName(name, true)) {
    TBaseSession::OpenDatabase(name, args, database);
    return;
  }
  // File names are put straight after the directory; one ending in '/', this system's own
  // separator, needs no '\' after it.
  std::string directory = ShortString(name);
  if (directory.back() != '/') AddBackslash(std::string(directory), directory);
  TDatabaseDesc descriptor = {};
  StrCopyBounded(descriptor.Name, sizeof descriptor.Name, kDirectoryDatabaseName);
  StrCopyBounded(descriptor.PhysicalName, sizeof descriptor.PhysicalName, directory);
  StrCopyBounded(descriptor.DbType, sizeof descriptor.DbType, "BTRIEVE");
  CreateDatabase(descriptor, args, database);
}
