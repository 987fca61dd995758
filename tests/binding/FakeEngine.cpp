// A stand-in engine module for the loader's tests: counts its starts and stops and echoes
// the options it was started with. Built once complete and once without WBTRVSTOP.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int initCount = 0;
char lastOptions[256];
}  // namespace

extern "C" {

int16_t BTRCALL(uint16_t op, void*, void*, uint16_t*, void*, uint8_t, int8_t) {
  return static_cast<int16_t>(op == 26 ? 0 : 1);
}

int16_t BTRCALLID(uint16_t op, void*, void*, uint16_t*, void*, uint8_t, int8_t, void*) {
  return static_cast<int16_t>(op == 26 ? 0 : 1);
}

int16_t WBTRVINIT(const char* options) {
  std::strncpy(lastOptions, options ? options : "", sizeof lastOptions - 1);
  // A second start reports "already initialised", as the real engine does.
  return static_cast<int16_t>(initCount++ == 0 ? 0 : 1016);
}

#ifndef FAKE_WITHOUT_STOP
// The count goes into the environment, which outlives the module's release. (Plain C here:
// a module that pulls in the C++ library's unique symbols is never really released.)
int16_t WBTRVSTOP() {
  const char* before = std::getenv("FAKE_BTR_STOPS");
  const int total = (before ? std::atoi(before) : 0) + 1;
  char text[16];
  std::snprintf(text, sizeof text, "%d", total);
  setenv("FAKE_BTR_STOPS", text, 1);
  return 0;
}
#endif

int FakeInitCount() { return initCount; }
const char* FakeLastOptions() { return lastOptions; }
}
