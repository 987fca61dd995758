// The record engine's entry points, as the engine loader binds them from "wbtrv32.dll"
// (here libwbtrv32.so). Everything else of the engine stays inside the library.
#pragma once

#include <cstdint>

#define BTR_EXPORT extern "C" __attribute__((visibility("default")))

// Record operation of the calling process (one client per process).
BTR_EXPORT int16_t BTRCALL(uint16_t operation, void* positionBlock, void* dataBuffer,
                           uint16_t* dataLength, void* keyBuffer, uint8_t keyLength,
                           int8_t keyNumber);
// The same for the client named by the 16-byte `clientId`.
BTR_EXPORT int16_t BTRCALLID(uint16_t operation, void* positionBlock, void* dataBuffer,
                             uint16_t* dataLength, void* keyBuffer, uint8_t keyLength,
                             int8_t keyNumber, void* clientId);
BTR_EXPORT int16_t WBTRVINIT(const char* options);
BTR_EXPORT int16_t WBTRVSTOP(void);
