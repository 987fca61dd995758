// Shared helpers of the dataset core tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ArrayTable.h"
#include "binding/BseErrs.h"
#include "tests/binding/EngineErrorsOf.h"

namespace testing_core {

// The engine error code f raises, or 0 when it raises none.
using test_support::CodeOf;

inline std::vector<Row> FiveRows() {
  return {{10, "Adams", 1, 0, 0}, {20, "Baker", 2, -1, 0}, {30, "Clark", 3, 0, 0},
          {40, "Davis", 4, -1, 0}, {50, "Evans", 5, 0, 0}};
}

// A record buffer big enough for the test layout with status blocks.
inline std::vector<uint8_t> Buffer() { return std::vector<uint8_t>(kRecordSize + 8 * 6 + 1, 0); }

// The ids a walk from one end to the other delivers (forward from the beginning, or
// backward from the end), until the boundary of that direction.
inline std::vector<int32_t> WalkIds(TBaseTable& table, bool forward) {
  std::vector<int32_t> ids;
  std::vector<uint8_t> rec = Buffer();
  forward ? table.SetToBegin() : table.SetToEnd();
  try {
    for (;;) {
      if (forward)
        table.GetNextRecord(0, rec.data(), nullptr);
      else
        table.GetPriorRecord(0, rec.data(), nullptr);
      ids.push_back(IdOf(rec.data()));
    }
  } catch (const EQueltEOFError&) {
    if (!forward) throw;
  } catch (const EQueltBOFError&) {
    if (forward) throw;
  }
  return ids;
}

// A cursor made and freed the way the library makes and frees its objects.
inline TObjectPtr<TArrayTable> MakeTable(const std::vector<Row>& rows, bool withStatus = false,
                                         int32_t shareMode = 0) {
  return MakeObject<TArrayTable>(rows, withStatus, shareMode);
}

}  // namespace testing_core
