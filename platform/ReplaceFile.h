// Durable replacement of a whole file: the new contents go to a temporary file beside the
// target, are synced, take the target's name in one rename, and the folder is synced so that
// the new name survives a crash. A reader, or the next run after a crash, sees the old file
// or the new one, never a part.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct ReplaceOptions {
  // Never replaces an existing target (the final step is link(), which refuses one), so two
  // writers racing for a new name cannot overwrite each other.
  bool refuseExisting = false;
  // The new file's permission bits, less the umask. Without it the file keeps the replaced
  // file's permissions (a file others read stays readable to them), and a new file gets
  // 0666 less the umask.
  std::optional<mode_t> mode;
};

// Writes the target through `writeContents`, which gets the temporary file's descriptor and
// returns false when it could not write everything. A target reached through a symbolic
// link is replaced where it lies: renaming over the link would leave the file behind
// unchanged. Returns false when any step fails; a failure leaves no temporary file, and the
// target as it was unless the failure came after the rename (the folder sync).
bool ReplaceFile(const std::string& target, const std::function<bool(int fd)>& writeContents,
                 const ReplaceOptions& options = {});

// The same with the whole contents at hand.
bool ReplaceFileContents(const std::string& target, std::string_view contents,
                         const ReplaceOptions& options = {});

// Writes every byte, retrying short writes and interruptions; false on an error.
bool WriteAll(int fd, const char* data, size_t size);

}  // namespace platform
