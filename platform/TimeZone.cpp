#include "platform/TimeZone.h"

#include <ctime>
#include <optional>

namespace platform {
namespace {

// Seconds east of UTC at noon of the given day of this year.
long OffsetOn(int year, int month) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month;
  t.tm_mday = 1;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);
  std::tm local{};
  ::localtime_r(&when, &local);
  return local.tm_gmtoff;
}

// Standard time is the smaller of the offsets of January and July (either hemisphere); the
// other, when larger, is daylight saving time.
TimeZoneFacts FromProcessZone() {
  ::tzset();
  std::time_t now = std::time(nullptr);
  std::tm today{};
  ::localtime_r(&now, &today);
  const int year = today.tm_year + 1900;
  const long january = OffsetOn(year, 0);
  const long july = OffsetOn(year, 6);
  const long standard = january < july ? january : july;
  const long daylight = january < july ? july : january;
  TimeZoneFacts f;
  f.bias = static_cast<int32_t>(-standard / 60);
  f.daylightBias = static_cast<int32_t>(-(daylight - standard) / 60);
  return f;
}

std::optional<TimeZoneFacts>& Slot() {
  static std::optional<TimeZoneFacts> facts;
  return facts;
}

}  // namespace

const TimeZoneFacts& GetTimeZoneFacts() {
  if (!Slot()) Slot() = FromProcessZone();
  return *Slot();
}

void SetTimeZoneFacts(const TimeZoneFacts& facts) { Slot() = facts; }

void ResetTimeZoneFacts() { Slot().reset(); }

}  // namespace platform
