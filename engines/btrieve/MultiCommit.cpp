#include "engines/btrieve/MultiCommit.h"

namespace btrieve {

int16_t CommitFiles(const std::vector<RecordFile*>& files) {
  for (RecordFile* f : files)
    if (int16_t st = f->Commit()) return st;
  return kOk;
}

int16_t RecoverFile(RecordFile&) { return kOk; }

}  // namespace btrieve
