#pragma once

#include <cstddef>
#include <cstdint>

namespace resources {

// Number of entries in the DBI error code table.
inline constexpr std::size_t kDbiErrorCount = 471;

// The name of the code at index i is string resource kDbiErrorNameBase + i.
inline constexpr int kDbiErrorNameBase = 14000;

// The 16-bit DBI error code (category * 256 + number) of each table index.
extern const uint16_t kDbiErrorCodes[kDbiErrorCount];

}  // namespace resources

// DBIERR_<NAME> for every entry of the table: the names every caller uses for a code.
#define DBI_ERROR(code, name) inline constexpr uint16_t DBIERR_##name = code;
#include "resources/DbiErrorList.inc"
#undef DBI_ERROR
