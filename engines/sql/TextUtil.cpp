/*
 * Lower, Upper and Trim pass each byte through unsigned char, so bytes above 127 reach the ctype
 * functions as valid values rather than negative ones.
 */
#include "engines/sql/TextUtil.h"

#include <algorithm>
#include <cctype>

namespace sqlengine {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text, bool semicolons) {
  auto blank = [&](char c) { return std::isspace(static_cast<unsigned char>(c)) || (semicolons && c == ';'); };
  // Both loops stop when begin meets end, so an all-blank text yields an empty string.
  size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string TrimmedText(const uint8_t* data, size_t size) {
  size_t begin = 0;
  // When no zero byte exists, find returns data + size, so the whole field counts.
  size_t end = std::find(data, data + size, 0) - data;
  while (begin < end && data[begin] <= ' ') ++begin;
  while (end > begin && data[end - 1] <= ' ') --end;
  return std::string(reinterpret_cast<const char*>(data) + begin, end - begin);
}

std::string QuotedName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    // Each quote is written twice: a"b becomes "a""b".
    if (c == '"') out += c;
  }
  return out + "\"";
}

}  // namespace sqlengine
