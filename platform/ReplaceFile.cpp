#include "platform/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {
namespace {

std::string ResolvedPath(const std::string& name) {
  char resolved[PATH_MAX];
  return ::realpath(name.c_str(), resolved) ? std::string(resolved) : name;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename is durable only once the folder that holds the new name is on disk.
bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// A name no other writer (another thread, another process) picks at the same time.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> serial{0};
  return path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(serial++);
}

}  // namespace

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReplaceFile(const std::string& target, const std::function<bool(int fd)>& writeContents,
                 const ReplaceOptions& options) {
  const std::string path = ResolvedPath(target);
  const std::string temp = TemporaryName(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        options.mode.value_or(0666));
  if (fd < 0) return false;
  struct stat old;
  bool ok = options.mode || ::stat(path.c_str(), &old) != 0 ||
            ::fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && writeContents(fd) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) {
    ok = options.refuseExisting ? ::link(temp.c_str(), path.c_str()) == 0
                                : ::rename(temp.c_str(), path.c_str()) == 0;
  }
  // After a rename the temporary name is gone; after a link, or a failure, it is removed.
  if (!ok || options.refuseExisting) ::unlink(temp.c_str());
  return ok && SyncFolder(FolderOf(path));
}

bool ReplaceFileContents(const std::string& target, std::string_view contents,
                         const ReplaceOptions& options) {
  return ReplaceFile(
      target, [&](int fd) { return WriteAll(fd, contents.data(), contents.size()); }, options);
}

}  // namespace platform
