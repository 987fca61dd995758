// Shared fixture of the record-file layer tests: the real engine, a directory of the test's
// own, files created through the engine, a second client that holds locks, a scripted user
// and a tick count the test moves.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "binding/BtrWObj.h"
#include "classlib/ui/ScriptedUi.h"
#include "platform/TickCount.h"
#include "recfiles/OpenFiles.h"
#include "recfiles/RecordOps.h"
#include "tests/binding_twinbtr/EngineFiles.h"

namespace recfiles_test {

// Records of the test file: automatic number (4), code (4, key 0), group (4, key 1 with
// duplicates), text (28).
constexpr uint16_t kRecordLength = 40;

inline std::string Data(const char* code, const char* group, const char* text) {
  std::string d(kRecordLength - 4, ' ');
  std::memcpy(&d[0], code, 4);
  std::memcpy(&d[4], group, 4);
  std::memcpy(&d[8], text, std::min<size_t>(std::strlen(text), d.size() - 8));
  return d;
}

inline std::string Text(const TBytes& buffer, size_t from = 0, size_t n = std::string::npos) {
  std::string all(buffer.begin(), buffer.end());
  return all.substr(from, n);
}

inline std::string AbortMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const EAbort& e) {
    return e.Message();
  }
  return "(no exception)";
}

class RecfilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    ASSERT_TRUE(LoadBtrieve(message, 255)) << message;
    path = dir.File("data.lf");
    ASSERT_EQ(engine_test::CreateRecordFile(path, kRecordLength, {{5, 4, 0}, {9, 4, 0x1}}), 0);
    platform::SetTickSource([this] {
      if (onTick) onTick();
      return now += step;
    });
  }

  void TearDown() override {
    platform::SetTickSource({});
    if (TransactionFile >= 0) {
      try {
        AbortTransaction();
      } catch (const EAbort&) {
      }
    }
    other.reset();
    FreeAllFiles();
    TransactionFile = -1;
    UseLayoutCatalogue = false;
    LockRetryInterval = 3000;
  }

  // Opens the test file under number n and fills it with three records.
  void OpenFilled(uint8_t n, const std::string& code = "") {
    OpenFile(n, code.empty() ? path : path + ";" + code, 0);
    InsertRecord(n, Data("C003", "G1  ", "third"));
    InsertRecord(n, Data("C001", "G2  ", "first"));
    InsertRecord(n, Data("C002", "G1  ", "second"));
  }

  // A second client (another workstation) with the test file open.
  TWinBtr& Other(int8_t mode = 0) {
    static const uint8_t kOtherClient[16] = {'w', 'o', 'r', 'k', 's', 't', 'a', 't', 'i', 'o',
                                             'n', '2'};
    other = std::make_unique<TWinBtr>(kOtherClient);
    other->Open(path.c_str(), nullptr, mode);
    return *other;
  }

  // The second client locks the record of `code`.
  void OtherLocks(const char* code) {
    TWinBtr& btr = Other();
    btr.LockNextRead();
    btr.GetEqual(code, 4, 0);
  }

  test_support::TempDir dir;
  std::string path;
  std::unique_ptr<TWinBtr> other;
  ui::ScopedScriptedUi ui;
  uint32_t now = 100000;
  uint32_t step = 500;
  std::function<void()> onTick;
};

}  // namespace recfiles_test
