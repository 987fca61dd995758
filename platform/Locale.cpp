#include "platform/Locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstring>
#include <optional>

namespace platform {
namespace {

// The user's locale as the environment names it (LANG, LC_TIME, LC_NUMERIC), read without
// switching the process to it: printf and strtod elsewhere keep the "C" conventions. A
// locale that is not installed falls back to "C".
class UserLocale {
 public:
  UserLocale() : locale_(::newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", locale_t{})) {
    if (!locale_) locale_ = ::newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "C", locale_t{});
  }
  ~UserLocale() {
    if (locale_) ::freelocale(locale_);
  }
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;

  const char* Item(nl_item item) const {
    return locale_ ? ::nl_langinfo_l(item, locale_) : ::nl_langinfo(item);
  }

 private:
  locale_t locale_;
};

// The class library's letters for one strftime conversion ("%d", "%-m", "%b" ...), empty
// for one that has no place in a short date.
std::string DateLetters(char conversion, bool unpadded) {
  switch (conversion) {
    case 'd': case 'e': return unpadded ? "d" : "dd";
    case 'm': return unpadded ? "M" : "MM";
    case 'b': case 'h': return "MMM";
    case 'B': return "MMMM";
    case 'a': return "ddd";
    case 'A': return "dddd";
    case 'y': return "yy";
    case 'C': case 'G': case 'Y': return "yyyy";
    case 'D': return "MM/dd/yy";
    case 'F': return "yyyy-MM-dd";
    default: return {};
  }
}

}  // namespace

void ReadDateFormat(const char* fmt, LocaleFacts& f) {
  std::string out;
  char sep = 0;
  for (const char* p = fmt; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c != '%') {
      if (!sep && c < 0x80 && std::ispunct(c)) sep = static_cast<char>(c);
      // A literal letter would read as a date token: it is quoted.
      if (c < 0x80 && std::isalpha(c)) out += std::string("'") + static_cast<char>(c) + "'";
      else out += static_cast<char>(c);
      continue;
    }
    // glibc's flags and field width: "-" and "_" drop the padding.
    bool unpadded = false;
    while (p[1] && std::strchr("-_0^#", p[1])) unpadded |= (*++p == '-' || *p == '_');
    while (p[1] && std::isdigit(static_cast<unsigned char>(p[1]))) ++p;
    if (!p[1]) break;
    const char conversion = *++p;
    if (conversion == 'D' && !sep) sep = '/';
    if (conversion == 'F' && !sep) sep = '-';
    out += DateLetters(conversion, unpadded);
  }
  if (!out.empty()) f.shortDateFormat = out;
  if (sep) f.dateSeparator = sep;
}

namespace {

LocaleFacts FromProcessLocale() {
  LocaleFacts f;
  const UserLocale locale;
  if (const char* fmt = locale.Item(D_FMT); fmt && *fmt) ReadDateFormat(fmt, f);
  // A separator that takes more than one byte (a UTF-8 narrow space) has no one-character
  // form: the default stays.
  if (const char* point = locale.Item(RADIXCHAR); point && std::strlen(point) == 1)
    f.decimalSeparator = *point;
  if (const char* group = locale.Item(THOUSEP); group && std::strlen(group) == 1)
    f.thousandSeparator = *group;
  return f;
}

std::optional<LocaleFacts>& Slot() {
  static std::optional<LocaleFacts> facts;
  return facts;
}

}  // namespace

const LocaleFacts& GetLocaleFacts() {
  if (!Slot()) Slot() = FromProcessLocale();
  return *Slot();
}

void SetLocaleFacts(const LocaleFacts& facts) { Slot() = facts; }

void ResetLocaleFacts() { Slot().reset(); }

}  // namespace platform
