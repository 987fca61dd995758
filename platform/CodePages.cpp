#include "platform/CodePages.h"

#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

// Converts with iconv, putting '?' for each byte that has no form in the target code page.
std::string Convert(const char* to, const char* from, const std::string& text) {
  bool plainAscii = true;
  for (unsigned char c : text)
    if (c >= 0x80) { plainAscii = false; break; }
  if (plainAscii) return text;

  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out;
  out.resize(text.size() * 4 + 4);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* dst = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    if (::iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen with 4x room, but never loop on it
    // Invalid or unmappable: skip one input byte (or one UTF-8 sequence) and write '?'.
    size_t skip = 1;
    if (std::string(from) == "UTF-8") {
      unsigned char lead = static_cast<unsigned char>(*in);
      skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (skip > inLeft) skip = inLeft;
    }
    in += skip;
    inLeft -= skip;
    if (outLeft > 0) {
      *dst++ = '?';
      --outLeft;
    }
  }
  ::iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::string AnsiToOem(const std::string& ansi) { return Convert("CP437", "CP1252", ansi); }
std::string OemToAnsi(const std::string& oem) { return Convert("CP1252", "CP437", oem); }
std::string AnsiToUtf8(const std::string& ansi) { return Convert("UTF-8", "CP1252", ansi); }
std::string Utf8ToAnsi(const std::string& utf8) { return Convert("CP1252", "UTF-8", utf8); }

}  // namespace platform
