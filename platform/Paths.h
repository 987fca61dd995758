// Data paths as the programs and the registry spell them: "\" or "/" separators, and
// file names whose case may differ from the file on disk ("YClient.lf" and "Yclient.lf").
#pragma once

#include <string>

namespace platform {

// Turns every "\" into "/" and resolves each component that does not exist as spelled
// against the entries of its directory without regard to case. Components that match
// nothing are kept as given, so the result also names files that are yet to be created.
std::string MapPath(const std::string& path);

// Directory of the running program, without a trailing "/".
std::string ProgramDirectory();

}  // namespace platform
