// The Qt 6 Widgets backend: real windows for forms, QMessageBox for the boxes. Lives in its
// own library (classlib_qt) so that code without windows does not link Qt.
//
// Test driving: when MAROVELL_UI_SCRIPT names a file, the backend acts as the user, one line
// of the file per step, on the window that is waiting (see QtScript below); when
// MAROVELL_UI_LOG names a file, every form shown and every box is appended to it.
#pragma once

#include <memory>

#include "classlib/ui/UiBackend.h"

namespace ui {

// A display is available: QT_QPA_PLATFORM is given, or WAYLAND_DISPLAY or DISPLAY names a
// display that can be reached (a local one whose socket exists, or one on another host).
bool DisplayAvailable();

// Installs the Qt backend when a display is available and returns true; otherwise leaves the
// installed backend (the terminal) and returns false. Call first thing in main; argc and argv
// go to QApplication, which keeps them.
bool InstallBackendForEnvironment(int& argc, char** argv);

// Frees the application's forms and the installed backend (the Qt backend with its
// QApplication), leaving the terminal backend. Qt cannot be taken down from static
// destructors or exit hooks, by which time some of its own globals are already gone
// (freeing it then crashes, leaving it makes leak checkers fail the run). The end of
// TApplication::Run takes it down too; a program that may end without running its message
// loop calls this before main returns.
void ShutdownUi();

// The Qt backend over an existing or new QApplication (tests create one themselves).
std::unique_ptr<Backend> MakeQtBackend(int& argc, char** argv);

// Script steps, one a line (blank lines and lines starting with "#" are skipped):
//   click <button caption, with or without "&", or name>   on the waiting form
//   type <text>            into the focused edit box of the waiting form (as typed keys)
//   answer <Yes|No|OK|Cancel|Abort|Retry|Ignore>           on the waiting message box
//   close                  closes the waiting window as its title-bar button would
//   wait <path>            holds the next step until the file exists: the test that drives
//                          the program lets it go on once the world outside is set
// A step that does not fit the waiting window is logged as "script: mismatch ..." and the
// window is closed. When the script runs out, each waiting window is closed the same way, so
// a driven program always ends.

}  // namespace ui
