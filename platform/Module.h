// Loading modules by their Windows DLL name: "wbtrv32.dll" is libwbtrv32.so, looked up
// beside the running program first, then through the system's normal search.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A module handle as the callers store it: any value <= 32 means "not loaded".
using ModuleHandle = uintptr_t;
constexpr ModuleHandle kNoModule = 0;

// The shared-library file name of a DLL name: lower case, "lib" prefix, ".so" for ".dll".
std::string SharedLibraryName(const std::string& dllName);

// Loads the module; returns 0 when it cannot be found or loaded.
ModuleHandle LoadLibrary(const std::string& dllName);
// The entry point of that exact name, or nullptr.
void* GetProcAddress(ModuleHandle module, const char* name);
void FreeLibrary(ModuleHandle module);

}  // namespace platform
