// CopyFileA: copies a file so that the target never exists half-written (through
// ReplaceFile: a synced temporary copy takes the target's name). The copy has the source's
// permissions.
#pragma once

#include <string>

namespace platform {

// Returns false when the source cannot be read, the target cannot be written, or (with
// failIfExists) the target already exists; a failed copy leaves no file behind.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists);

}  // namespace platform
