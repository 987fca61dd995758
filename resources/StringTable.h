#pragma once

#include <span>
#include <string_view>

namespace resources {

// The text of Btrieve status s is string resource kStatusTextBase + s.
inline constexpr int kStatusTextBase = 5000;

struct StringEntry {
  int id;
  const char* text;
};

// The text of string resource `id`; empty when the table has no such entry.
std::string_view LoadStr(int id);

// Every entry of the string table, sorted by id.
std::span<const StringEntry> StringEntries();

}  // namespace resources
