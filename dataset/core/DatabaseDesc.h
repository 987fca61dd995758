// The 357-byte database descriptor: one database (alias) as sessions resolve it and the
// database lists deliver it. Packed and fixed to the byte.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct TDatabaseDesc {
  char Name[32];           // null-terminated
  char Description[32];    // at most 31 characters
  char PhysicalName[261];  // the directory, at most 260 characters
  char DbType[32];
};
#pragma pack(pop)

static_assert(sizeof(TDatabaseDesc) == 357);
static_assert(offsetof(TDatabaseDesc, Description) == 32);
static_assert(offsetof(TDatabaseDesc, PhysicalName) == 64);
static_assert(offsetof(TDatabaseDesc, DbType) == 325);
