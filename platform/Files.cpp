/*
 * Copies a regular file by handing ReplaceFile a callback that streams the open source descriptor
 * into the descriptor ReplaceFile supplies, along with the source's permission bits and the
 * refuse-existing choice.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ReplaceFile.h"

namespace platform {
namespace {

bool CopyContents(int in, int out) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    // An interrupted read is retried; only a real error fails the copy, and a zero-byte read marks
    // the end of the source.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(out, buffer, static_cast<size_t>(n))) return false;
  }
}

}  // namespace

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
  // Checked first only to spare the copy; the replacement itself refuses an existing target.
  ok = ok && !(failIfExists && ::access(to.c_str(), F_OK) == 0);
  ReplaceOptions options;
  options.refuseExisting = failIfExists;
  // Only the permission bits are carried over; the file type bits are masked off.
  options.mode = st.st_mode & 0777;
  ok = ok && ReplaceFile(to, [in](int out) { return CopyContents(in, out); }, options);
  ::close(in);
  return ok;
}

}  // namespace platform
