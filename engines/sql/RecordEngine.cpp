#include "engines/sql/RecordEngine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "platform/Module.h"

namespace sqlengine {
namespace {

constexpr const char* kEngineDll = "wbtrv32.dll";
constexpr uint8_t kKeyBufferSize = 255;

// The engine file beside this library: the alternative builds of the SQL engine live in
// folders of their own next to a link to the engine.
std::string BesideThisLibrary(const std::string& file) {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&BesideThisLibrary), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1) + file;
}

}  // namespace

bool RecordEngine::Load(bool batchRead, bool keyLayout) {
  if (call_) return true;
  const std::string file = platform::SharedLibraryName(kEngineDll);
  // One engine per process: a caller that already loaded it shares that copy, so the
  // SQL path and its own calls meet the same locks and transactions.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) {
    const std::string beside = BesideThisLibrary(file);
    if (!beside.empty()) handle = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle) handle = reinterpret_cast<void*>(platform::LoadLibrary(kEngineDll));
  if (!handle) return false;
  call_ = reinterpret_cast<CallFn>(::dlsym(handle, "BTRCALLID"));
  if (!call_) return false;
  if (batchRead) batch_ = reinterpret_cast<btrieve::BatchReadFn>(::dlsym(handle, btrieve::kBatchReadSymbol));
  // The dataset library's client ids start with 12 zero bytes; ours never does.
  std::memcpy(clientId_, "WSSQL32:", 8);
  const uint32_t pid = static_cast<uint32_t>(::getpid());
  std::memcpy(clientId_ + 8, &pid, sizeof pid);
  // Walks along keys check with it that their reads numbered the keys as they do.
  if (keyLayout) keyLayout_ = reinterpret_cast<btrieve::KeyLayoutFn>(::dlsym(handle, btrieve::kKeyLayoutSymbol));
  return true;
}

int16_t RecordEngine::Call(uint16_t op, PositionBlock* pos, void* data, uint16_t* length,
                           void* key, uint8_t keyLength, int8_t keyNumber) {
  uint16_t none = 0;
  return call_(op, pos ? pos->bytes : nullptr, data, length ? length : &none, key, keyLength,
               keyNumber, clientId_);
}

int16_t RecordEngine::Batch(uint16_t op, PositionBlock* pos, void* data, uint32_t* length, void* key,
                            uint8_t keyLength, int8_t keyNumber, uint16_t maxRecords, uint16_t* count,
                            const uint32_t* from, const btrieve::BatchFilter* filter) {
  return batch_(op, pos ? pos->bytes : nullptr, data, length, key, keyLength, keyNumber, clientId_, maxRecords,
                count, from, filter);
}

bool RecordEngine::KeyLayout(PositionBlock* pos, int64_t& version) {
  return keyLayout_ && keyLayout_(pos->bytes, clientId_, &version) == btrieve::kOk;
}

int16_t RecordEngine::Open(PositionBlock& pos, const std::string& path, const std::string& owner) {
  char key[kKeyBufferSize + 1] = {};
  std::strncpy(key, path.c_str(), kKeyBufferSize);
  char ownerBuf[16] = {};
  std::strncpy(ownerBuf, owner.c_str(), sizeof ownerBuf - 1);
  uint16_t length = static_cast<uint16_t>(owner.size() + 1);
  return Call(kOpOpen, &pos, ownerBuf, &length, key, kKeyBufferSize, 0);
}

int16_t RecordEngine::Close(PositionBlock& pos) { return Call(kOpClose, &pos, nullptr, nullptr); }

void RecordEngine::Reset() {
  if (call_) Call(kOpReset, nullptr, nullptr, nullptr);
}

}  // namespace sqlengine
