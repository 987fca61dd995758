// Milliseconds since an arbitrary start, 32 bits wide so it wraps as the Windows tick count
// does. Tests install their own source to step through lock-retry deadlines.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

uint32_t GetTickCount();

// Replaces the clock; an empty function restores the monotonic clock.
void SetTickSource(std::function<uint32_t()> source);

}  // namespace platform
