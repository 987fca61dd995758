// Time-zone facts as the Windows time-zone record gives them: biases in minutes, with
// UTC = local time + bias. Read from the process's time zone (TZ, /etc/localtime); tests
// install their own.
#pragma once

#include <cstdint>

namespace platform {

struct TimeZoneFacts {
  int32_t bias = 0;          // minutes: UTC - standard local time
  int32_t daylightBias = 0;  // minutes added to the bias while daylight saving time is in force
};

const TimeZoneFacts& GetTimeZoneFacts();
void SetTimeZoneFacts(const TimeZoneFacts& facts);
// Reads the facts from the process's time zone again (to undo SetTimeZoneFacts).
void ResetTimeZoneFacts();

}  // namespace platform
