// The Windows thread facts the system relies on: which thread is the main thread, and the
// critical section, which the thread holding it may enter again (each Enter is matched by a
// Leave).
#pragma once

#include <mutex>

namespace platform {

// True on the thread that started the process (the one that ran static initialisation).
bool IsMainThread();

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace platform
