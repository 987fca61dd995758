// Small text helpers of the SQL engine: names compare without regard to letter case,
// dictionary texts are fixed-width and padded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sqlengine {

std::string Lower(std::string text);
std::string Upper(std::string text);
// `text` without white space (and, with `semicolons`, without ";") at either end.
std::string Trim(const std::string& text, bool semicolons = false);
// A fixed-width text up to its first #0, blanks and control characters cut at both ends.
std::string TrimmedText(const uint8_t* data, size_t size);
// `name` as an SQL identifier: in double quotes, inner quotes doubled.
std::string QuotedName(const std::string& name);

}  // namespace sqlengine
