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

namespace dbi_test {

using testing_db::DatabaseErrorOf;

// A facade session that opens no databases: the in-memory cursors are made by the tests.
class TPlainSession : public TBaseSession {
 public:
  using TBaseSession::TBaseSession;
  void InstallRegistryRoot() override {
    TRegistryRoot root;
    root.Path = "\\Software\\Quelt\\Btrieve";
    SetRegistryRoot(root);
  }
  void CreateDatabase(const TDatabaseDesc&, const TDatabaseOpenArgs&, TBaseDatabase*&) override {}
};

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
  TFieldDesc d{};
  std::strncpy(d.FieldName, name, sizeof d.FieldName - 1);
  d.FieldType = type;
  d.FieldSubType = subType;
  d.FieldUnits1 = units1;
  return d;
}

}  // namespace dbi_test
