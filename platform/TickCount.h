// Milliseconds since an arbitrary start, 32 bits wide so it wraps as the Windows tick count
// does. Tests install their own source to step through lock-retry deadlines.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

uint32_t GetTickCount();

// Replaces the clock; an empty function restores the monotonic clock.
void SetTickSource(std::function<uint32_t()> source);

// The programs' test mode: when the environment variable names a step in milliseconds, the
// clock starts at 0 and moves on by exactly that step at each reading, whatever the wall
// clock does. Tests that run a whole program drive its lock-retry intervals with it: step 0
// never lets an interval end, a step past the interval ends one at the first locked retry.
// Returns whether the variable was set (and valid).
constexpr const char* kTickStepVariable = "MAROVELL_TICK_STEP";
bool UseTickStepFromEnvironment();

}  // namespace platform
