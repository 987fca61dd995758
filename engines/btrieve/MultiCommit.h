// All-or-nothing commit of one transaction over several record files, and the recovery
// that settles such a commit when a process died in its middle.
#pragma once

#include <cstdint>
#include <vector>

#include "engines/btrieve/RecordFile.h"

namespace btrieve {

// Commits the open write transactions of `files` (two or more) as one.
int16_t CommitFiles(const std::vector<RecordFile*>& files);

// Settles what commits that died half-way left in `file`, on its connection and outside
// any write transaction of its own. Rows of a committer still alive stay; `live` (when
// given) tells whether there were any. 85 when another writer of the file kept it busy.
int16_t RecoverFile(RecordFile& file, bool* live = nullptr);

}  // namespace btrieve
