// The database-name service ("WDBNM32.DLL"): walks the local and the remote section of
// the names file. A count call reads the file again and restarts that section's walk.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engines/sql/NamesFile.h"
#include "engines/sql/SqlApi.h"

namespace sqlengine {
namespace {

// One section's names as the last count call read them, with the index of the next one NextName
// hands out.
struct Walk {
  std::vector<std::string> names;
  size_t next = 0;
};

std::mutex gMutex;
// Indexed by the bool remote: false picks the local walk and true the remote one.
Walk gWalks[2];  // local, remote

int16_t Count(bool remote, uint16_t* count) {
  if (!count) return kBadArgument;
  std::lock_guard<std::mutex> lock(gMutex);
  Walk& walk = gWalks[remote];
  // Resetting the walk first means every count restarts the listing at the first name, even when
  // the names file yields none.
  walk = Walk{};
  for (const DatabaseEntry& e : ReadNamesFile(NamesFilePath()))
    if (e.remote == remote) walk.names.push_back(e.name);
  *count = static_cast<uint16_t>(walk.names.size());
  return kOk;
}

int16_t NextName(bool remote, uint16_t* bufferLength, char* buffer) {
  // Each call fills kDatabaseNameSize bytes, so a smaller buffer is refused before the walk
  // advances.
  if (!bufferLength || !buffer || *bufferLength < kDatabaseNameSize) return kBufferTooShort;
  std::lock_guard<std::mutex> lock(gMutex);
  Walk& walk = gWalks[remote];
  // This is also the answer when no count call has filled the walk yet.
  if (walk.next >= walk.names.size()) return kEndOfRows;
  const std::string& name = walk.names[walk.next++];
  // Zero-filling first keeps the copied name terminated; a longer name is cut to kDatabaseNameSize
  // - 1 bytes.
  std::memset(buffer, 0, kDatabaseNameSize);
  std::memcpy(buffer, name.data(), std::min(name.size(), kDatabaseNameSize - 1));
  *bufferLength = kDatabaseNameSize;
  return kOk;
}

}  // namespace
}  // namespace sqlengine

using namespace sqlengine;

int16_t SQLGetCountDatabaseNames(uint16_t* count) { return Count(false, count); }
int16_t SQLGetCountRemoteDatabaseNames(uint16_t* count) { return Count(true, count); }
int16_t SQLGetDatabaseNames(uint16_t* bufferLength, char* buffer) { return NextName(false, bufferLength, buffer); }
int16_t SQLGetRemoteDatabaseNames(uint16_t* bufferLength, char* buffer) {
  return NextName(true, bufferLength, buffer);
}
int16_t SQLUnloadDBNames(void) { return kNotSupported; }
