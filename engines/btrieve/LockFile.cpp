/*
 * Wraps one lock-file descriptor whose non-blocking fcntl open-file-description byte-range locks
 * belong to that descriptor rather than to the process, so two LockFile objects of one process
 * conflict. Open must succeed first; until then Lock and HeldElsewhere answer false and Unlock
 * does nothing.
 */
#include "engines/btrieve/LockFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace btrieve {
namespace {

// A length of 0 covers from offset to the end of the file however far it grows, which is how Close
// releases every range.
struct flock MakeLock(short type, uint64_t offset, uint64_t length) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}


}  // namespace

LockFile::~LockFile() { Close(); }

std::string LockFile::PathFor(const std::string& dataPath) { return dataPath + ".lck"; }

bool LockFile::Open(const std::string& dataPath) {
  // Closing first drops any earlier description's locks instead of leaking its descriptor.
  Close();
  fd_ = ::open(PathFor(dataPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

void LockFile::Close() {
  if (fd_ < 0) return;
  // A forked child may share this description; drop its locks explicitly so they do
  // not outlive this holder.
  struct flock fl = MakeLock(F_UNLCK, 0, 0);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
  ::close(fd_);
  fd_ = -1;
}

bool LockFile::Lock(uint64_t offset, uint64_t length, bool exclusive) {
  if (fd_ < 0) return false;
  struct flock fl = MakeLock(exclusive ? F_WRLCK : F_RDLCK, offset, length);
  int rc;
  // F_OFD_SETLK never waits: a conflict fails at once, and only a signal's interruption is
  // retried.
  do rc = ::fcntl(fd_, F_OFD_SETLK, &fl);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void LockFile::Unlock(uint64_t offset, uint64_t length) {
  if (fd_ < 0) return;
  struct flock fl = MakeLock(F_UNLCK, offset, length);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

bool LockFile::HeldElsewhere(uint64_t offset, uint64_t length, bool exclusive, uint64_t* at) const {
  if (fd_ < 0) return false;
  struct flock fl = MakeLock(exclusive ? F_WRLCK : F_RDLCK, offset, length);
  // GETLK overwrites fl with a conflicting lock, or sets F_UNLCK when none; this description's own
  // locks never conflict, and a failed call also answers false.
  if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return false;
  if (at) *at = static_cast<uint64_t>(fl.l_start);
  return true;
}

}  // namespace btrieve
