// Binds the record engine's interface module at run time: loads it by DLL name, looks up
// its four entry points, starts and stops the engine. Nothing links the engine statically.
#pragma once

#include <cstdint>

#include "engines/btrieve/BtrApi.h"
#include "platform/Module.h"

using TBtrCallProc = int16_t (*)(uint16_t operation, void* positionBlock, void* dataBuffer,
                                 uint16_t* dataLength, void* keyBuffer, uint8_t keyLength,
                                 int8_t keyNumber);
using TBtrCallIdProc = int16_t (*)(uint16_t operation, void* positionBlock, void* dataBuffer,
                                   uint16_t* dataLength, void* keyBuffer, uint8_t keyLength,
                                   int8_t keyNumber, void* clientId);
using TWbtrvInitProc = int16_t (*)(const char* options);
using TWbtrvStopProc = int16_t (*)();

constexpr const char* kDefaultBtrieveDll = "wbtrv32.dll";
// The engine's statuses of its start, by the names the binding's callers use.
constexpr int16_t kStatusInactive = btrieve::kEngineInactive;
constexpr int16_t kStatusAlreadyInitialized = btrieve::kAlreadyInitialized;

// Process-wide state. A handle <= 32 means "not loaded"; the entry points are non-null
// exactly while the module is loaded.
extern platform::ModuleHandle BtrieveModule;
extern TBtrCallProc BTRCALL;
extern TBtrCallIdProc BTRCALLID;
extern TWbtrvInitProc WBTRVINIT;
extern TWbtrvStopProc WBTRVSTOP;
// Callers holding the started engine: each start that succeeds (0 or 1016) adds one, each
// unload takes one away.
extern int BtrieveUsers;

// Loads the module (nil or empty name: "wbtrv32.dll") when not loaded yet, then starts the
// engine with the options. Returns WBTRVINIT's status, or 20 when the module cannot be
// loaded or lacks one of the four entry points (such a module is released again). A start
// that succeeds (0 or 1016) makes the caller one more user of the engine.
int16_t LoadBtrieveEngine(const char* options, const char* dllName);

// Ends the caller's use of the engine. The last user stops the engine and releases the
// module; while others still use it, nothing else happens and 0 is returned. 0 when nothing
// was loaded.
int16_t UnloadBtrieveEngine();

bool BtrieveLoaded();

// The engine call through the bound entry points: BTRCALLID when a client id is given,
// else BTRCALL. Returns status 20 instead of calling when the engine is not loaded. Every
// engine call of the library comes here, so it is compiled into its callers.
inline int16_t CallBtrieve(uint16_t operation, void* positionBlock, void* dataBuffer,
                           uint16_t* dataLength, void* keyBuffer, uint8_t keyLength, int8_t keyNumber,
                           void* clientId) {
  if (clientId) {
    if (!BTRCALLID) return kStatusInactive;
    return BTRCALLID(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength,
                     keyNumber, clientId);
  }
  if (!BTRCALL) return kStatusInactive;
  return BTRCALL(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength,
                 keyNumber);
}
