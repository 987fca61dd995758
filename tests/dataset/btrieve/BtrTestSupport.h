// Shared helpers of the Btrieve driver's tests: the engine for the whole program, a fixture
// database per test, and cursors opened on its files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DictFixture.h"
#include "tests/dataset/core/CoreTestSupport.h"
#include "binding/BtrErrs.h"
#include "dataset/btrieve/BtrDatabase.h"
#include "dataset/btrieve/BtrTable.h"
#include "dataset/core/BseEngine.h"
#include "tests/dataset/support/TestSession.h"

namespace btr_test {

using testing_core::CodeOf;

// A member of a packed record, by value.
template <class T>
T Copy(T value) {
  return value;
}

// The Btrieve status f raises, or 0 when it raises no engine status.
using test_support::StatusOf;

// A fixture database in a directory of the test's own.
class DictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    dict_test::Build(dir.path(), fileRowLength);
  }

  // A cursor on a fixture table, opened and given its fields the way the database gives
  // them (one dictionary row at a time through the cursor's descriptor slot).
  TObjectPtr<TBtrTable> Open(const std::string& table, int32_t shareMode = 0,
                             int32_t openMode = 0) {
    const dict_test::Table& t = dict_test::TableNamed(table);
    auto cursor = MakeObject<TBtrTable>(nullptr, nullptr, shareMode, openMode, table.c_str(),
                                        table.c_str(), nullptr);
    cursor->SetPath(dir.File(t.location));
    cursor->OpenCursor();
    dict_test::GiveFields(*cursor, t);
    TCursorProps props;
    cursor->GetCursorProps(props);
    if (!t.keys.empty()) cursor->SwitchToIndex(nullptr, nullptr, 0, false);
    return cursor;
  }

  test_support::TempDir dir;
  uint16_t fileRowLength = 97;  // of the FILE.DDF records Build writes
};

// The fixture database opened as a directory through the engine facade, by a session of the
// Btrieve driver, as the dataset layer opens it.
class DictDatabaseTest : public DictTest {
 protected:
  void SetUp() override {
    DictTest::SetUp();
    if (HasFatalFailure()) return;
    facade = MakeObject<TVirtEng>(&CreateListItem<dataset_test::TDriverSession<TBtrDatabase>>,
                                  nullptr, nullptr);
    const std::string path = dir.path() + "/";
    ASSERT_EQ(facade->OpenDatabase(path.c_str(), nullptr, 0, 0, nullptr, 0, nullptr, nullptr, db), 0);
  }
  void TearDown() override {
    if (facade) facade->CloseDatabase(db);
    facade.reset();
  }

  TObjectPtr<TVirtEng> facade;
  TBaseDatabase* db = nullptr;
};

// A record buffer of the cursor's record size.
inline std::vector<uint8_t> Record(TBtrTable& cursor) {
  TCursorProps props;
  cursor.GetCursorProps(props);
  return std::vector<uint8_t>(props.RecordBufferSize, 0);
}

template <class T>
T FieldValue(TBaseTable& cursor, uint16_t field, std::vector<uint8_t>& record) {
  T value{};
  bool blank = false;
  cursor.GetField(field, record.data(), &value, blank);
  return value;
}

inline std::string TextField(TBaseTable& cursor, uint16_t field, std::vector<uint8_t>& record) {
  char text[300] = {};
  bool blank = false;
  cursor.GetField(field, record.data(), text, blank);
  return text;
}

// The values of one int32 field along a walk from the start to the end.
inline std::vector<int32_t> Walk(TBaseTable& cursor, std::vector<uint8_t>& record,
                                 uint16_t field = dict_test::fId) {
  std::vector<int32_t> ids;
  cursor.SetToBegin();
  try {
    for (;;) {
      cursor.GetNextRecord(0, record.data(), nullptr);
      ids.push_back(FieldValue<int32_t>(cursor, field, record));
    }
  } catch (const EQueltEOFError&) {
  }
  return ids;
}

}  // namespace btr_test
