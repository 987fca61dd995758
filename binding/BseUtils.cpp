/*
 * Implements the binding's text and buffer routines. Short-string producers read and write at most
 * ShortStringMax bytes, buffer routines work on raw regions with 16-bit counts, and the
 * null-terminated helpers cut text to fixed fields. GetNetUserName asks for the login name first
 * and falls back to the password entry of the effective user.
 */
#include "binding/BseUtils.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "classlib/SysUtils.h"

namespace {

// A short string is never read past its bound, whatever the std::string holds.
std::string_view ShortView(const std::string& s) {
  return std::string_view(s).substr(0, ShortStringMax);
}

const unsigned char* Bytes(const void* p) { return static_cast<const unsigned char*>(p); }

// Copies name into out (NetUserNameSize bytes) with its terminator; false for a null or
// empty name.
bool CopyUserName(const char* name, char* out) {
  if (!name || !*name) return false;
  // Bounded to NetUserNameSize - 1 so that the terminator still fits in out's 256 bytes.
  const std::size_t n = ::strnlen(name, NetUserNameSize - 1);
  std::memcpy(out, name, n);
  out[n] = '\0';
  return true;
}

}  // namespace

void KeepNumericChars(const std::string& source, std::string& out) {
  std::string kept;
  for (char c : ShortView(source))
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') kept += c;
  out = std::move(kept);
}

void FixedToStr(const void* source, uint16_t length, std::string& out) {
  const std::size_t n = std::min<std::size_t>(length, ShortStringMax);
  // A length of 300 reads only 255 bytes before trimming.
  out = Trim(std::string_view(static_cast<const char*>(source), n));
}

void FixedToStrZ(const void* source, uint16_t length, std::string& out) {
  FixedToStr(source, length, out);
  // A 255-character text is cut to 254 so that, with its 0 byte, out still holds at most 255
  // bytes.
  if (out.size() >= ShortStringMax) out.resize(ShortStringMax - 1);
  out += '\0';
}

int32_t CompareBytes(const void* a, const void* b, uint16_t length) {
  // memcmp is skipped for length 0, and its sign is folded to -1, 0 or 1 by (r > 0) - (r < 0).
  const int r = length ? std::memcmp(a, b, length) : 0;
  return (r > 0) - (r < 0);
}

void AppendChar(std::string& s, std::size_t maxLength, char c) {
  if (s.size() < std::min(maxLength, ShortStringMax)) s += c;
}

void AddBackslash(const std::string& source, std::string& out) {
  std::string path(ShortView(source));
  if (path.empty() || path.back() != '\\') AppendChar(path, ShortStringMax, '\\');
  out = std::move(path);
}

void ZeroFill(void* buffer, uint16_t count) {
  if (count) std::memset(buffer, 0, count);
}

void CharString(char c, uint16_t count, std::string& out) { out.assign(count, c); }

bool IsAllZero(const void* buffer, uint16_t count) {
  const unsigned char* p = Bytes(buffer);
  return std::all_of(p, p + count, [](unsigned char b) { return b == 0; });
}

uint16_t RemoveChar(const std::string& source, char c, std::string& out) {
  std::string kept;
  for (char ch : ShortView(source))
    if (ch != c) kept += ch;
  out = std::move(kept);
  // At most 255 characters survive ShortView, so the count fits in 16 bits.
  return static_cast<uint16_t>(out.size());
}

void ReplaceChar(void* buffer, uint16_t length, char oldChar, char newChar) {
  char* p = static_cast<char*>(buffer);
  std::replace(p, p + length, oldChar, newChar);
}

void ReplaceCharOutsideQuotes(void* buffer, uint16_t length, char oldChar, char newChar,
                              char quote) {
  char* p = static_cast<char*>(buffer);
  bool inside = false;
  // Example: "a,'b,c',d" with ',' replaced by ';' and quote '\'' becomes "a;'b,c';d".
  for (uint16_t i = 0; i < length; ++i) {
    if (p[i] == quote)
      inside = !inside;
    else if (!inside && p[i] == oldChar)
      p[i] = newChar;
  }
}

bool IsPathName(const char* name, bool checkDot) {
  if (!name) return false;
  const std::string_view s(name);
  // '/' too: on this system directories are written with it, and no alias name holds one.
  if (s.find_first_of(":\\/") != std::string_view::npos) return true;
  return checkDot && s.find('.') != std::string_view::npos;
}

uint32_t MinCardinal(uint32_t a, uint32_t b) { return std::min(a, b); }

bool StrReplaceFirst(char* text, const char* search, const char* replacement,
                     uint16_t maxLength) {
  if (!text || !search || !*search) return false;
  const char* hit = std::strstr(text, search);
  if (!hit) return false;
  const std::string_view whole(text);
  const std::size_t at = static_cast<std::size_t>(hit - text);
  const std::string_view rest = whole.substr(at + std::strlen(search));
  const std::string_view inserted = replacement ? std::string_view(replacement) : std::string_view();
  // Built aside: the replacement may be longer than the search text, and the rest must not be
  // overwritten before it is copied.
  std::string result;
  result.reserve(at + inserted.size() + rest.size());
  result.append(whole.substr(0, at)).append(inserted).append(rest);
  // Example: text "abc", search "b", replacement "XY" and maxLength 3 give "aXYc", which is cut to
  // "aXY" and terminated at text[3].
  const std::size_t n = std::min<std::size_t>(result.size(), maxLength);
  std::memcpy(text, result.data(), n);
  text[n] = '\0';
  return true;
}

char* StrCutAt(char* text, char c) {
  if (!text) return text;
  if (char* at = std::strchr(text, c)) *at = '\0';
  return text;
}

void StrCopyBounded(char* field, std::size_t size, std::string_view text) {
  const std::size_t n = std::min(text.size(), size - 1);
  // memcpy is skipped for an empty text, whose data pointer may be null; the memset then fills
  // from the terminator to the end of the field.
  if (n != 0) std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, size - n);
}

std::string_view BoundedText(const char* text, std::size_t max) {
  // strnlen stops at max, so a text with no terminator in its first max bytes is read as max
  // characters.
  return text ? std::string_view(text, strnlen(text, max)) : std::string_view();
}

void GetNetUserName(char* out) {
  out[0] = '\0';
  char login[NetUserNameSize];
  // When getlogin_r fails or gives an empty name, the name in the effective user's password entry
  // is used instead.
  if (::getlogin_r(login, sizeof login) == 0 && CopyUserName(login, out)) return;
  if (const passwd* pw = ::getpwuid(::geteuid())) CopyUserName(pw->pw_name, out);
}
