/*
 * Builds the SQL-aware session's decisions: whether a database description keeps an '@' type,
 * which parameters a new SQL database gets, and whether the alias list comes from the engine or
 * from the registry alone. sqlLoaded_ records whether this session loaded the engine libraries;
 * LoadSqlLibraries sets it, and BeforeDestruction clears it after unloading when this session is
 * the last one.
 */
#include "dataset/sql/SqlSession.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "binding/BseUtils.h"
#include "dataset/sql/SqlIntrf.h"
#include "dataset/sql/SqlTable.h"
#include "platform/Paths.h"
#include "platform/Threads.h"

void TBtrSqlSession::BeforeDestruction() {
  TBtrSession::BeforeDestruction();
  // The session leaves its collection only when it is freed, after this.
  const bool lastSession =
      !Collection() || Collection()->Count() - (Collection()->IndexOf(this) >= 0 ? 1 : 0) == 0;
  // Off the main thread the libraries stay loaded even though sqlLoaded_ is cleared.
  if (sqlLoaded_ && lastSession && platform::IsMainThread()) UnloadSqlEngine();
  sqlLoaded_ = false;
}

void TBtrSqlSession::SetDatabaseType(int32_t flag, TDatabaseDesc& descriptor) {
  if (descriptor.DbType[0] != '@') {
    TBtrSession::SetDatabaseType(flag, descriptor);
    return;
  }
  // A name containing '@' keeps the '@' type without looking at the disk.
  if (std::strchr(descriptor.Name, '@')) return;
  const std::string directory(descriptor.PhysicalName,
                              strnlen(descriptor.PhysicalName, sizeof descriptor.PhysicalName));
  std::error_code ec;
  // USER.DDF is appended directly, so PhysicalName must already end with a separator: "C:\DATA\"
  // gives "C:\DATA\USER.DDF"; a failure to check the file counts as absent and falls to the base
  // rule.
  const std::string dictionary = platform::MapPath(directory + kSqlUserDictionary);
  if (!std::filesystem::exists(dictionary, ec)) TBtrSession::SetDatabaseType(flag, descriptor);
}

void TBtrSqlSession::CreateDatabase(const TDatabaseDesc& descriptor,
                                    const TDatabaseOpenArgs& args, TBaseDatabase*& database) {
  database = nullptr;
  const TDatabaseDesc copy = descriptor;
  TDatabaseOpenArgs withParams = args;
  // The alias's parameters as AddAlias keeps them: every value, with its terminator, in one
  // buffer of kParamValuesMax bytes, so never more pairs than that.
  std::vector<TFieldDesc> descriptors;
  char values[kParamValuesMax] = {};
  // Parameters passed in take precedence; only when none are given is the record at
  // \DATABASES\<name>\DB INFO read.
  if (args.ParamCount == 0) {
    descriptors.resize(kParamValuesMax);
    const std::string path = std::string("\\DATABASES\\") +
                             std::string(copy.Name, strnlen(copy.Name, sizeof copy.Name)) +
                             "\\DB INFO";
    try {
      int32_t count = 0;
      FindConfig(path.c_str(), values, sizeof values, descriptors.data(),
                 static_cast<uint16_t>(descriptors.size()), count);
      withParams.ParamCount = static_cast<uint16_t>(count);
      withParams.ParamDescs = descriptors.data();
      withParams.ParamValues = values;
    } catch (const EQueltEOFError&) {
      // No record: no parameters.
    }
  }
  auto* made = NewObject<TBtrSqlDatabase>(this, &Databases(), &copy, withParams, ClientId());
  CheckHandle(made);
  SetDatabasesMade();
  database = made;
}

void TBtrSqlSession::OpenAliasList(TBaseTable*& cursor) {
  cursor = nullptr;
  // The conditions run in order: a service already marked unavailable skips the version check, and
  // the version check may load the engine before LoadSqlLibraries runs.
  if (!DbNamesUnavailable && CheckSqlEngineVersion() && LoadSqlLibraries()) {
    cursor = OpenOrFree(NewObject<TSSQLDatabaseTable>(this, &RegistryRoot(), &ConfigRecords(),
                                                      &ListCursors()));
    return;
  }
  // Asked once: the engine stays missing (or of another version) for the whole process.
  DbNamesUnavailable = true;
  TBtrSession::OpenAliasList(cursor);
}

bool TBtrSqlSession::LoadSqlLibraries() {
  // A failed load leaves sqlLoaded_ false, so the next call tries to load again.
  if (!sqlLoaded_ && LoadSqlEngine() == 0) sqlLoaded_ = true;
  return sqlLoaded_;
}
