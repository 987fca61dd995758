#include "platform/Printers.h"

#include <dlfcn.h>

#include <mutex>

namespace platform {
namespace {

// The CUPS client library is opened at run time, so machines without it simply have no
// printers and the build needs no print-system headers. The types follow the published
// CUPS API (cups/cups.h).
struct CupsOption {
  char* name;
  char* value;
};
struct CupsDest {
  char* name;
  char* instance;
  int isDefault;
  int numOptions;
  CupsOption* options;
};
using GetDestsProc = int (*)(CupsDest** dests);
using FreeDestsProc = void (*)(int numDests, CupsDest* dests);

struct CupsLibrary {
  GetDestsProc getDests = nullptr;
  FreeDestsProc freeDests = nullptr;
};

const CupsLibrary& Cups() {
  static const CupsLibrary library = [] {
    CupsLibrary lib;
    void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return lib;  // kept loaded for the life of the process
    lib.getDests = reinterpret_cast<GetDestsProc>(::dlsym(handle, "cupsGetDests"));
    lib.freeDests = reinterpret_cast<FreeDestsProc>(::dlsym(handle, "cupsFreeDests"));
    if (!lib.getDests || !lib.freeDests) lib = CupsLibrary{};
    return lib;
  }();
  return library;
}

std::vector<std::string> CupsPrinters() {
  std::vector<std::string> names;
  const CupsLibrary& cups = Cups();
  if (!cups.getDests) return names;
  CupsDest* dests = nullptr;
  const int count = cups.getDests(&dests);
  for (int i = 0; i < count; ++i) {
    std::string name = dests[i].name ? dests[i].name : "";
    if (dests[i].instance && *dests[i].instance) name += std::string("/") + dests[i].instance;
    if (!name.empty()) names.push_back(std::move(name));
  }
  cups.freeDests(count, dests);
  return names;
}

std::mutex& SourceLock() {
  static std::mutex lock;
  return lock;
}

std::function<std::vector<std::string>()>& Source() {
  static std::function<std::vector<std::string>()> source;
  return source;
}

}  // namespace

std::vector<std::string> InstalledPrinters() {
  std::function<std::vector<std::string>()> source;
  {
    std::lock_guard<std::mutex> guard(SourceLock());
    source = Source();
  }
  return source ? source() : CupsPrinters();
}

void SetPrinterSource(std::function<std::vector<std::string>()> source) {
  std::lock_guard<std::mutex> guard(SourceLock());
  Source() = std::move(source);
}

}  // namespace platform
