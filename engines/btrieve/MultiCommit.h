// All-or-nothing commit of one transaction over several record files, and the recovery
// that settles such a commit when a process died in its middle.
#pragma once

#include <cstdint>
#include <vector>

#include "engines/btrieve/RecordFile.h"

namespace btrieve {

// Commits the open write transactions of `files` (two or more) as one.
int16_t CommitFiles(const std::vector<RecordFile*>& files);

// Settles what an interrupted commit left in `file`. Runs when a connection opens it.
int16_t RecoverFile(RecordFile& file);

}  // namespace btrieve
