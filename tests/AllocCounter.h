// Counts every C++ allocation of a test program by replacing the global operator new.
// Include it in exactly one source of a program; read the count with AllocationCount().
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace alloccounter {
inline std::atomic<long> gNews{0};
}

inline long AllocationCount() { return alloccounter::gNews.load(std::memory_order_relaxed); }

// The replacements stay out of line: inlined into a caller, the optimiser would see malloc'd
// memory handed to operator delete and free'd memory from operator new, and warn.
[[gnu::noinline]] void* operator new(std::size_t n) {
  alloccounter::gNews.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The no-throw form too (std::stable_sort's temporary buffer takes it): its memory is freed
// through the operator delete above, so both must come from the same allocator.
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  alloccounter::gNews.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
