// The key layout version (engines/btrieve/KeyLayout.h): found by its exported name, it tells
// for a client's open the version its connection numbers the file's keys by, so that a
// caller learns whether a read numbered the keys as the Stat it took them from did.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engines/btrieve/KeyLayout.h"
#include "tests/engines/EngineFixture.h"

namespace enginetest {
namespace {

using namespace btrieve;
using namespace btrieve::ops;

constexpr uint16_t kLength = 12;  // three 4-byte text keys

class EngineKeyLayoutTest : public EngineTest {
 protected:
  // The version `s` is told for `pos`, or -1 when the call fails.
  int64_t Version(Station& s, Pos& pos) {
    int64_t version = -1;
    const int16_t st = entry_(pos.block, s.clientId(), &version);
    EXPECT_EQ(st, kOk);
    return st == kOk ? version : -1;
  }
  // The first record along key `key`, as `s` reads it.
  std::string First(Station& s, Pos& pos, int8_t key) {
    std::string record, keyBuffer;
    EXPECT_EQ(s.Get(kGetFirst, pos, record, keyBuffer, key), 0);
    return record;
  }
  int16_t Stat(Station& s, Pos& pos) {
    std::string data(1024, '\0'), key;
    return s.Call(kStat, pos, data, key, 0);
  }

  KeyLayoutFn entry_ = reinterpret_cast<KeyLayoutFn>(::dlsym(RTLD_DEFAULT, kKeyLayoutSymbol));
};

// Another client drops a key and makes one: the version a client is told stays until a
// read of its own meets the new keys (and numbers them as they are now) or a Stat loads
// them, then moves; it moves only for a change of the keys.
TEST_F(EngineKeyLayoutTest, MovesWhenAClientsReadOrStatMeetsOtherKeys) {
  ASSERT_NE(entry_, nullptr);
  const std::string file = Path("layout.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(kLength, {{Seg{1, 4, 0, 0}}, {Seg{5, 4, 0, 0}}, {Seg{9, 4, 0, 0}}})), 0);
  Station reader(1);
  Pos other, mine;
  ASSERT_EQ(process_.Open(other, file), 0);
  // Each record is first along another key.
  for (const char* rec : {"a000z002z001", "z001a000z002", "z002z001a000"}) ASSERT_EQ(process_.Insert(other, rec), 0);
  ASSERT_EQ(reader.Open(mine, file), 0);
  EXPECT_EQ(First(reader, mine, 0), "a000z002z001");
  const int64_t start = Version(reader, mine);
  EXPECT_EQ(Version(reader, mine), start);
  EXPECT_EQ(Stat(reader, mine), 0);
  EXPECT_EQ(Version(reader, mine), start) << "a Stat with no change of the keys";
  ASSERT_EQ(process_.Insert(other, "c000c000A000"), 0);
  EXPECT_EQ(First(reader, mine, 2), "c000c000A000");
  EXPECT_EQ(Version(reader, mine), start) << "a change of records only";

  ASSERT_EQ(process_.Simple(kDropIndex, other, 0), 0);
  EXPECT_EQ(Version(reader, mine), start) << "no read of the reader's met the change yet";
  // Key 0 is the key that was 1: the read numbers the keys as they are now.
  EXPECT_EQ(First(reader, mine, 0), "z001a000z002");
  const int64_t dropped = Version(reader, mine);
  EXPECT_GT(dropped, start);
  EXPECT_EQ(Version(process_, other), dropped) << "the client that dropped it";

  std::string specs = CreateRecord(kLength, {{Seg{1, 4, 0, 0}}}).substr(16), none;
  ASSERT_EQ(process_.Call(kCreateIndex, other, specs, none, static_cast<int8_t>(0x80 | 2)), 0);
  EXPECT_EQ(Version(reader, mine), dropped);
  EXPECT_EQ(Stat(reader, mine), 0);
  EXPECT_GT(Version(reader, mine), dropped) << "a Stat loads the newest keys";
  EXPECT_EQ(First(reader, mine, 2), "a000z002z001");
}

TEST_F(EngineKeyLayoutTest, ABlockOfNoOpenFileIsRefused) {
  ASSERT_NE(entry_, nullptr);
  const std::string file = Path("closed.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(kLength, {{Seg{1, 4, 0, 0}}})), 0);
  Pos pos, never;
  int64_t version = -1;
  EXPECT_EQ(entry_(never.block, nullptr, &version), kFileNotOpen);
  ASSERT_EQ(process_.Open(pos, file), 0);
  EXPECT_EQ(entry_(pos.block, nullptr, nullptr), kInvalidOperation);
  Station stranger(7);
  EXPECT_EQ(entry_(pos.block, stranger.clientId(), &version), kFileNotOpen) << "another client's block";
  EXPECT_EQ(entry_(pos.block, nullptr, &version), kOk);
  EXPECT_GE(version, 0);
  ASSERT_EQ(process_.Close(pos), 0);
  EXPECT_EQ(entry_(pos.block, nullptr, &version), kFileNotOpen);
}

}  // namespace
}  // namespace enginetest
