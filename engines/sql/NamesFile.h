// The SQL engine's names file: the databases "@NAME" logs in to, and what the
// database-name service lists. A text file of two sections, each line one database:
//
//   [Local]
//   NAME=data directory;dictionary directory;user;password
//   [Remote]
//   NAME=...
//
// The dictionary directory defaults to the data directory; with a user given, a login
// must name that user (letter case ignored) and its password. Lines starting with ";"
// or "#" are comments. Names longer than 19 characters cannot be listed and are ignored.
// The path comes from MAROVELL_SQL_NAMES, else "sqlnames.ini" beside the registry file.
#pragma once

#include <string>
#include <vector>

namespace sqlengine {

inline constexpr const char* kNamesFileVariable = "MAROVELL_SQL_NAMES";
inline constexpr const char* kNamesFileName = "sqlnames.ini";

struct DatabaseEntry {
  std::string name;
  std::string dataDirectory;
  std::string dictionaryDirectory;
  std::string user;
  std::string password;
  bool remote = false;
};

std::string NamesFilePath();
// The entries of the file at `path`; a missing file has none.
std::vector<DatabaseEntry> ReadNamesFile(const std::string& path);

}  // namespace sqlengine
