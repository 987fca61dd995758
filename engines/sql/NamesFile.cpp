/*
 * Finds and parses the names file. NamesFilePath takes the environment variable's path when it is
 * set and non-empty, else the file name in the registry file's directory. ReadNamesFile reads that
 * file line by line, tracking the current section, and turns each "name=value" line of a known
 * section into one entry by splitting the value on semicolons.
 */
#include "engines/sql/NamesFile.h"

#include <cstdlib>
#include <fstream>

#include "engines/sql/SqlApi.h"
#include "engines/sql/TextUtil.h"
#include "platform/RegistryFile.h"

namespace sqlengine {
namespace {

// Each part is trimmed and at least one part is always returned: "a;;b" gives "a", "", "b".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(Trim(text.substr(start, at - start)));
  parts.push_back(Trim(text.substr(start)));
  return parts;
}

}  // namespace

std::string NamesFilePath() {
  const char* env = std::getenv(kNamesFileVariable);
  if (env && *env) return env;
  const std::string registry = platform::RegistryFile::DefaultPath();
  const size_t slash = registry.rfind('/');
  // A registry path with no slash gives the bare file name, relative to the working directory.
  return (slash == std::string::npos ? std::string() : registry.substr(0, slash + 1)) + kNamesFileName;
}

std::vector<DatabaseEntry> ReadNamesFile(const std::string& path) {
  std::vector<DatabaseEntry> entries;
  std::ifstream in(path);
  enum { kNone, kLocal, kRemote } section = kNone;
  for (std::string line; std::getline(in, line);) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      const std::string name = Upper(Trim(line.substr(1, line.size() - 2)));
      // Any other section name switches to kNone, so its lines are skipped until a known section
      // starts.
      section = name == "LOCAL" ? kLocal : name == "REMOTE" ? kRemote : kNone;
      continue;
    }
    const size_t eq = line.find('=');
    if (section == kNone || eq == std::string::npos) continue;
    DatabaseEntry e;
    e.name = Trim(line.substr(0, eq));
    if (e.name.empty() || e.name.size() >= kDatabaseNameSize) continue;
    const std::vector<std::string> parts = Split(line.substr(eq + 1), ';');
    // parts[0] always exists; "X=/data;;bob" gives dictionary "/data", since an empty second part
    // falls back, and user "bob".
    e.dataDirectory = parts[0];
    e.dictionaryDirectory = parts.size() > 1 && !parts[1].empty() ? parts[1] : parts[0];
    if (parts.size() > 2) e.user = parts[2];
    if (parts.size() > 3) e.password = parts[3];
    e.remote = section == kRemote;
    // Duplicate names are each kept, in file order.
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace sqlengine
