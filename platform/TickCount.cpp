/*
 * Serves milliseconds from an installed source when there is one, else from the steady clock cut
 * to 32 bits, which wraps after about 49.7 days.
 */
#include "platform/TickCount.h"

#include <chrono>
#include <cstdlib>
#include <memory>

namespace platform {
namespace {
std::function<uint32_t()>& Source() {
  static std::function<uint32_t()> source;
  return source;
}
}  // namespace

uint32_t GetTickCount() {
  if (Source()) return Source()();
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SetTickSource(std::function<uint32_t()> source) { Source() = std::move(source); }

bool UseTickStepFromEnvironment() {
  const char* text = std::getenv(kTickStepVariable);
  if (!text || !*text) return false;
  char* end = nullptr;
  const unsigned long step = std::strtoul(text, &end, 10);
  // A trailing non-digit or a step above 32 bits leaves the clock as it is.
  if (*end != '\0' || step > UINT32_MAX) return false;
  // Shared, so every copy of the lambda moves one counter: step 10 reads 0, 10, 20.
  auto ticks = std::make_shared<uint32_t>(0);
  SetTickSource([ticks, step] {
    const uint32_t now = *ticks;
    *ticks += static_cast<uint32_t>(step);
    return now;
  });
  return true;
}

}  // namespace platform
