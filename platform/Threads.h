// The Windows thread facts the system relies on: which thread is the main thread, and the
// critical section, which the thread holding it may enter again (each Enter is matched by a
// Leave).
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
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

// A mutex of one word: 0 free, 1 held, 2 held with a thread waiting (asleep on it as a
// futex). Taking and leaving it are a single atomic instruction each while nobody waits,
// where a library mutex makes a call of its own each time: a library that takes its lock
// on every call of its interface uses this one. Only a waiter costs system calls. Not
// recursive.
class WordMutex {
 public:
  void lock() {
    uint32_t seen = 0;
    if (word_.compare_exchange_strong(seen, 1, std::memory_order_acquire)) [[likely]] return;
    if (seen != 2) seen = word_.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
      Futex(FUTEX_WAIT_PRIVATE, 2);
      seen = word_.exchange(2, std::memory_order_acquire);
    }
  }
  void unlock() {
    if (word_.exchange(0, std::memory_order_release) == 2) [[unlikely]] Futex(FUTEX_WAKE_PRIVATE, 1);
  }
  // In a forked child, where no other thread exists to hold it.
  void Reset() { word_.store(0, std::memory_order_relaxed); }

 private:
  void Futex(int op, uint32_t value) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), op, value, nullptr, nullptr, 0);
  }
  std::atomic<uint32_t> word_{0};
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
};

}  // namespace platform
