// The 14-byte record-properties record a fetch hands out beside the record. Packed.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct TRecProps {
  uint32_t SeqNo;
  uint32_t PhysicalRecNo;
  uint16_t UpdateKind;   // 0 none, 1 modified, 2 inserted, 3 deleted
  int16_t SeqNoChanged;
  int16_t Deleted;       // -1 when deleted
};
#pragma pack(pop)

static_assert(sizeof(TRecProps) == 14);
static_assert(offsetof(TRecProps, UpdateKind) == 8);
static_assert(offsetof(TRecProps, Deleted) == 12);
