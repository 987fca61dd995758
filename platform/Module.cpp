/*
 * Maps a Windows DLL name to a shared-library file, opens it with dlopen and passes the handle on
 * as an integer ModuleHandle that GetProcAddress and FreeLibrary take back.
 */
#include "platform/Module.h"

#include <dlfcn.h>

#include "platform/Paths.h"

namespace platform {

std::string SharedLibraryName(const std::string& dllName) {
  std::string base = dllName;
  size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  for (char& c : base)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Example: "C:\Bin\WBTRV32.DLL" gives "wbtrv32.dll", then "wbtrv32" and "libwbtrv32.so"; a bare
  // ".dll" keeps its suffix.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0)
    base.resize(base.size() - 4);
  return "lib" + base + ".so";
}

ModuleHandle LoadLibrary(const std::string& dllName) {
  if (dllName.empty()) return kNoModule;
  std::string file = SharedLibraryName(dllName);
  std::string beside = ProgramDirectory() + "/" + file;
  void* handle = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  return reinterpret_cast<ModuleHandle>(handle);
}

void* GetProcAddress(ModuleHandle module, const char* name) {
  // Handles up to 32 count as not loaded, so they never reach dlsym.
  if (module <= 32 || !name) return nullptr;
  return ::dlsym(reinterpret_cast<void*>(module), name);
}

void FreeLibrary(ModuleHandle module) {
  if (module > 32) ::dlclose(reinterpret_cast<void*>(module));
}

}  // namespace platform
