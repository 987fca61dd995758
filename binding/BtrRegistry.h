// Where the Btrieve data layer keeps its settings in the registry: the library's
// configuration and its aliases lie below one root, and the programs that find their data
// folders through an alias read the same keys.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* kBtrieveRootPath = "\\Software\\Quelt\\Btrieve";

// The key of one alias below the root; its "PhysicalName" value is the alias's folder.
inline std::string BtrieveAliasKey(std::string_view alias) {
  return std::string(kBtrieveRootPath) + "\\Aliases\\" + std::string(alias);
}
