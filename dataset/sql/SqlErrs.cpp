/*
 * Turns SQL engine statuses into exceptions: SqlCheck lets 0 through, raises end-of-file for 9,
 * and throws EScalableSQLEngineError for every other status.
 */
#include "dataset/sql/SqlErrs.h"

EScalableSQLEngineError::EScalableSQLEngineError(int16_t status, std::string_view context)
    : EBtrieveEngineError(status) {
  context_ = ShortString(context);
}

int16_t SqlCheck(int16_t status) {
  if (status == 0) return 0;
  if (status == 9) RaiseEOF();
  RaiseSqlError(status);
}

void RaiseSqlError(int16_t status) { throw EScalableSQLEngineError(status); }

void RaiseSqlErrorContext(int16_t status, std::string_view context) {
  throw EScalableSQLEngineError(status, context);
}
