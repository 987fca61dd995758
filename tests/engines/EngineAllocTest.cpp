// Reads allocate nothing once a file is open and warmed up: every C++ allocation of
// the process is counted while the engine reads by key, walks, steps and reads direct,
// and while Stat follows a change.
#include <gtest/gtest.h>

#include <cstring>

#include "engines/btrieve/BtrLayout.h"
#include "tests/AllocCounter.h"
#include "tests/engines/EngineFixture.h"

namespace enginetest {
namespace {

using namespace btrieve;

TEST_F(EngineTest, ReadsAllocateNothing) {
  const std::string file = Path("alloc.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(16, {{{1, 8}}, {{9, 4, kKeyDuplicates, kInteger}}})), 0);
  Pos pos;
  ASSERT_EQ(process_.Open(pos, file), 0);
  for (int i = 0; i < 200; ++i) {
    char rec[17];
    std::snprintf(rec, sizeof rec, "k%07d", i);
    const int32_t group = i % 7;
    std::memcpy(rec + 8, &group, 4);
    std::memcpy(rec + 12, "zzzz", 4);
    ASSERT_EQ(process_.Insert(pos, std::string(rec, 16)), 0);
  }
  uint8_t data[64], key[255] = {};
  uint16_t len;
  auto call = [&](uint16_t op, int8_t k) {
    len = sizeof data;
    return BTRCALL(op, pos.block, data, &len, key, 255, k);
  };
  auto readAll = [&] {
    for (int8_t k : {0, 1}) {
      for (int16_t st = call(12, k); st == 0; st = call(6, k)) {
      }
      for (int16_t st = call(13, k); st == 0; st = call(7, k)) {
      }
    }
    for (int16_t st = call(33, 0); st == 0; st = call(24, 0)) {
    }
    for (int i = 0; i < 200; i += 3) {
      std::snprintf(reinterpret_cast<char*>(key), 9, "k%07d", i);
      ASSERT_EQ(call(5, 0), 0);
      ASSERT_EQ(call(55, 0), 0);
      ASSERT_EQ(call(9, 0), 0);
      ASSERT_EQ(call(22, 0), 0);
      ASSERT_EQ(call(23, 0), 0);
    }
    // Stat, a change, Stat again: the counts are kept up to date, not gathered anew.
    auto stat = [&] {
      uint8_t image[1920];
      len = sizeof image;
      uint32_t records = 0;
      if (BTRCALL(ops::kStat, pos.block, image, &len, key, 255, 0) == 0) std::memcpy(&records, image + 6, 4);
      return records;
    };
    ASSERT_EQ(stat(), 200u);
    std::snprintf(reinterpret_cast<char*>(key), 9, "k%07d", 5);
    ASSERT_EQ(call(5, 0), 0);
    ASSERT_EQ(call(4, 0), 0);
    len = 16;
    ASSERT_EQ(BTRCALL(ops::kInsert, pos.block, data, &len, key, 255, 0), 0);
    ASSERT_EQ(stat(), 200u);
  };
  readAll();  // warm-up: statements prepared, scratch buffers grown
  const long before = AllocationCount();
  readAll();
  EXPECT_EQ(AllocationCount() - before, 0);
  // The count does see the engine's own allocations: an open makes its cursor.
  Pos second;
  std::string name = file + '\0';
  const long beforeOpen = AllocationCount();
  len = 0;
  ASSERT_EQ(BTRCALL(ops::kOpen, second.block, nullptr, &len, name.data(), 255, 0), 0);
  EXPECT_GT(AllocationCount() - beforeOpen, 0);
}

}  // namespace
}  // namespace enginetest
