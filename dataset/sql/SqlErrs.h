// SQL engine statuses as exceptions. An SQL status is mapped to its DBI code through the
// record engine's status map, and the status itself is kept, with its sign, as the native
// code: SQL statuses may be negative (-109: fewer rows than asked).
#pragma once

#include <cstdint>
#include <string_view>

#include "binding/BtrErrs.h"

// Statuses the library reacts to.
constexpr int16_t kSqlFewerRows = -109;
constexpr int16_t kSqlNoSuchColumn = 804;
constexpr int16_t kSqlCompiledWithWarning = -108;
constexpr int16_t kSqlLoginIgnored = 51;
constexpr int16_t kSqlLoginRefused = 205;
constexpr int16_t kSqlNotBtrieveDatabase = 285;
constexpr int16_t kSqlLibrariesMissing = 2103;

class EScalableSQLEngineError : public EBtrieveEngineError {
 public:
  explicit EScalableSQLEngineError(int16_t status) : EBtrieveEngineError(status) {}
  EScalableSQLEngineError(int16_t status, std::string_view context);
};

// 0 passes (returns 0); 9 raises the end-of-file error; any other raises
// EScalableSQLEngineError.
int16_t SqlCheck(int16_t status);
[[noreturn]] void RaiseSqlError(int16_t status);
// With the text (at most 255 characters) as the error's context.
[[noreturn]] void RaiseSqlErrorContext(int16_t status, std::string_view context);
