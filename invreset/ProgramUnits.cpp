/*
 * Starts the base dataset unit and then the Btrieve unit, undoing the first if the second throws;
 * shutdown runs in reverse.
 */
#include "invreset/ProgramUnits.h"

#include "dataset/components/BseMain.h"
#include "dataset/components/BtrMain.h"

namespace invreset {

void StartupProgramUnits() {
  StartupBseMain(TModuleKind::Program);
  try {
    StartupBtrMain();
  } catch (...) {
    ShutdownBseMain();
    throw;
  }
}

void ShutdownProgramUnits() {
  ShutdownBtrMain();
  ShutdownBseMain();
}

}  // namespace invreset
