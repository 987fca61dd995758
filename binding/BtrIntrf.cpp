/*
 * Keeps the process-wide binding to the engine module. Loading binds all entry points or releases
 * the module, each successful start counts one more user, and unloading stops and frees the module
 * only for the last user.
 */
#include "binding/BtrIntrf.h"

#include <string>

// 32 is the not-loaded value that BtrieveLoaded tests.
platform::ModuleHandle BtrieveModule = 32;
TBtrCallProc BTRCALL = nullptr;
TBtrCallIdProc BTRCALLID = nullptr;
TWbtrvInitProc WBTRVINIT = nullptr;
TWbtrvStopProc WBTRVSTOP = nullptr;
int BtrieveUsers = 0;

namespace {

void ClearEntryPoints() {
  BTRCALL = nullptr;
  BTRCALLID = nullptr;
  WBTRVINIT = nullptr;
  WBTRVSTOP = nullptr;
}

// Binds all four entry points or none: a module that lacks one is never called.
bool BindEntryPoints(platform::ModuleHandle module) {
  BTRCALL = reinterpret_cast<TBtrCallProc>(platform::GetProcAddress(module, "BTRCALL"));
  BTRCALLID = reinterpret_cast<TBtrCallIdProc>(platform::GetProcAddress(module, "BTRCALLID"));
  WBTRVINIT = reinterpret_cast<TWbtrvInitProc>(platform::GetProcAddress(module, "WBTRVINIT"));
  WBTRVSTOP = reinterpret_cast<TWbtrvStopProc>(platform::GetProcAddress(module, "WBTRVSTOP"));
  if (BTRCALL && BTRCALLID && WBTRVINIT && WBTRVSTOP) return true;
  ClearEntryPoints();
  return false;
}

}  // namespace

bool BtrieveLoaded() { return BtrieveModule > 32; }

int16_t LoadBtrieveEngine(const char* options, const char* dllName) {
  if (!BtrieveLoaded()) {
    std::string name = (dllName && *dllName) ? dllName : kDefaultBtrieveDll;
    platform::ModuleHandle module = platform::LoadLibrary(name);
    if (module <= 32) return kStatusInactive;
    if (!BindEntryPoints(module)) {
      platform::FreeLibrary(module);
      return kStatusInactive;
    }
    BtrieveModule = module;
  }
  // The engine is started on every call, even when the module was loaded by an earlier caller; a
  // null options text is passed as empty.
  const int16_t status = WBTRVINIT(options ? options : "");
  if (status == btrieve::kOk || status == kStatusAlreadyInitialized) ++BtrieveUsers;
  return status;
}

int16_t UnloadBtrieveEngine() {
  // The engine's stop ends every client of the process: while another user still holds the
  // engine, only this user's hold goes.
  if (BtrieveLoaded() && BtrieveUsers > 1) {
    --BtrieveUsers;
    return 0;
  }
  // Reached with one user or none: the count is reset, and the state returns to not loaded even if
  // the module was never loaded.
  BtrieveUsers = 0;
  int16_t result = 0;
  if (BtrieveLoaded()) {
    result = WBTRVSTOP();
    platform::FreeLibrary(BtrieveModule);
  }
  BtrieveModule = 32;
  ClearEntryPoints();
  return result;
}
