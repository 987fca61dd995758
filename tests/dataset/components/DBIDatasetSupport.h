// A dataset on the library's dataset base for tests: the engine facade and the cursor come
// from the test (the table component that opens cursors by name comes later), and the
// protected machinery is reachable for tests that look inside.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dataset/components/BseDBIDataset.h"
#include "dataset/core/BseMemTable.h"
#include "dataset/core/BseSession.h"
#include "tests/classlib/DatabaseErrorOf.h"
#include "tests/dataset/support/FieldDescs.h"
#include "tests/dataset/support/TestSession.h"

namespace dbi_test {

using testing_db::DatabaseErrorOf;

// The facade's session opens no databases: the in-memory cursors are made by the tests.
using dataset_test::TPlainSession;

class TTestDataset : public TqlDBIDataset {
 public:
  using TMakeCursor = std::function<TBaseTable*()>;
  TTestDataset(TComponent* owner, TVirtEng* engine, TMakeCursor make)
      : TqlDBIDataset(owner), engine_(engine), make_(std::move(make)) {}

  TVirtEng* Engine() override { return engine_; }
  void SetSessionList() override { ++sessionListCalls; }
  TqlSession* DefaultSession() override { return nullptr; }
  TBaseTable* CreateHandle() override { return make_ ? make_() : nullptr; }

  using TDataSet::ActiveBuffer;
  using TDataSet::GetRecord;
  using TDataSet::SetTempState;
  using TDataSet::RestoreState;
  using TDataSet::TempBuffer;
  using TqlDBIDataset::BlockCapacity;
  using TqlDBIDataset::CallbackFilter;
  using TqlDBIDataset::ExpressionFilter;
  using TqlDBIDataset::KeyBuffer;
  using TqlDBIDataset::KeyHeader;
  using TqlDBIDataset::RecordBufferSize;

  int sessionListCalls = 0;

 private:
  TVirtEng* engine_;
  TMakeCursor make_;
};

inline TFieldDesc Desc(const char* name, uint16_t type, int16_t units1 = 0, uint16_t subType = 0) {
  return dataset_test::FieldDesc(name, type).Units(units1).SubType(subType);
}

// An open in-memory cursor of `records` stored records: ID (1 up) and AMOUNT (ID / divisor).
inline TBaseTable* MakeNumberedTable(int records, double divisor) {
  std::vector<TFieldDesc> descriptors = {Desc("ID", 6), Desc("AMOUNT", 7)};
  auto* table = NewObject<TMemTable>(nullptr, nullptr, descriptors.data(), 0, 2, "MEM", nullptr);
  table->OpenCursor();
  std::vector<uint8_t> record(table->GetRecordBufferSize());
  for (int32_t id = 1; id <= records; ++id) {
    const double amount = id / divisor;
    table->InitRecord(record.data());
    table->PutField(1, record.data(), &id);
    table->PutField(2, record.data(), &amount);
    table->AddEntry(record.data(), nullptr);
  }
  return table;
}

}  // namespace dbi_test
