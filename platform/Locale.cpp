#include "platform/Locale.h"

#include <langinfo.h>
#include <locale.h>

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

// Turns a strftime date format ("%m/%d/%Y", "%d.%m.%y") into the class library's form.
LocaleFacts FromProcessLocale() {
  LocaleFacts f;
  const UserLocale locale;
  const char* fmt = locale.Item(D_FMT);
  if (fmt && *fmt) {
    std::string out;
    char sep = 0;
    for (const char* p = fmt; *p; ++p) {
      if (*p != '%') {
        if (!sep) sep = *p;
        out += *p;
        continue;
      }
      ++p;
      if (!*p) break;
      switch (*p) {
        case 'd': case 'e': out += "dd"; break;
        case 'm': out += "MM"; break;
        case 'y': out += "yy"; break;
        case 'Y': out += "yyyy"; break;
        case 'D': out += "MM/dd/yy"; sep = '/'; break;
        case 'F': out += "yyyy-MM-dd"; sep = '-'; break;
        default: break;
      }
    }
    if (!out.empty()) f.shortDateFormat = out;
    if (sep) f.dateSeparator = sep;
  }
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
