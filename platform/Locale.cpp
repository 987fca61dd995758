#include "platform/Locale.h"

#include <langinfo.h>
#include <locale.h>

#include <optional>

namespace platform {
namespace {

// Turns a strftime date format ("%m/%d/%Y", "%d.%m.%y") into the class library's form.
LocaleFacts FromProcessLocale() {
  LocaleFacts f;
  const char* fmt = ::nl_langinfo(D_FMT);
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
  if (const struct lconv* lc = ::localeconv()) {
    if (lc->decimal_point && *lc->decimal_point) f.decimalSeparator = *lc->decimal_point;
    if (lc->thousands_sep && *lc->thousands_sep) f.thousandSeparator = *lc->thousands_sep;
  }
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
