// See CommitWatch.h.
#include "engines/btrieve/CommitWatch.h"

namespace btrieve {
namespace {

constexpr int kRegionSize = 32768;           // the unit the log index is handed out in
constexpr uint32_t kIndexVersion = 3007000;  // the header's first word in this layout
constexpr int kInitByte = 12;                // set once the header was written

uint32_t Load(const volatile uint32_t* word) {
  return __atomic_load_n(const_cast<const uint32_t*>(word), __ATOMIC_ACQUIRE);
}

}  // namespace

bool CommitWatch::Attach(sqlite3* db) {
  if (header_ || tried_) return header_ != nullptr;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods ||
      file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
    return tried_ = true, false;
  volatile void* region = nullptr;
  // Asks for the region that exists, without making one: before the connection's first
  // read there is none, and it asks again later.
  if (file->pMethods->xShmMap(file, 0, kRegionSize, 0, &region) != SQLITE_OK) return tried_ = true, false;
  if (!region) return false;
  tried_ = true;
  const auto* words = static_cast<const volatile uint32_t*>(region);
  if (Load(words) != kIndexVersion || static_cast<const volatile uint8_t*>(region)[kInitByte] == 0) return false;
  header_ = words;
  return true;
}

CommitWatch::Mark CommitWatch::Now() const {
  Mark m;
  if (!header_) return m;
  m.known = true;
  // Unrolled: every read that begins a snapshot takes a mark.
#pragma GCC unroll 12
  for (int i = 0; i < kWords; ++i) m.words[i] = Load(header_ + i);
  return m;
}

bool CommitWatch::Unchanged(const Mark& then) const {
  if (!then.known || !header_) return false;
#pragma GCC unroll 12
  for (int i = 0; i < kWords; ++i)
    if (Load(header_ + i) != then.words[i]) return false;
  return true;
}

}  // namespace btrieve
