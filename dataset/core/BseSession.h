// TBaseSession: the abstract engine session. It owns the open databases, resolves a database
// name (an alias or a directory) into a database descriptor, keeps aliases and their
// parameters as configuration records and in the registry, converts text between the OEM and
// ANSI code pages, and answers the session-level questions of the engine facade. A driver
// session supplies the registry root (slot 5) and makes the concrete databases (slot 18).
//
// The numbered virtual operations ("slots") keep their order and numbers: drivers override by
// number. Most are placeholders that raise not-supported. Sessions are made with NewObject
// (AfterConstruction installs the driver's registry root) and freed with FreeObject.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "classlib/Registry.h"
#include "dataset/core/BseDatabase.h"
#include "dataset/core/BseList.h"
#include "dataset/core/BseListTable.h"
#include "dataset/core/DatabaseDesc.h"
#include "dataset/core/FieldDesc.h"

class TMemTable;

inline constexpr int kSessionNameSize = 32;
inline constexpr int kSessionDirSize = 261;

#pragma pack(push, 1)
// What GetInfo (slots 7 and 47) reports of a session.
struct TSessionInfo {
  uint16_t SessionNumber;  // the session's index in the facade's collection
  char Name[32];
  uint16_t DatabaseCount;
  uint16_t CursorCount;    // over all databases
  uint16_t Spare;
  char Directory[261];
  char PrivateDirectory[261];
};

// One row of a configuration tree.
struct TConfigTreeRow {
  char szNodeName[32];
  char szDescription[128];
  uint16_t iDataType;
  char szValue[128];
  int16_t bHasSubNodes;
};
#pragma pack(pop)

static_assert(sizeof(TSessionInfo) == 562);
static_assert(offsetof(TSessionInfo, Name) == 2);
static_assert(offsetof(TSessionInfo, DatabaseCount) == 34);
static_assert(offsetof(TSessionInfo, CursorCount) == 36);
static_assert(offsetof(TSessionInfo, Directory) == 40);
static_assert(offsetof(TSessionInfo, PrivateDirectory) == 301);
static_assert(sizeof(TConfigTreeRow) == 292);
static_assert(offsetof(TConfigTreeRow, szDescription) == 32);
static_assert(offsetof(TConfigTreeRow, iDataType) == 160);
static_assert(offsetof(TConfigTreeRow, szValue) == 162);
static_assert(offsetof(TConfigTreeRow, bHasSubNodes) == 290);

// One name and value of a parameter text.
struct TParamPair {
  std::string Name;
  std::string Value;
};

// Splits a parameter text (items of a name, ':', the value in double quotes and ';') into
// its pairs. Inside quotes every character belongs to the value; a pair without its closing
// quote is dropped.
std::vector<TParamPair> ParseParamText(const char* text);

class TBaseSession : public TBapiListItem {
 public:
  // Property ids known here.
  static constexpr uint32_t kPropDirectory = 0x20002;
  static constexpr uint32_t kPropValue = 0x20003;
  static constexpr uint32_t kPropValueToo = 0x2000C;

  // Slot 0. name and directory are null-terminated texts or nullptr.
  TBaseSession(TBapiListItem* owner, TQueltCollection* collection, const char* name,
               const char* directory);
  // The class-reference form: arg1 is the name, arg2 the directory.
  TBaseSession(TBapiListItem* owner, TQueltCollection* collection, const void* arg1,
               const void* arg2);
  ~TBaseSession() override;
  // The list-item base, then the registry root (slot 5).
  void AfterConstruction() override;
  // Frees the databases (each frees its cursors), the configuration records and the list
  // cursors.
  void BeforeDestruction() override;

  // Slots 1-2.
  void GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) override;
  void SetProp(uint32_t id, intptr_t value) override;

  virtual uint16_t SetSessionNumber(uint16_t number);                    // 4
  virtual void InstallRegistryRoot() = 0;                                // 5
  virtual bool Query6();                                                 // 6
  virtual void GetInfo(TSessionInfo& info);                              // 7
  virtual std::string DriverName();                                      // 8
  virtual void SetDatabaseType(int32_t flag, TDatabaseDesc& descriptor);  // 9
  virtual void ResolveName(const char* name, TDatabaseDesc& descriptor, int32_t flag);  // 10
  virtual void ResolveNameDefault(const char* name, TDatabaseDesc& descriptor);  // 11
  virtual void Reserved12();                                             // 12
  virtual void Reserved13();                                             // 13
  virtual void Reserved14();                                             // 14
  virtual void Reserved15();                                             // 15
  virtual void Reserved16();                                             // 16
  virtual void Reserved17();                                             // 17
  virtual void CreateDatabase(const TDatabaseDesc& descriptor, const TDatabaseOpenArgs& args,
                              TBaseDatabase*& database);                 // 18
  virtual void OpenDatabase(const char* name, const TDatabaseOpenArgs& args,
                            TBaseDatabase*& database);                   // 19
  virtual int32_t Count20();                                             // 20
  // record holds 156 bytes.
  virtual void Record156(void* record);                                  // 21
  virtual void OpenAliasList(TBaseTable*& cursor);                       // 22
  virtual void CloseList(TBaseTable*& cursor);                           // 23
  virtual void Nothing24();                                              // 24
  virtual int32_t* SessionValueAddress();                                // 25
  virtual void Reserved26();                                             // 26
  virtual void CountAllCursors(bool flag, const char* name, int32_t a, uint32_t& total);  // 27
  virtual void Reserved28();                                             // 28
  virtual void Reserved29();                                             // 29
  virtual void Reserved30();                                             // 30
  virtual void Reserved31();                                             // 31
  virtual void Reserved32();                                             // 32
  virtual void Reserved33();                                             // 33
  // dst receives length bytes converted from src (the two may be the same buffer).
  virtual void OemToAnsi(char* dst, uint32_t& result, uint16_t length, const char* src);  // 34
  virtual void AnsiToOem(char* dst, uint32_t& result, uint16_t length, const char* src);  // 35
  virtual void RegisterCallback(int32_t type, intptr_t data, void* function,
                                uint16_t size);                          // 36
  virtual void Reserved37();                                             // 37
  virtual void Reserved38();                                             // 38
  virtual void Reserved39();                                             // 39
  virtual void Reserved40();                                             // 40
  virtual void Nothing41();                                              // 41
  // record holds 32 bytes.
  virtual void Record32(void* record);                                   // 42
  // record holds 346 bytes.
  virtual void Record346(void* record);                                  // 43
  // record holds 327 bytes: zero-filled, then the number of sessions in the owner's
  // collection (16-bit) and the session's directory.
  virtual void GetSessionCountAndDirectory(void* record);                // 44
  virtual void Reserved45();                                             // 45
  // record holds 14 bytes.
  virtual void Record14(void* record);                                   // 46
  virtual void GetInfoEx(TSessionInfo& info);                            // 47
  // buffer holds NetUserNameSize bytes.
  virtual void GetNetUserName(char* buffer);                             // 48
  virtual void AddAlias(const char* name, const char* driverType, const char* paramText,
                        int32_t flag);                                   // 49
  virtual void RemoveAlias(const char* name, int32_t flag, int32_t number);  // 50
  virtual void WriteParams(TRegistry& registry, const char* paramText);  // 51
  // Writes the alias into the registry; a key that cannot be opened or created raises
  // CFGCANNOTWRITE.
  virtual void SaveAlias(const char* name, const char* paramText);       // 52
  virtual void DeleteAlias(const char* name);                            // 53
  virtual void FillConfigTree(TMemTable* table);                         // 54
  virtual void Reserved55();                                             // 55
  virtual void Reserved56();                                             // 56
  virtual void Reserved57();                                             // 57
  virtual void Reserved58();                                             // 58
  // Returns when a configuration record's path contains path; else raises end-of-file.
  virtual void ConfigExists(const char* path);                           // 59
  virtual void Reserved60();                                             // 60
  // The record whose path equals path: its count, at most descCapacity descriptors and at
  // most valuesSize bytes of its values are copied out. None: end-of-file.
  virtual void FindConfig(const char* path, void* values, uint16_t valuesSize,
                          TFieldDesc* descriptors, uint16_t descCapacity,
                          int32_t& count);                               // 61
  // A new record unless one with that path exists.
  virtual void AddConfig(const char* path, const void* values, const TFieldDesc* descriptors,
                         int32_t count);                                 // 62
  virtual void ModifyConfig(const char* path, const void* values,
                            const TFieldDesc* descriptors, int32_t count);  // 63
  virtual void DeleteConfig(const char* path);                           // 64
  virtual void Reserved65();                                             // 65
  virtual void Reserved66();                                             // 66
  virtual void Reserved67();                                             // 67
  virtual void Reserved68();                                             // 68
  virtual void Reserved69();                                             // 69
  virtual void Reserved70();                                             // 70

  // The facade's configuration tree: an in-memory table of TConfigTreeRow named by path,
  // owned by the session and kept in its list-cursor collection, filled by slot 54.
  void OpenConfigTree(const char* path, TBaseTable*& cursor);
  // Replaces the private directory (cut to 260 characters).
  void SetPrivateDirectory(const char* directory);

  const TRegistryRoot& RegistryRoot() const { return registryRoot_; }
  bool IgnoreAnsiToOem() const { return ignoreAnsiToOem_; }
  bool IgnoreOemToAnsi() const { return ignoreOemToAnsi_; }
  void SetIgnoreAnsiToOem(bool value) { ignoreAnsiToOem_ = value; }
  void SetIgnoreOemToAnsi(bool value) { ignoreOemToAnsi_ = value; }
  TQueltCollection& Databases() { return *databases_; }
  TQueltCollection& ConfigRecords() { return *configuration_; }
  TQueltCollection& ListCursors() { return *listCursors_; }
  const char* Name() const { return name_; }
  const char* Directory() const { return directory_; }
  const char* PrivateDirectory() const { return privateDirectory_; }
  uint16_t SessionNumberValue() const { return sessionNumber_; }
  // The registry key path of an alias: root path + "\Aliases\" + alias.
  std::string AliasKey(const char* alias) const;

 protected:
  void SetRegistryRoot(const TRegistryRoot& root);

 private:
  TRegistryRoot registryRoot_;
  bool ignoreAnsiToOem_ = false;
  bool ignoreOemToAnsi_ = false;
  int32_t sessionValue_ = 0;
  TObjectPtr<TQueltCollection> databases_;
  TObjectPtr<TQueltCollection> configuration_;
  uint16_t sessionNumber_ = 0;
  char name_[kSessionNameSize] = {};
  char directory_[kSessionDirSize] = {};
  char privateDirectory_[kSessionDirSize] = {};
  TObjectPtr<TQueltCollection> listCursors_;
  int32_t propertyValue_ = 0;
};
