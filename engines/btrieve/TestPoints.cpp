#include "engines/btrieve/TestPoints.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace btrieve {

FaultPoints::FaultPoints(const char* variable) {
  const char* v = *variable ? std::getenv(variable) : nullptr;
  target_ = v ? std::atoi(v) : 0;
}

void FaultPoints::Step() {
  if (target_ > 0 && ++step_ == target_) ::_exit(99);
}

namespace {

struct Pause {
  std::string name;
  int at = 1;      // the pass that stops
  int passes = 0;  // passes so far, counted atomically: threads pass points at once
};

// The list is read once, by whichever thread passes a point first (the reaper passes one
// under the engine's mutex, a waiting call another outside it); the others wait for it.
std::once_flag gLoaded;
std::vector<Pause>* gPauses = nullptr;  // never freed: a stopped process may be killed anywhere

void Load() {
  const char* v = std::getenv("BTRIEVE_PAUSE");
  if (!v || !*v) return;
  if (!gPauses) gPauses = new std::vector<Pause>;
  const std::string list = v;
  for (size_t from = 0; from <= list.size();) {
    size_t end = list.find(',', from);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(from, end - from);
    Pause p;
    const size_t colon = item.find(':');
    if (colon != std::string::npos) {
      p.at = std::atoi(item.c_str() + colon + 1);
      item.resize(colon);
    }
    p.name = item;
    if (!p.name.empty() && p.at > 0) gPauses->push_back(p);
    from = end + 1;
  }
}

}  // namespace

bool PauseDue(const char* name) {
  std::call_once(gLoaded, Load);
  if (!gPauses) return false;
  bool due = false;
  for (Pause& p : *gPauses)
    if (p.name == name && std::atomic_ref<int>(p.passes).fetch_add(1) + 1 == p.at) due = true;
  return due;
}

void PausePoint(const char* name) {
  if (PauseDue(name)) ::raise(SIGSTOP);
}

void StopThread() {
  for (;;) ::pause();
}

void ReloadPausePoints() {
  // A forked child has its forking thread only: a flag another thread of the parent was
  // setting would never be set, so the child starts from a new one.
  new (&gLoaded) std::once_flag;
  if (gPauses) gPauses->clear();
}

}  // namespace btrieve
