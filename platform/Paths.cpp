/*
 * Turns registry-style paths into paths on this file system: MapPath swaps separators, then walks
 * the components and takes each one's case from its directory listing until one is missing;
 * ProgramDirectory reads the executable's link.
 */
#include "platform/Paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace platform {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  // lstat, so a dangling symbolic link still counts as present.
  return ::lstat(path.c_str(), &st) == 0;
}

// Looks for `name` in `dir` without regard to case; returns the spelling on disk, or
// `name` itself when nothing matches.
std::string MatchInDirectory(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return name;
  std::string found = name;
  while (struct dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::string MapPath(const std::string& path) {
  std::string unix = path;
  for (char& c : unix)
    if (c == '\\') c = '/';
  // A path that exists as spelled needs no directory scans.
  if (unix.empty() || Exists(unix)) return unix;

  std::string result;
  size_t pos = 0;
  if (unix[0] == '/') {
    result = "/";
    pos = 1;
  }
  bool resolving = true;  // once a component is missing, the rest cannot exist either
  // Example: for "DATA\yclient.LF" beside a directory Data holding YClient.lf, "DATA" matches
  // "Data", then the listing of "Data/" gives "YClient.lf".
  while (pos <= unix.size()) {
    size_t slash = unix.find('/', pos);
    if (slash == std::string::npos) slash = unix.size();
    std::string part = unix.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;
    std::string dir = result;
    // "." and ".." are kept as written and never looked up.
    if (resolving && part != "." && part != "..") {
      std::string candidate = dir + part;
      if (!Exists(candidate)) {
        part = MatchInDirectory(dir.empty() ? "." : dir, part);
        if (!Exists(dir + part)) resolving = false;
      }
    }
    result += part;
    if (slash < unix.size()) result += '/';
  }
  return result;
}

std::string ProgramDirectory() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

}  // namespace platform
