// The library units tallyset carries besides its own: the dataset component unit and the
// Btrieve component classes, started before the program body in link order and shut down
// after it in reverse. Starting them makes the session list and the default session
// "Btrieve" without activating it, so no engine is started by them.
#pragma once

namespace invreset {

void StartupProgramUnits();
void ShutdownProgramUnits();

}  // namespace invreset
