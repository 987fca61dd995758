// The dataset component unit's start-up and shut-down: in a program, COM is initialised when
// the application initialises (through its start-up chain); the shut-down ends a remaining
// SQL-wait hourglass timer and uninitialises COM when it was initialised.
//
// COM has no counterpart here: its initialisation is a stand-in that succeeds.
#pragma once

enum class TModuleKind { Program, Library };

// Counted: only the first start-up acts, only the last shut-down.
void StartupBseMain(TModuleKind kind = TModuleKind::Program);
void ShutdownBseMain();

// Whether this unit's COM initialisation ran and succeeded (and is not yet undone).
bool BseComInitialized();
