// Record operations through BTRCALL: reads by key and by position, changes, stat,
// create/drop index, percentages, variable-length records, owner names and open modes.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "engines/btrieve/BtrLayout.h"
#include "tests/engines/EngineFixture.h"

namespace enginetest {
namespace {

using namespace btrieve;

// Records of 20 bytes: a 6-byte name (key 0, unique, modifiable) at 1 and a 2-byte
// integer group (key 1, duplicates) at 7.
class ClientFile : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    file_ = Path("clients.dat");
    ASSERT_EQ(process_.Create(file_, CreateRecord(20, {{{1, 6, kKeyModifiable}},
                                                        {{7, 2, kKeyDuplicates | kKeyModifiable, kInteger}}})),
              0);
    ASSERT_EQ(process_.Open(pos_, file_), 0);
  }
  static std::string Row(const std::string& name, int16_t group) {
    std::string r = Rec(name, 20);
    std::memcpy(&r[6], &group, 2);
    return r;
  }
  static std::string Name(const std::string& rec) { return rec.substr(0, 6); }
  void Fill(const std::vector<std::pair<std::string, int16_t>>& rows) {
    for (auto& [n, g] : rows) ASSERT_EQ(process_.Insert(pos_, Row(n, g)), 0) << n;
  }
  std::vector<std::string> Names(int8_t key, bool backwards = false) {
    std::vector<std::string> out;
    for (auto& r : Scan(process_, pos_, key, backwards)) out.push_back(Name(r));
    return out;
  }
  std::string file_;
  Pos pos_;
};

TEST_F(ClientFile, ReadsFollowKeyOrderAndDuplicatesKeepInsertionOrder) {
  Fill({{"delta ", 2}, {"alpha ", 1}, {"echo  ", -5}, {"bravo ", 2}, {"charly", 1}});
  EXPECT_EQ(Names(0), (std::vector<std::string>{"alpha ", "bravo ", "charly", "delta ", "echo  "}));
  EXPECT_EQ(Names(0, true), (std::vector<std::string>{"echo  ", "delta ", "charly", "bravo ", "alpha "}));
  EXPECT_EQ(Names(1), (std::vector<std::string>{"echo  ", "alpha ", "charly", "delta ", "bravo "}));
  EXPECT_EQ(Names(1, true), (std::vector<std::string>{"bravo ", "delta ", "charly", "alpha ", "echo  "}));
  EXPECT_EQ(Names(-1), (std::vector<std::string>{"delta ", "alpha ", "echo  ", "bravo ", "charly"}));
}

TEST_F(ClientFile, KeySearchesFindTheRightRecordAndReturnTheKey) {
  Fill({{"bb    ", 1}, {"dd    ", 1}, {"ff    ", 1}});
  struct Case {
    uint16_t op;
    const char* key;
    int16_t status;
    const char* found;
  } cases[] = {
      {5, "dd    ", 0, "dd    "}, {5, "cc    ", 4, nullptr},   {8, "dd    ", 0, "ff    "},
      {8, "ff    ", 9, nullptr},  {9, "cc    ", 0, "dd    "}, {9, "dd    ", 0, "dd    "},
      {10, "dd    ", 0, "bb    "}, {10, "bb    ", 9, nullptr}, {11, "ee    ", 0, "dd    "},
      {11, "dd    ", 0, "dd    "}, {12, "", 0, "bb    "},      {13, "", 0, "ff    "},
  };
  for (const Case& c : cases) {
    std::string rec, key = c.key;
    EXPECT_EQ(process_.Get(c.op, pos_, rec, key, 0), c.status) << c.op << " " << c.key;
    if (c.found) {
      EXPECT_EQ(Name(rec), c.found) << c.op << " " << c.key;
      EXPECT_EQ(key.substr(0, 6), c.found) << "key buffer after " << c.op;
    }
  }
}

// The key buffer a read fills holds the key's segments one after another, cut at the
// buffer's length, however the segments lie in the record: one run, one run in another
// order, or apart.
TEST_F(EngineTest, ReadsReturnTheKeyValueWhereverItsSegmentsLie) {
  const std::string file = Path("spans.dat");
  constexpr uint16_t kDup = kKeyDuplicates;
  ASSERT_EQ(process_.Create(file, CreateRecord(12, {{{3, 2, kDup}},
                                                    {{1, 2, kDup}, {3, 2, kDup}},
                                                    {{5, 2, kDup}, {1, 2, kDup}},
                                                    {{1, 1, kDup}, {6, 2, kDup}}})),
            0);
  Pos pos;
  ASSERT_EQ(process_.Open(pos, file), 0);
  ASSERT_EQ(process_.Insert(pos, "ABCDEFGHIJKL"), 0);
  ASSERT_EQ(process_.Insert(pos, "abcdefghijkl"), 0);
  struct Case {
    int8_t key;
    uint8_t keyLength;
    const char* first;  // the key value of the first record in the key's order
    const char* next;
  } cases[] = {
      {0, 255, "CD", "cd"},    {0, 1, "C", "c"},        {1, 255, "ABCD", "abcd"}, {1, 3, "ABC", "abc"},
      {2, 255, "EFAB", "efab"}, {2, 3, "EFA", "efa"},   {3, 255, "AFG", "afg"},   {3, 2, "AF", "af"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key) + " buffer " + std::to_string(c.keyLength));
    for (uint16_t op : {ops::kGetFirst, ops::kGetNext}) {
      std::string key(256, '#');
      char rec[12];
      uint16_t length = sizeof rec;
      ASSERT_EQ(process_.Call(op, pos, rec, length, key.data(), c.keyLength, c.key), 0);
      const std::string want = op == ops::kGetFirst ? c.first : c.next;
      EXPECT_EQ(key.substr(0, want.size()), want);
      EXPECT_EQ(key.substr(want.size()), std::string(256 - want.size(), '#'));
    }
  }
}

TEST_F(ClientFile, KeyOnlyGetsLeaveTheDataBufferAlone) {
  Fill({{"bb    ", 1}, {"dd    ", 7}});
  std::string rec(20, 'X'), key = "dd    ";
  EXPECT_EQ(process_.Call(ops::kGetEqual + ops::kKeyOnly, pos_, rec, key, 0), 0);
  EXPECT_EQ(rec, std::string(20, 'X'));
  // Key-only reads establish the position on the key.
  std::string next;
  EXPECT_EQ(process_.Get(ops::kGetPrevious, pos_, next, key, 0), 0);
  EXPECT_EQ(Name(next), "bb    ");
  // A key-only read needs no data buffer at all.
  uint16_t len = 20;
  key = "bb    ";
  key.resize(255);
  EXPECT_EQ(process_.Call(ops::kGetEqual + ops::kKeyOnly, pos_, nullptr, len, key.data(), 255, 0), 0);
}

TEST_F(ClientFile, NextAndPreviousNeedAPositionAndFollowTheCurrentKey) {
  Fill({{"aa    ", 3}, {"bb    ", 1}, {"cc    ", 2}});
  std::string rec, key;
  Pos fresh;
  ASSERT_EQ(process_.Open(fresh, file_), 0);
  EXPECT_EQ(process_.Get(ops::kGetNext, fresh, rec, key, 0), kInvalidPositioning);
  EXPECT_EQ(process_.Get(ops::kStepNext, fresh, rec, key, 0), kInvalidPositioning);
  key = "bb    ";
  ASSERT_EQ(process_.Get(ops::kGetEqual, pos_, rec, key, 0), 0);
  // Next on another key continues from the same record in that key's order.
  ASSERT_EQ(process_.Get(ops::kGetNext, pos_, rec, key, 1), 0);
  EXPECT_EQ(Name(rec), "cc    ");
  ASSERT_EQ(process_.Get(ops::kGetNext, pos_, rec, key, 1), 0);
  EXPECT_EQ(Name(rec), "aa    ");
  EXPECT_EQ(process_.Get(ops::kGetNext, pos_, rec, key, 1), kEndOfFile);
  EXPECT_EQ(process_.Get(ops::kGetEqual, pos_, rec, key, 2), kInvalidKeyNumber);
  EXPECT_EQ(process_.Get(ops::kGetEqual, pos_, rec, key, -3), kInvalidKeyNumber);
}

TEST_F(ClientFile, UpdateAndDeleteKeepKeysInStep) {
  Fill({{"aa    ", 1}, {"bb    ", 2}, {"cc    ", 3}});
  std::string rec, key = "bb    ";
  ASSERT_EQ(process_.Get(ops::kGetEqual, pos_, rec, key, 0), 0);
  std::string changed = Row("zz    ", 0);
  EXPECT_EQ(process_.Call(ops::kUpdate, pos_, changed, key, 0), 0);
  EXPECT_EQ(Names(0), (std::vector<std::string>{"aa    ", "cc    ", "zz    "}));
  EXPECT_EQ(Names(1), (std::vector<std::string>{"zz    ", "aa    ", "cc    "}));
  // An update to another record's unique value is refused and changes nothing.
  key = "aa    ";
  ASSERT_EQ(process_.Get(ops::kGetEqual, pos_, rec, key, 0), 0);
  std::string clash = Row("cc    ", 9);
  EXPECT_EQ(process_.Call(ops::kUpdate, pos_, clash, key, 0), kDuplicateKey);
  EXPECT_EQ(Names(1), (std::vector<std::string>{"zz    ", "aa    ", "cc    "}));
  // Delete, then Next continues after the deleted record.
  key = "cc    ";
  ASSERT_EQ(process_.Get(ops::kGetEqual, pos_, rec, key, 0), 0);
  ASSERT_EQ(process_.Simple(ops::kDelete, pos_), 0);
  EXPECT_EQ(process_.Simple(ops::kDelete, pos_), kInvalidPositioning);
  EXPECT_EQ(process_.Position(pos_), 0u);
  ASSERT_EQ(process_.Get(ops::kGetNext, pos_, rec, key, 0), 0);
  EXPECT_EQ(Name(rec), "zz    ");
  EXPECT_EQ(process_.RecordCount(pos_), 2u);
  EXPECT_EQ(process_.Insert(pos_, Row("aa    ", 4)), kDuplicateKey);
}

TEST_F(EngineTest, ARefusedInsertLeavesNothingBehindInsideATransaction) {
  const std::string file = Path("two.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(8, {{{1, 4}}, {{5, 4}}})), 0);
  Pos pos, none;
  ASSERT_EQ(process_.Open(pos, file), 0);
  ASSERT_EQ(process_.Insert(pos, "aaaa1111"), 0);
  ASSERT_EQ(process_.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
  EXPECT_EQ(process_.Insert(pos, "bbbb1111"), kDuplicateKey);  // key 1 refuses after key 0 took it
  EXPECT_EQ(process_.Insert(pos, "bbbb2222"), 0);              // so "bbbb" is still free
  ASSERT_EQ(process_.Simple(ops::kEndTransaction, none), 0);
  EXPECT_EQ(Scan(process_, pos, 0), (std::vector<std::string>{"aaaa1111", "bbbb2222"}));
  EXPECT_EQ(Scan(process_, pos, 1), (std::vector<std::string>{"aaaa1111", "bbbb2222"}));
  EXPECT_EQ(process_.RecordCount(pos), 2u);
}

TEST_F(EngineTest, UnmodifiableKeyRefusesAChange) {
  const std::string file = Path("fixed.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(10, {{{1, 4}}})), 0);
  Pos pos;
  ASSERT_EQ(process_.Open(pos, file), 0);
  ASSERT_EQ(process_.Insert(pos, "abcd123456"), 0);
  std::string rec, key = "abcd";
  ASSERT_EQ(process_.Get(ops::kGetEqual, pos, rec, key, 0), 0);
  std::string same = "abcdXXXXXX", other = "wxyz123456";
  EXPECT_EQ(process_.Call(ops::kUpdate, pos, other, key, 0), kKeyNotModifiable);
  EXPECT_EQ(process_.Call(ops::kUpdate, pos, same, key, 0), 0);
}

TEST_F(ClientFile, PositionsStayStableAndGetDirectReadsThem) {
  Fill({{"aa    ", 1}, {"bb    ", 2}, {"cc    ", 3}});
  std::string rec, key = "cc    ";
  ASSERT_EQ(process_.Get(ops::kGetEqual, pos_, rec, key, 0), 0);
  const uint32_t cc = process_.Position(pos_);
  ASSERT_NE(cc, 0u);
  key = "aa    ";
  ASSERT_EQ(process_.Get(ops::kGetEqual, pos_, rec, key, 0), 0);
  ASSERT_EQ(process_.Simple(ops::kDelete, pos_), 0);
  Fill({{"dd    ", 4}});
  std::string buf(20, '\0');
  std::memcpy(buf.data(), &cc, 4);
  ASSERT_EQ(process_.Call(ops::kGetDirect, pos_, buf, key, 1), 0);
  EXPECT_EQ(Name(buf), "cc    ");
  EXPECT_EQ(process_.Position(pos_), cc);
  // Get Direct sets the position on the key given: Previous on key 1 is "bb".
  ASSERT_EQ(process_.Get(ops::kGetPrevious, pos_, rec, key, 1), 0);
  EXPECT_EQ(Name(rec), "bb    ");
  uint32_t bad = 999999;
  std::memcpy(buf.data(), &bad, 4);
  EXPECT_EQ(process_.Call(ops::kGetDirect, pos_, buf, key, 0), kInvalidRecordAddress);
}

// Get Position answers from the cursor alone, but as strictly as any other call: only its
// own client's cursor, on a record, into room for the position, without a lock bias, and
// inside an exclusive transaction only once the file could be joined.
TEST_F(ClientFile, GetPositionAnswersOnlyForItsOwnCursorOnARecord) {
  Fill({{"aa    ", 1}, {"bb    ", 2}});
  std::string rec, key = "bb    ";
  ASSERT_EQ(process_.Get(ops::kGetEqual, pos_, rec, key, 0), 0);
  uint32_t position = 0;
  uint16_t length = sizeof position;
  ASSERT_EQ(process_.Call(ops::kGetPosition, pos_, &position, length, key.data(), 255, 0), 0);
  EXPECT_EQ(length, sizeof position);
  std::string direct(20, '\0');
  std::memcpy(direct.data(), &position, sizeof position);
  ASSERT_EQ(process_.Call(ops::kGetDirect, pos_, direct, key, 0), 0);
  EXPECT_EQ(Name(direct), "bb    ");

  length = 3;
  EXPECT_EQ(process_.Call(ops::kGetPosition, pos_, &position, length, key.data(), 255, 0), kDataBufferTooShort);
  length = sizeof position;
  EXPECT_EQ(process_.Call(ops::kGetPosition + bias::kSingleNoWait, pos_, &position, length, key.data(), 255, 0),
            kInvalidOperation);
  Station other(2);
  EXPECT_EQ(other.Call(ops::kGetPosition, pos_, &position, length, key.data(), 255, 0), kFileNotOpen);

  // Another client holds a record of the file locked: the exclusive transaction cannot take
  // the file, so its Get Position is refused, and answers once the lock is gone.
  Pos theirs;
  ASSERT_EQ(other.Open(theirs, file_), 0);
  std::string locked, theirKey = "aa    ";
  ASSERT_EQ(other.Get(ops::kGetEqual + bias::kSingleNoWait, theirs, locked, theirKey, 0), 0);
  ASSERT_EQ(process_.Simple(ops::kBeginTransaction, pos_), 0);
  EXPECT_EQ(process_.Call(ops::kGetPosition, pos_, &position, length, key.data(), 255, 0), kFileLocked);
  ASSERT_EQ(other.Close(theirs), 0);
  position = 0;
  EXPECT_EQ(process_.Call(ops::kGetPosition, pos_, &position, length, key.data(), 255, 0), 0);
  std::memcpy(direct.data(), &position, sizeof position);
  EXPECT_EQ(process_.Simple(ops::kEndTransaction, pos_), 0);
  ASSERT_EQ(process_.Call(ops::kGetDirect, pos_, direct, key, 0), 0);
  EXPECT_EQ(Name(direct), "bb    ");
}

TEST_F(ClientFile, StatDescribesFileKeysAndCounts) {
  Fill({{"aa    ", 1}, {"bb    ", 1}, {"cc    ", 2}});
  std::string stat(400, '\0'), key;
  ASSERT_EQ(process_.Call(ops::kStat, pos_, stat, key, 0), 0);
  ASSERT_EQ(stat.size(), 16u + 2 * 16);
  FileSpecImage spec;
  std::memcpy(&spec, stat.data(), sizeof spec);
  EXPECT_EQ(+spec.recordLength, 20);
  EXPECT_EQ(+spec.pageSize, 4096);
  EXPECT_EQ(+spec.keyCount, 2);
  EXPECT_EQ(+spec.recordCount, 3u);
  KeySpecImage k0, k1;
  std::memcpy(&k0, stat.data() + 16, 16);
  std::memcpy(&k1, stat.data() + 32, 16);
  EXPECT_EQ(+k0.position, 1);
  EXPECT_EQ(+k0.length, 6);
  EXPECT_EQ(+k0.uniqueValues, 3u);
  EXPECT_EQ(+k1.position, 7);
  EXPECT_EQ(+k1.extType, kInteger);
  EXPECT_TRUE(+k1.flags & kKeyDuplicates);
  EXPECT_EQ(+k1.uniqueValues, 2u);
  // A buffer too short for the whole image gets what fits and status 22.
  std::string shortBuf(20, '\x77');
  uint16_t len = 18;
  EXPECT_EQ(process_.Call(ops::kStat, pos_, shortBuf.data(), len, key.data(), 255, 0), kDataBufferTooShort);
  EXPECT_EQ(len, 18);
  EXPECT_EQ(std::memcmp(shortBuf.data(), stat.data(), 18), 0);
  EXPECT_EQ(shortBuf.substr(18), "\x77\x77");
}

// The counts Stat returns: records, then the unique values of keys 0 and 1.
std::vector<uint32_t> StatCounts(Station& s, Pos& pos) {
  std::string stat(400, '\0'), key;
  EXPECT_EQ(s.Call(ops::kStat, pos, stat, key, 0), 0);
  FileSpecImage spec;
  KeySpecImage k0, k1;
  std::memcpy(&spec, stat.data(), sizeof spec);
  std::memcpy(&k0, stat.data() + 16, 16);
  std::memcpy(&k1, stat.data() + 32, 16);
  return {spec.recordCount, k0.uniqueValues, k1.uniqueValues};
}

// Stat keeps its counts up to date with every change instead of counting again; what it
// returns must stay what a fresh count gives, through duplicates coming and going,
// refused changes, aborted and committed transactions, and another client's commits.
TEST_F(ClientFile, StatCountsFollowEveryChange) {
  std::map<std::string, int16_t> model;  // name -> group
  auto expected = [&] {
    std::set<int16_t> groups;
    for (auto& [n, g] : model) groups.insert(g);
    return std::vector<uint32_t>{static_cast<uint32_t>(model.size()), static_cast<uint32_t>(model.size()),
                                 static_cast<uint32_t>(groups.size())};
  };
  auto name = [](int i) {
    char b[16];
    std::snprintf(b, sizeof b, "n%05d", i);
    return std::string(b, 6);
  };
  Station other(5);
  Pos otherPos, none;
  ASSERT_EQ(other.Open(otherPos, file_), 0);
  std::mt19937 rng(7);
  std::map<std::string, int16_t> saved;
  bool inTransaction = false;
  int otherNames = 1000;
  EXPECT_EQ(StatCounts(process_, pos_), expected());
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const std::string n = name(static_cast<int>(rng() % 40));
    const auto g = static_cast<int16_t>(rng() % 6);
    const bool present = model.count(n) > 0;
    std::string rec, key = n;
    switch (rng() % 5) {
      case 0:
      case 1:
        ASSERT_EQ(process_.Insert(pos_, Row(n, g)), present ? kDuplicateKey : kOk);
        if (!present) model[n] = g;
        break;
      case 2:
        if (!present) break;
        ASSERT_EQ(process_.Get(ops::kGetEqual, pos_, rec, key, 0), 0);
        ASSERT_EQ(process_.Simple(ops::kDelete, pos_), 0);
        model.erase(n);
        break;
      case 3: {  // a new group, or a new name that may be taken
        if (!present) break;
        ASSERT_EQ(process_.Get(ops::kGetEqual, pos_, rec, key, 0), 0);
        const bool rename = rng() % 2;
        const std::string to = rename ? name(static_cast<int>(rng() % 40)) : n;
        std::string changed = Row(to, g);
        const bool clash = to != n && model.count(to);
        ASSERT_EQ(process_.Call(ops::kUpdate, pos_, changed, key, 0), clash ? kDuplicateKey : kOk);
        if (!clash) {
          model.erase(n);
          model[to] = g;
        }
        break;
      }
      default:
        if (!inTransaction && rng() % 3 == 0) {  // another client's commit
          const std::string on = name(otherNames++);
          ASSERT_EQ(other.Insert(otherPos, Row(on, g)), 0);
          model[on] = g;
        } else if (!inTransaction) {
          ASSERT_EQ(process_.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
          saved = model;
          inTransaction = true;
        } else {
          const bool abort = rng() % 2;
          ASSERT_EQ(process_.Simple(abort ? 21 : 20, none), 0);
          if (abort) model = saved;
          inTransaction = false;
        }
    }
    ASSERT_EQ(StatCounts(process_, pos_), expected());
    if (!inTransaction) {
      ASSERT_EQ(StatCounts(other, otherPos), expected());
    }
  }
}

TEST_F(EngineTest, StatReturnsCollatingSequencesAfterTheKeys) {
  const std::string file = Path("acs.dat");
  const std::string acs = Collation("UPPER", [](uint8_t c) -> uint8_t { return static_cast<uint8_t>(toupper(c)); });
  ASSERT_EQ(process_.Create(file, CreateRecord(8, {{{1, 4, kKeyAltCollation}}}, 0, {acs})), 0);
  Pos pos;
  ASSERT_EQ(process_.Open(pos, file), 0);
  std::string stat(1920, '\0'), key;
  ASSERT_EQ(process_.Call(ops::kStat, pos, stat, key, 0), 0);
  ASSERT_EQ(stat.size(), 16u + 16 + 265);
  EXPECT_EQ(stat.substr(32), acs);
  for (const char* r : {"bbbb1234", "AAAA1234", "aaab1234", "BBBC1234"})
    ASSERT_EQ(process_.Insert(pos, r), 0) << r;
  std::vector<std::string> order;
  for (auto& r : Scan(process_, pos, 0)) order.push_back(r.substr(0, 4));
  EXPECT_EQ(order, (std::vector<std::string>{"AAAA", "aaab", "bbbb", "BBBC"}));
  EXPECT_EQ(process_.Insert(pos, "BBBB0000"), kDuplicateKey);
}

TEST_F(EngineTest, CreateRefusesBadLayouts) {
  struct Case {
    std::string record;
    int16_t status;
  } cases[] = {
      {CreateRecord(10, {{{8, 4}}}), kInvalidKeyPosition},
      {CreateRecord(10, {{{0, 4}}}), kInvalidKeyPosition},
      {CreateRecord(2, {}), kInvalidRecordLength},
      {CreateRecord(10, {{{1, 3, 0, kInteger}}}), kKeyTypeError},
      {CreateRecord(10, {{{1, 4, kKeyAltCollation}}}), kInvalidCollation},
      {CreateRecord(10, {{{1, 4, kKeyDuplicates}, {5, 2, 0}}}), kInconsistentKeyFlags},
      {CreateRecord(10, {{{1, 4}}}).substr(0, 20), kDataBufferTooShort},
  };
  for (const Case& c : cases) EXPECT_EQ(process_.Create(Path("bad.dat"), c.record), c.status);
  EXPECT_EQ(process_.Create(Path("ok.dat"), CreateRecord(10, {{{1, 4}}})), 0);
  EXPECT_EQ(process_.Create(Path("ok.dat"), CreateRecord(10, {{{1, 4}}}), -1), kFileExists);
  EXPECT_EQ(process_.Create(Path("ok.dat"), CreateRecord(12, {{{1, 4}}})), 0);
}

TEST_F(ClientFile, StepOperationsFollowPhysicalOrder) {
  Fill({{"cc    ", 1}, {"aa    ", 2}, {"bb    ", 3}});
  std::string rec, key;
  ASSERT_EQ(process_.Get(ops::kStepLast, pos_, rec, key, 0), 0);
  EXPECT_EQ(Name(rec), "bb    ");
  ASSERT_EQ(process_.Get(ops::kStepPrevious, pos_, rec, key, 0), 0);
  EXPECT_EQ(Name(rec), "aa    ");
  ASSERT_EQ(process_.Get(ops::kStepPrevious, pos_, rec, key, 0), 0);
  EXPECT_EQ(process_.Get(ops::kStepPrevious, pos_, rec, key, 0), kEndOfFile);
}

TEST_F(EngineTest, VariableLengthRecordsReturnTheirLengthAndNeverOverrunTheBuffer) {
  const std::string file = Path("var.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(8, {{{1, 4}}}, kFileVariableLength)), 0);
  Pos pos;
  ASSERT_EQ(process_.Open(pos, file), 0);
  ASSERT_EQ(process_.Insert(pos, "aaaa1234" + std::string(100, 'v')), 0);
  ASSERT_EQ(process_.Insert(pos, "bbbb5678"), 0);
  EXPECT_EQ(process_.Insert(pos, "cccc"), kDataBufferTooShort);
  std::string rec, key = "bbbb";
  ASSERT_EQ(process_.Get(ops::kGetEqual, pos, rec, key, 0), 0);
  EXPECT_EQ(rec, "bbbb5678");
  // 50 bytes offered in a larger block: 50 filled, status 22, the rest untouched.
  std::string block(80, '#');
  uint16_t len = 50;
  key = "aaaa";
  key.resize(255);
  EXPECT_EQ(process_.Call(ops::kGetEqual, pos, block.data(), len, key.data(), 255, 0), kDataBufferTooShort);
  EXPECT_EQ(len, 50);
  EXPECT_EQ(block.substr(0, 8), "aaaa1234");
  EXPECT_EQ(block.substr(50), std::string(30, '#'));
}

TEST_F(EngineTest, AutoIncrementKeyGivenZeroGetsTheNextValue) {
  const std::string file = Path("auto.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(12, {{{1, 4, 0, kAutoIncrement}}})), 0);
  Pos pos;
  ASSERT_EQ(process_.Open(pos, file), 0);
  auto insert = [&](int32_t value) {
    std::string rec(12, 'x'), key;
    std::memcpy(rec.data(), &value, 4);
    EXPECT_EQ(process_.Call(ops::kInsert, pos, rec, key, 0), 0);
    int32_t got;
    std::memcpy(&got, rec.data(), 4);
    return got;
  };
  EXPECT_EQ(insert(0), 1);
  EXPECT_EQ(insert(0), 2);
  EXPECT_EQ(insert(40), 40);
  EXPECT_EQ(insert(0), 41);
  std::string rec(12, 'x'), key;
  int32_t dup = 2;
  std::memcpy(rec.data(), &dup, 4);
  EXPECT_EQ(process_.Call(ops::kInsert, pos, rec, key, 0), kDuplicateKey);
}

// The next value is the highest one among the records there are at that moment: after
// the highest was deleted or changed to a lower value the next one follows the highest
// that remains, inside a transaction (where the engine keeps the highest value between
// inserts) just as in single calls.
class AutoIncrementAfterChanges : public EngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AutoIncrementAfterChanges, FollowTheHighestValueThatRemains) {
  const std::string file = Path("auto.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(12, {{{1, 4, kKeyModifiable, kAutoIncrement}}})), 0);
  Pos pos, none;
  ASSERT_EQ(process_.Open(pos, file), 0);
  const bool inTransaction = GetParam();
  if (inTransaction) {
    ASSERT_EQ(process_.Simple(ops::kBeginTransaction, none), 0);
  }
  auto bytes = [](int32_t value) {
    std::string four(4, '\0');
    std::memcpy(four.data(), &value, 4);
    return four;
  };
  auto insert = [&](int32_t value) {
    std::string rec = bytes(value) + std::string(8, 'x'), key;
    EXPECT_EQ(process_.Call(ops::kInsert, pos, rec, key, 0), 0);
    int32_t got;
    std::memcpy(&got, rec.data(), 4);
    return got;
  };
  auto find = [&](int32_t value) {
    std::string rec, key = bytes(value);
    EXPECT_EQ(process_.Get(ops::kGetEqual, pos, rec, key, 0), 0) << value;
  };
  auto remove = [&](int32_t value) {
    find(value);
    EXPECT_EQ(process_.Simple(ops::kDelete, pos), 0) << value;
  };
  auto change = [&](int32_t from, int32_t to) {
    find(from);
    std::string rec = bytes(to) + std::string(8, 'y'), key;
    EXPECT_EQ(process_.Call(ops::kUpdate, pos, rec, key, 0), 0) << from;
  };
  EXPECT_EQ(insert(0), 1);
  EXPECT_EQ(insert(0), 2);
  EXPECT_EQ(insert(40), 40);
  EXPECT_EQ(insert(0), 41);
  remove(41);
  EXPECT_EQ(insert(0), 41);
  remove(41);
  remove(40);
  EXPECT_EQ(insert(0), 3);
  change(3, 50);
  EXPECT_EQ(insert(0), 51);
  change(51, 7);
  EXPECT_EQ(insert(0), 51);
  std::string rec = bytes(2) + std::string(8, 'x'), key;
  EXPECT_EQ(process_.Call(ops::kInsert, pos, rec, key, 0), kDuplicateKey);  // refused: changes nothing
  EXPECT_EQ(insert(-5), -5);
  EXPECT_EQ(insert(0), 52);
  if (inTransaction) {
    ASSERT_EQ(process_.Simple(ops::kEndTransaction, none), 0);
  }
  EXPECT_EQ(process_.RecordCount(pos), 7u);
}

INSTANTIATE_TEST_SUITE_P(Calls, AutoIncrementAfterChanges, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("InATransaction") : std::string("Single"); });

// At the largest value of its type an autoincrement key has no next value: an insert
// of 0 is refused and changes nothing (no wrap to the smallest value, which broke every
// later insert, and no signed overflow for 8 bytes); values below stay usable.
struct AutoIncrementLimit {
  const char* name;
  uint16_t length;
  int64_t largest;
};

class AutoIncrementAtItsLimit : public EngineTest, public ::testing::WithParamInterface<AutoIncrementLimit> {};

TEST_P(AutoIncrementAtItsLimit, IsRefusedAndChangesNothing) {
  const AutoIncrementLimit& c = GetParam();
  const std::string file = Path("auto.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(12, {{{1, c.length, 0, kAutoIncrement}}})), 0);
  Pos pos;
  ASSERT_EQ(process_.Open(pos, file), 0);
  // The value lands in the first `length` bytes, little-endian; returns it as inserted.
  auto valueOf = [&](const std::string& rec) {
    uint64_t v = 0;
    for (uint16_t i = 0; i < c.length; ++i) v |= uint64_t{static_cast<uint8_t>(rec[i])} << (8 * i);
    if (c.length < 8 && (v >> (8 * c.length - 1)) & 1) v |= ~uint64_t{0} << (8 * c.length);
    return static_cast<int64_t>(v);
  };
  auto insert = [&](int64_t value, int16_t& st) {
    std::string rec(12, 'x'), key;
    for (uint16_t i = 0; i < c.length; ++i) rec[i] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * i));
    st = process_.Call(ops::kInsert, pos, rec, key, 0);
    return valueOf(rec);
  };
  int16_t st = 0;
  EXPECT_EQ(insert(c.largest - 1, st), c.largest - 1);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(insert(0, st), c.largest);  // the last value there is
  ASSERT_EQ(st, 0);
  EXPECT_EQ(insert(0, st), 0) << "the caller's buffer stays as it was";
  EXPECT_EQ(st, kDuplicateKey);
  EXPECT_EQ(process_.RecordCount(pos), 2u);
  EXPECT_EQ(insert(5, st), 5);  // a value given still goes in, and the key keeps its order
  EXPECT_EQ(st, 0);
  EXPECT_EQ(insert(0, st), 0);
  EXPECT_EQ(st, kDuplicateKey);
  EXPECT_EQ(process_.RecordCount(pos), 3u);
  std::string rec, key;
  ASSERT_EQ(process_.Get(ops::kGetLast, pos, rec, key, 0), 0);  // the largest value stays last in key order
  EXPECT_EQ(valueOf(rec), c.largest);
}

INSTANTIATE_TEST_SUITE_P(Lengths, AutoIncrementAtItsLimit,
                         ::testing::Values(AutoIncrementLimit{"OneByte", 1, 127}, AutoIncrementLimit{"TwoBytes", 2, 32767},
                                           AutoIncrementLimit{"FourBytes", 4, 2147483647},
                                           AutoIncrementLimit{"EightBytes", 8, INT64_MAX}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, NullKeyLeavesBlankRecordsOutOfTheKey) {
  const std::string file = Path("null.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(8, {{{1, 4}}, {{5, 4, kKeyNull | kKeyDuplicates}}, {{5, 4, kKeyNull}}})),
            0);
  Pos pos;
  ASSERT_EQ(process_.Open(pos, file), 0);
  for (std::string r : {"a   zzzz", "b       ", "c   yyyy", "d       "}) {
    for (char& ch : r)
      if (ch == ' ' && &ch >= &r[4]) ch = '\0';
    ASSERT_EQ(process_.Insert(pos, r), 0);  // a unique null key takes any number of nulls
  }
  EXPECT_EQ(Scan(process_, pos, 0).size(), 4u);
  auto byNull = Scan(process_, pos, 1);
  ASSERT_EQ(byNull.size(), 2u);
  EXPECT_EQ(byNull[0][0], 'c');
  EXPECT_EQ(byNull[1][0], 'a');
  // Stat counts the values a key holds: the null records are not among them.
  std::string stat(400, '\0'), key;
  ASSERT_EQ(process_.Call(ops::kStat, pos, stat, key, 0), 0);
  KeySpecImage k[3];
  std::memcpy(k, stat.data() + 16, sizeof k);
  EXPECT_EQ(+k[0].uniqueValues, 4u);
  EXPECT_EQ(+k[1].uniqueValues, 2u);
  EXPECT_EQ(+k[2].uniqueValues, 2u);
}

TEST_F(ClientFile, PercentagesLeadBackToTheSameRecord) {
  for (int i = 0; i < 40; ++i) {
    char name[7];
    std::snprintf(name, sizeof name, "n%04d ", i);
    ASSERT_EQ(process_.Insert(pos_, Row(name, static_cast<int16_t>(i % 3))), 0);
  }
  for (int8_t key : {0, 1, -1}) {
    std::string rec, k;
    ASSERT_EQ(process_.Get(key < 0 ? 33 : 12, pos_, rec, k, key), 0);
    for (int i = 0; i < 40; ++i) {
      const std::string current = rec;
      std::string pct(4, '\0');
      if (key < 0) {
        const uint32_t p = process_.Position(pos_);
        std::memcpy(pct.data(), &p, 4);
      }
      ASSERT_EQ(process_.Call(ops::kFindPercentage, pos_, pct, k, key), 0);
      uint32_t value;
      std::memcpy(&value, pct.data(), 4);
      EXPECT_LE(value, 10000u);
      std::string back(20, '\0');
      std::memcpy(back.data(), &value, 4);
      std::string k2;
      ASSERT_EQ(process_.Call(ops::kGetByPercentage, pos_, back, k2, key), 0);
      if (key != 1) {
        EXPECT_EQ(Name(back), Name(current)) << int(key) << " at " << i;
      }
      k = k2;
      if (i < 39) {
        ASSERT_EQ(process_.Get(key < 0 ? 24 : 6, pos_, rec, k, key), 0);
      }
    }
  }
  std::string back(20, '\0'), k;
  uint32_t whole = 10000;
  std::memcpy(back.data(), &whole, 4);
  ASSERT_EQ(process_.Call(ops::kGetByPercentage, pos_, back, k, 0), 0);
  EXPECT_EQ(Name(back), "n0039 ");
  whole = 10001;
  std::memcpy(back.data(), &whole, 4);
  EXPECT_NE(process_.Call(ops::kGetByPercentage, pos_, back, k, 0), 0);
}

TEST_F(ClientFile, CreateAndDropIndex) {
  Fill({{"aa    ", 1}, {"bb    ", 2}});
  std::string key;
  // A unique key over values the records share is refused and leaves the file as it was.
  std::string clashing = CreateRecord(20, {{{4, 3}}}).substr(16);
  EXPECT_EQ(process_.Call(ops::kCreateIndex, pos_, clashing, key, 0), kDuplicateKey);
  EXPECT_EQ(StatCounts(process_, pos_), (std::vector<uint32_t>{2, 2, 2}));
  // Key 2 over the name's last three bytes, descending, with duplicates.
  std::string specs = CreateRecord(20, {{{4, 3, kKeyDuplicates | kKeyDescending}}}).substr(16);
  EXPECT_EQ(process_.Call(ops::kCreateIndex, pos_, specs, key, static_cast<int8_t>(0x80 | 5)), kInvalidKeyNumber);
  ASSERT_EQ(process_.Call(ops::kCreateIndex, pos_, specs, key, static_cast<int8_t>(0x80 | 2)), 0);
  Fill({{"cc    ", 3}});
  EXPECT_EQ(Names(2), (std::vector<std::string>{"aa    ", "bb    ", "cc    "}));  // all "   "
  std::string stat(400, '\0');
  ASSERT_EQ(process_.Call(ops::kStat, pos_, stat, key, 0), 0);
  EXPECT_EQ(stat[4], 3);
  KeySpecImage k2;
  std::memcpy(&k2, stat.data() + 16 + 2 * 16, 16);
  EXPECT_EQ(+k2.uniqueValues, 1u);
  // Another open of the file sees the new key at once.
  Pos other;
  ASSERT_EQ(process_.Open(other, file_), 0);
  EXPECT_EQ(Scan(process_, other, 2).size(), 3u);
  // Dropping key 0 renumbers: the integer key becomes key 0.
  ASSERT_EQ(process_.Simple(ops::kDropIndex, pos_, 0), 0);
  std::string rec;
  key.assign(255, '\0');
  int16_t three = 3;
  std::memcpy(key.data(), &three, 2);
  ASSERT_EQ(process_.Get(ops::kGetEqual, other, rec, key, 0), 0);
  EXPECT_EQ(Name(rec), "cc    ");
  EXPECT_EQ(StatCounts(process_, pos_), (std::vector<uint32_t>{3, 3, 1}));
  EXPECT_EQ(process_.Simple(ops::kDropIndex, pos_, 5), kInvalidKeyNumber);
}

// Another client replaces key 1 (an integer) with a descending binary key on the same
// bytes while this client has the file open and stands on the old key: its reads
// search with the new key's images, and dropping the key leaves a clear status.
TEST_F(EngineTest, ReadsFollowAKeyAnotherClientReplaced) {
  const std::string file = Path("keys.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(8, {{{1, 4}}, {{5, 4, kKeyDuplicates, kInteger}}})), 0);
  Station a(1), b(2);
  Pos pa, pb;
  ASSERT_EQ(a.Open(pa, file), 0);
  ASSERT_EQ(b.Open(pb, file), 0);
  auto value = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  for (auto [name, v] : {std::pair{"aaaa", -5}, {"bbbb", 7}, {"cccc", 300}})
    ASSERT_EQ(a.Insert(pa, name + value(v)), 0);
  std::string rec, key = value(7);
  ASSERT_EQ(a.Get(ops::kGetEqual, pa, rec, key, 1), 0);
  std::string none, k;
  ASSERT_EQ(b.Call(ops::kDropIndex, pb, none, k, 1), 0);
  KeySpecImage spec{};
  spec.position = 5;
  spec.length = 4;
  spec.flags = kKeyDuplicates | kKeyDescending | kKeyBinary;
  std::string specs(reinterpret_cast<const char*>(&spec), sizeof spec);
  ASSERT_EQ(b.Call(ops::kCreateIndex, pb, specs, k, 0), 0);
  EXPECT_EQ(a.Get(ops::kGetNext, pa, rec, key, 1), kEndOfFile);  // "bbbb" comes last in the new order
  key = value(7);
  ASSERT_EQ(a.Get(ops::kGetEqual, pa, rec, key, 1), 0);
  EXPECT_EQ(rec.substr(0, 4), "bbbb");
  key = value(7);
  ASSERT_EQ(a.Get(ops::kGetLess, pa, rec, key, 1), 0);  // less: the next higher bytes
  EXPECT_EQ(rec.substr(0, 4), "cccc");
  ASSERT_EQ(b.Call(ops::kDropIndex, pb, none, k, 1), 0);
  key = value(7);
  EXPECT_EQ(a.Get(ops::kGetEqual, pa, rec, key, 1), kInvalidKeyNumber);
  key = "bbbb";
  EXPECT_EQ(a.Get(ops::kGetEqual, pa, rec, key, 0), 0);
}

// Get Equal on unique keys, asked again and again on one cursor with other values and
// other keys: each answer is the record holding that value as the file stands at the
// call, after another process changed a key value and after another client added a key.
TEST_F(EngineTest, GetEqualOnUniqueKeysFindsEachValueAsTheFileStandsNow) {
  const std::string file = Path("unique.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(10, {{{1, 4, 0, kInteger}}, {{5, 4, kKeyModifiable}}})), 0);
  Pos pos;
  ASSERT_EQ(process_.Open(pos, file), 0);
  auto value = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  for (auto [number, name] : {std::pair{5, "eeee"}, {-7, "gggg"}, {300, "cccc"}, {65536, "aaaa"}})
    ASSERT_EQ(process_.Insert(pos, value(number) + name + "##"), 0) << name;
  struct Lookup {
    int8_t key;
    std::string value;
    const char* found;  // the name of the record, null for none
  };
  auto ask = [&](const std::vector<Lookup>& lookups) {
    for (const Lookup& l : lookups) {
      std::string rec, key = l.value;
      const int16_t st = process_.Get(ops::kGetEqual, pos, rec, key, l.key);
      SCOPED_TRACE("key " + std::to_string(l.key) + (l.found ? std::string(" finding ") + l.found : " finding none"));
      EXPECT_EQ(st, l.found ? 0 : kKeyNotFound);
      if (l.found && st == 0) {
        EXPECT_EQ(rec.substr(4, 4), l.found);
      }
    }
  };
  ask({{0, value(5), "eeee"}, {0, value(300), "cccc"}, {0, value(6), nullptr}, {1, "gggg", "gggg"},
       {0, value(-7), "gggg"}, {1, "bbbb", nullptr}, {1, "aaaa", "aaaa"}, {0, value(65536), "aaaa"},
       {0, value(5), "eeee"}, {0, value(256), nullptr}, {0, value(5), "eeee"}});
  Child child;
  child.Start([&](int up, int) {
    Station s;
    Pos p;
    std::string rec, key = value(5);
    int16_t st = s.Open(p, file);
    if (st == 0) st = s.Get(ops::kGetEqual, p, rec, key, 0);
    if (st == 0) {
      rec.replace(0, 4, value(50));  // key 0 is not modifiable: delete and insert again
      st = s.Simple(ops::kDelete, p);
      if (st == 0) st = s.Insert(p, rec.substr(0, 10));
    }
    Say(up, std::to_string(st));
  });
  EXPECT_EQ(child.Line(), "0");
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ask({{0, value(5), nullptr}, {0, value(50), "eeee"}, {1, "eeee", "eeee"}, {0, value(300), "cccc"}});
  Station other(3);
  Pos po;
  ASSERT_EQ(other.Open(po, file), 0);
  KeySpecImage spec{};
  spec.position = 9;
  spec.length = 2;
  std::string specs(reinterpret_cast<const char*>(&spec), sizeof spec), none;
  ASSERT_EQ(other.Call(ops::kCreateIndex, po, specs, none, 2), kDuplicateKey);  // every record holds "##"
  spec.position = 1;
  spec.length = 8;
  specs.assign(reinterpret_cast<const char*>(&spec), sizeof spec);
  ASSERT_EQ(other.Call(ops::kCreateIndex, po, specs, none, 2), 0);
  ask({{2, value(300) + "cccc", "cccc"}, {0, value(-7), "gggg"}, {2, value(300) + "gggg", nullptr},
       {1, "aaaa", "aaaa"}, {2, value(50) + "eeee", "eeee"}});
  EXPECT_EQ(other.Close(po), 0);
  EXPECT_EQ(process_.Close(pos), 0);
}

// Another client renumbers the keys, and this client learns of it through a call on one
// cursor (a read with a key number only the new layout has, or a write): the other
// cursor's position on key 1 belongs to the old key 1 and is not walked on the new one.
// Its next read goes on from the record it stands on, in the order of the key now key 1.
TEST_F(EngineTest, KeysRenumberedElsewhereLeaveNoCursorOnTheOldKey) {
  auto value = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // The cursor comes to "bbbb" by a search (which leaves the entry's image) and by a walk
  // (which leaves it to be derived from the record).
  for (const auto& [op, byWrite] : {std::pair{ops::kGetEqual, false}, {ops::kGetNext, false},
                                    {ops::kGetEqual, true}, {ops::kGetNext, true}}) {
    SCOPED_TRACE(testing::Message() << op << (byWrite ? " write" : " read"));
    const std::string file = Path("renumbered" + std::to_string(op) + std::to_string(byWrite) + ".dat");
    ASSERT_EQ(process_.Create(file, CreateRecord(8, {{{1, 4}}, {{5, 4, kKeyDuplicates, kInteger}}})), 0);
    Station a(1), b(2);
    Pos walking, other, pb;
    ASSERT_EQ(a.Open(walking, file), 0);
    ASSERT_EQ(a.Open(other, file), 0);
    ASSERT_EQ(b.Open(pb, file), 0);
    for (auto [name, v] : {std::pair{"aaaa", 300}, {"bbbb", 7}, {"cccc", -5}})
      ASSERT_EQ(a.Insert(walking, name + value(v)), 0);
    // Key 1 is the integer: "bbbb" (7) stands between "cccc" (-5) and "aaaa" (300).
    std::string rec, key = value(7);
    if (op == ops::kGetNext) {
      ASSERT_EQ(a.Get(ops::kGetFirst, walking, rec, key, 1), 0);
    }
    ASSERT_EQ(a.Get(op, walking, rec, key, 1), 0);
    ASSERT_EQ(rec.substr(0, 4), "bbbb");
    // The other client drops key 0 (the integer becomes key 0) and adds the name, ascending,
    // as key 1 and descending as key 2.
    std::string none, k;
    ASSERT_EQ(b.Call(ops::kDropIndex, pb, none, k, 0), 0);
    for (uint16_t flags : {uint16_t{0}, uint16_t{kKeyDescending}}) {
      KeySpecImage spec{};
      spec.position = 1;
      spec.length = 4;
      spec.flags = static_cast<uint16_t>(flags | kKeyBinary);
      std::string specs(reinterpret_cast<const char*>(&spec), sizeof spec);
      ASSERT_EQ(b.Call(ops::kCreateIndex, pb, specs, k, 0), 0);
    }
    if (byWrite) {
      ASSERT_EQ(a.Insert(other, "dddd" + value(1)), 0);
    } else {  // the other cursor asks for key 2, which only the new layout has
      std::string first, k2;
      ASSERT_EQ(a.Get(ops::kGetFirst, other, first, k2, 2), 0);
      EXPECT_EQ(first.substr(0, 4), "cccc");
    }
    EXPECT_EQ(a.Get(ops::kGetNext, walking, rec, key, 1), 0);
    EXPECT_EQ(rec.substr(0, 4), "cccc");
    EXPECT_EQ(a.Get(ops::kGetPrevious, walking, rec, key, 1), 0);
    EXPECT_EQ(rec.substr(0, 4), "bbbb");
  }
}

TEST_F(ClientFile, CreateIndexWithItsOwnCollatingSequence) {
  Fill({{"b     ", 1}, {"A     ", 2}, {"a     ", 3}, {"B     ", 4}});
  const std::string acs = Collation("FOLD", [](uint8_t c) -> uint8_t { return static_cast<uint8_t>(tolower(c)); });
  std::string specs = CreateRecord(20, {{{1, 6, kKeyDuplicates | kKeyAltCollation}}}).substr(16) + acs;
  std::string key;
  ASSERT_EQ(process_.Call(ops::kCreateIndex, pos_, specs, key, 0), 0);
  EXPECT_EQ(Names(2), (std::vector<std::string>{"A     ", "a     ", "b     ", "B     "}));
  std::string stat(1920, '\0');
  ASSERT_EQ(process_.Call(ops::kStat, pos_, stat, key, 0), 0);
  ASSERT_EQ(stat.size(), 16u + 3 * 16 + 265);
  KeySpecImage k2;
  std::memcpy(&k2, stat.data() + 16 + 2 * 16, 16);
  EXPECT_EQ(+k2.collationNumber, 0);
  EXPECT_EQ(stat.substr(16 + 3 * 16), acs);
  // Without a sequence of its own a key names one of the file's by number.
  std::string byNumber = specs.substr(0, 16), unknown = byNumber;
  unknown[15] = 5;
  EXPECT_EQ(process_.Call(ops::kCreateIndex, pos_, unknown, key, 0), kInvalidCollation);
  ASSERT_EQ(process_.Call(ops::kCreateIndex, pos_, byNumber, key, 0), 0);
  EXPECT_EQ(Names(3), Names(2));
}

TEST_F(ClientFile, OwnerNameProtectsTheFile) {
  std::string owner = "secret";
  owner.push_back('\0');
  std::string key = owner;
  ASSERT_EQ(process_.Call(ops::kSetOwner, pos_, owner, key, 1), 0);  // mode 1: read-only without owner
  Fill({{"aa    ", 1}});
  Pos a, b, c;
  EXPECT_EQ(process_.Open(a, file_, 0, "wrong"), kInvalidOwner);
  ASSERT_EQ(process_.Open(b, file_, 0, ""), 0);
  EXPECT_EQ(process_.Insert(b, Row("bb    ", 1)), kAccessDenied);
  ASSERT_EQ(process_.Open(c, file_, 0, "secret"), 0);
  EXPECT_EQ(process_.Insert(c, Row("bb    ", 1)), 0);
  EXPECT_EQ(process_.Call(ops::kSetOwner, pos_, owner, key, 0), kOwnerAlreadySet);
  ASSERT_EQ(process_.Simple(ops::kClearOwner, pos_), 0);
  EXPECT_EQ(process_.Open(a, file_, 0, "wrong"), 0);
}

TEST_F(ClientFile, OpenModes) {
  Station other(7);
  Pos ro, ex, ex2;
  ASSERT_EQ(process_.Open(ro, file_, -2), 0);
  EXPECT_EQ(process_.Insert(ro, Row("aa    ", 1)), kAccessDenied);
  EXPECT_EQ(other.Open(ex, file_, -4), kIncompatibleMode);  // open elsewhere already
  ASSERT_EQ(process_.Close(ro), 0);
  ASSERT_EQ(process_.Close(pos_), 0);
  ASSERT_EQ(other.Open(ex, file_, -4), 0);
  EXPECT_EQ(process_.Open(pos_, file_), kFileLocked);
  EXPECT_EQ(process_.Open(ex2, file_, -4), kIncompatibleMode);
  ASSERT_EQ(other.Close(ex), 0);
  EXPECT_EQ(process_.Open(pos_, file_), 0);
}

TEST_F(EngineTest, FileNamesResolveThroughTheDirectoryAndCase) {
  ASSERT_EQ(process_.Create(Path("Mixed.DAT"), CreateRecord(8, {{{1, 4}}})), 0);
  Pos pos;
  std::string dirKey = dir_, data;
  Pos none;
  ASSERT_EQ(process_.Call(ops::kSetDirectory, none, data, dirKey, 0), 0);
  std::string got(255, '\0');
  ASSERT_EQ(process_.Call(ops::kGetDirectory, none, data, got, 0), 0);
  EXPECT_EQ(std::string(got.c_str()), dir_);
  EXPECT_EQ(process_.Open(pos, "mixed.dat"), 0);
  Pos pos2;
  EXPECT_EQ(process_.Open(pos2, (dir_ + "\\MIXED.dat")), 0);
  EXPECT_EQ(process_.Open(pos2, "missing.dat"), kFileNotFound);
  std::string bad = dir_ + "/nope";
  EXPECT_EQ(process_.Call(ops::kSetDirectory, none, data, bad, 0), kDirectoryError);
}

TEST_F(EngineTest, BadInputGivesAStatus) {
  ASSERT_EQ(process_.Create(Path("f.dat"), CreateRecord(8, {{{1, 4}}})), 0);
  Pos zero, garbage, pos;
  std::memset(garbage.block, 0xA5, sizeof garbage.block);
  std::string rec(8, 'x'), key(255, '\0');
  uint16_t len = 8;
  for (uint16_t op : {1, 2, 3, 4, 5, 6, 12, 15, 22, 23, 24, 27, 31, 32, 44, 45}) {
    EXPECT_EQ(BTRCALL(op, zero.block, rec.data(), &len, key.data(), 255, 0), kFileNotOpen) << op;
    EXPECT_EQ(BTRCALL(op, garbage.block, rec.data(), &len, key.data(), 255, 0), kFileNotOpen) << op;
    EXPECT_EQ(BTRCALL(op, nullptr, rec.data(), &len, key.data(), 255, 0), kFileNotOpen) << op;
  }
  EXPECT_EQ(BTRCALL(99, zero.block, rec.data(), &len, key.data(), 255, 0), kInvalidOperation);
  EXPECT_EQ(BTRCALL(2019, zero.block, rec.data(), &len, key.data(), 255, 0), kInvalidOperation);
  EXPECT_EQ(BTRCALL(ops::kInsert + bias::kSingleNoWait, zero.block, rec.data(), &len, key.data(), 255, 0), kInvalidOperation);
  ASSERT_EQ(process_.Open(pos, Path("f.dat")), 0);
  // A closed position block is refused afterwards.
  Pos copy = pos;
  ASSERT_EQ(process_.Close(pos), 0);
  EXPECT_EQ(process_.Close(copy), kFileNotOpen);
  ASSERT_EQ(process_.Open(pos, Path("f.dat")), 0);
  EXPECT_EQ(BTRCALL(ops::kInsert, pos.block, nullptr, &len, nullptr, 0, 0), kDataBufferTooShort);
  EXPECT_EQ(BTRCALL(ops::kInsert, pos.block, rec.data(), nullptr, nullptr, 0, 0), kDataBufferTooShort);
  EXPECT_EQ(BTRCALL(ops::kGetEqual, pos.block, rec.data(), &len, nullptr, 0, 0), kKeyBufferTooShort);
  EXPECT_EQ(BTRCALL(ops::kGetEqual, pos.block, rec.data(), &len, key.data(), 2, 0), kKeyBufferTooShort);
  EXPECT_EQ(BTRCALL(ops::kGetPosition, pos.block, rec.data(), &len, key.data(), 255, 0), kInvalidPositioning);
  // Another client cannot use this client's position block.
  uint8_t id[16] = {1};
  EXPECT_EQ(BTRCALLID(ops::kGetFirst, pos.block, rec.data(), &len, key.data(), 255, 0, id), kFileNotOpen);
  EXPECT_EQ(BTRCALLID(ops::kGetFirst, pos.block, rec.data(), &len, key.data(), 255, 0, nullptr), kInvalidOperation);
  // Foreign and damaged files.
  std::ofstream(Path("text.dat")) << "just some text, not a record file at all\n";
  EXPECT_EQ(process_.Open(zero, Path("text.dat")), kNotARecordFile);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Path("other.db").c_str(), &other), SQLITE_OK);
  sqlite3_exec(other, "CREATE TABLE rec(pos INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(process_.Open(zero, Path("other.db")), kNotARecordFile);
  {
    std::fstream f(Path("f.dat"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.write("garbage-garbage-garbage-garbage", 31);
  }
  Pos damaged;
  ASSERT_EQ(process_.Close(pos), 0);
  WBTRVSTOP();
  EXPECT_NE(process_.Open(damaged, Path("f.dat")), 0);
  EXPECT_EQ(process_.Open(zero, dir_), kInvalidFileName);
}

TEST_F(EngineTest, VersionAndStop) {
  Pos none;
  std::string v(5, '\0'), key;
  ASSERT_EQ(process_.Call(ops::kVersion, none, v, key, 0), 0);
  uint16_t version;
  std::memcpy(&version, v.data(), 2);
  EXPECT_GE(version, 6);
  std::string shortV(4, '\0');
  EXPECT_EQ(process_.Call(ops::kVersion, none, shortV, key, 0), kDataBufferTooShort);
  ASSERT_EQ(process_.Create(Path("f.dat"), CreateRecord(8, {{{1, 4}}})), 0);
  Pos pos;
  ASSERT_EQ(process_.Open(pos, Path("f.dat")), 0);
  ASSERT_EQ(process_.Simple(ops::kStop, none), 0);
  EXPECT_EQ(process_.Simple(ops::kStat, pos), kFileNotOpen);
}

}  // namespace
}  // namespace enginetest
