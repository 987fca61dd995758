// TBtrSession: the engine session of the Btrieve driver. Its construction reads the library's
// configuration from the registry ("Btrieve Client", "Intl", "Fields", "Default Session"
// under the root's "Configuration" key) and, on the main thread, loads and starts the record
// engine with the configured options; its databases are Btrieve databases that call the
// engine with the session's own client id. Its destruction stops that client and lets go of
// the engine.
//
// Sessions are made with NewObject (the facade's engine class) and freed with FreeObject.
#pragma once

#include <cstdint>
#include <string>

#include "binding/BtrRegistry.h"
#include "dataset/core/BseSession.h"

// The name a directory opened as a database is given.
inline constexpr const char* kDirectoryDatabaseName = "Btrieve (FILE.DDF)";
inline constexpr int kClientIdSize = 16;

class TBtrSession : public TBaseSession {
 public:
  // Slot 0. A nil name or directory is taken from the configuration's "Default Session".
  // On the main thread the record engine is started with the configured options; a start
  // that fails raises EBtrieveEngineError (the options as its key text) and no session is
  // made.
  TBtrSession(TBapiListItem* owner, TQueltCollection* collection, const char* name,
              const char* directory);
  TBtrSession(TBapiListItem* owner, TQueltCollection* collection, const void* arg1,
              const void* arg2);
  ~TBtrSession() override;
  // The base destruction; then the engine stop for this session's client when it made
  // databases, and the session's hold on the engine goes (on the main thread).
  void BeforeDestruction() override;

  void InstallRegistryRoot() override;                                      // 5
  std::string DriverName() override;                                        // 8
  void CreateDatabase(const TDatabaseDesc& descriptor, const TDatabaseOpenArgs& args,
                      TBaseDatabase*& database) override;                   // 18
  // A name that is a path opens that directory as a Btrieve database; any other is an alias.
  void OpenDatabase(const char* name, const TDatabaseOpenArgs& args,
                    TBaseDatabase*& database) override;                     // 19

  const uint8_t* ClientId() const { return clientId_; }
  bool DatabasesMade() const { return databasesMade_; }
  // Whether this session started the engine (and so holds it until it goes).
  bool HoldsEngine() const { return holdsEngine_; }

  // The key of one configuration section: root + "\Configuration\" + section.
  static std::string ConfigurationKey(const char* section);

 protected:
  void SetDatabasesMade() { databasesMade_ = true; }

 private:
  struct TSessionNames {
    std::string name;
    std::string directory;
    bool hasName = false;
    bool hasDirectory = false;
  };
  TBtrSession(TBapiListItem* owner, TQueltCollection* collection, const TSessionNames& names);
  // The caller's name and directory, nil ones from "Default Session" (in any thread).
  static TSessionNames DefaultNames(const char* name, const char* directory);
  // "Btrieve Client": the engine start; then "Intl" and "Fields".
  void StartEngine();
  void ReadConversionSwitches();
  void ComputeClientId();
  void ReleaseClientId();

  uint8_t clientId_[kClientIdSize] = {};
  bool databasesMade_ = false;
  bool holdsEngine_ = false;
  bool clientIdTaken_ = false;
};
