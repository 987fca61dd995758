// The batch read (engines/btrieve/BatchRead.h): found by its exported name, it returns
// exactly what the same sequence of single reads returns, locks as they lock, sees what
// they see (another process's commits between batches, a transaction's own uncommitted
// changes), and leaves the position where the last of them would.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engines/btrieve/BatchRead.h"
#include "tests/engines/EngineFixture.h"

namespace enginetest {
namespace {

using namespace btrieve;
using namespace btrieve::ops;

constexpr size_t kLength = 12;  // "kNNN" key, 2-byte group, then text

struct Got {
  uint32_t pos = 0;
  std::string record;
  bool operator==(const Got& o) const { return pos == o.pos && record == o.record; }
};

std::ostream& operator<<(std::ostream& os, const Got& g) { return os << g.pos << ":" << g.record.substr(0, 4); }

struct Batch {
  int16_t status = -1;
  std::vector<Got> records;
  uint32_t used = 0;
};

BatchReadFn Entry() {
  return reinterpret_cast<BatchReadFn>(::dlsym(RTLD_DEFAULT, kBatchReadSymbol));
}

// One batch call; `key` is the key buffer (in and out, 255 bytes).
Batch ReadBatch(Station& s, Pos& p, uint16_t op, std::string& key, int8_t keyNumber, uint32_t capacity,
                uint16_t max, const uint32_t* from = nullptr, const BatchFilter* filter = nullptr) {
  Batch b;
  BatchReadFn fn = Entry();
  if (!fn) {
    ADD_FAILURE() << "no batch read exported";
    return b;
  }
  std::vector<uint8_t> buf(capacity + 16, 0xEE);
  key.resize(255, '\0');
  uint32_t length = capacity;
  uint16_t count = 0xFFFF;
  b.status = fn(op, p.block, buf.data(), &length, key.data(), 255, keyNumber, s.clientId(), max, &count, from, filter);
  b.used = length;
  EXPECT_LE(length, capacity);
  EXPECT_EQ(buf[capacity], 0xEE) << "written past the buffer";
  size_t at = 0;
  for (uint16_t i = 0; i < count && count != 0xFFFF; ++i) {
    BatchEntry e;
    if (at + sizeof e > length) {
      ADD_FAILURE() << "entry " << i << " past the bytes used";
      break;
    }
    std::memcpy(&e, buf.data() + at, sizeof e);
    at += sizeof e;
    b.records.push_back({e.position, std::string(reinterpret_cast<const char*>(buf.data() + at), e.length)});
    at += e.length;
  }
  EXPECT_NE(count, 0xFFFF) << "count not set";
  EXPECT_EQ(at, length) << "bytes used do not match the entries";
  return b;
}

std::string Record(int n, int group, const std::string& text = "x") {
  char head[8];
  std::snprintf(head, sizeof head, "k%03d", n);
  std::string r(head, 4);
  const int16_t g = static_cast<int16_t>(group);
  r.append(reinterpret_cast<const char*>(&g), 2);
  r += text;
  r.resize(kLength, '.');
  return r;
}

class BatchRead : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    file_ = Path("b.dat");
    // Key 0: the 4-byte name, unique; key 1: the 2-byte group, with duplicates.
    ASSERT_EQ(process_.Create(file_, CreateRecord(kLength, {{{1, 4, kKeyModifiable}},
                                                           {{5, 2, kKeyModifiable | kKeyDuplicates, kInteger}}})),
              0);
    ASSERT_EQ(process_.Open(a_, file_), 0);
    // Inserted out of key order, so that physical and key order differ; groups repeat.
    for (int i = 0; i < 30; ++i) {
      const int n = (i * 7) % 30 * 10;
      ASSERT_EQ(process_.Insert(a_, Record(n, n % 4)), 0);
    }
  }
  // The single reads a batch stands for, on `p`: `first`, then `next` while they go on.
  std::vector<Got> Singles(Pos& p, uint16_t first, uint16_t next, std::string key, int8_t keyNumber, size_t n,
                           std::string* lastKey) {
    std::vector<Got> out;
    std::string rec;
    for (uint16_t op = first; out.size() < n; op = next) {
      key.resize(255, '\0');
      if (process_.Get(op, p, rec, key, keyNumber) != 0) break;
      out.push_back({process_.Position(p), rec});
      if (lastKey) *lastKey = key;
    }
    return out;
  }
  // Whether the record named `name` is locked against `other`'s try on `o`.
  static bool LockedBy(Station& other, Pos& o, const std::string& name) {
    std::string k = name, rec;
    const int16_t st = other.Get(kGetEqual + bias::kSingleNoWait, o, rec, k, 0);
    if (st == 0) other.Simple(kUnlock, o);
    return st == kRecordLocked;
  }
  std::string file_;
  Pos a_;
};

TEST_F(BatchRead, IsExportedUnderItsOwnName) {
  void* engine = ::dlopen("libwbtrv32.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(engine, nullptr);
  EXPECT_NE(::dlsym(engine, kBatchReadSymbol), nullptr);
  ::dlclose(engine);
}

// Every kind of first read, both directions, on a key with and without duplicates and in
// physical order, limited by count or by room, batch after batch until the end: the same
// records and positions as single reads, the key of the last one in the key buffer, and
// a single read after each batch going on from its last record.
TEST_F(BatchRead, ReturnsWhatSingleReadsReturnAndLeavesThePositionOnItsLast) {
  struct Case {
    const char* name;
    uint16_t first, next;
    int8_t key;
    std::string keyValue;
    uint16_t max;
    uint32_t capacity;
  };
  const uint32_t perRecord = sizeof(BatchEntry) + kLength;
  const int16_t group2 = 2;
  const std::string g2(reinterpret_cast<const char*>(&group2), 2);
  const std::vector<Case> cases = {
      {"first, by count", kGetFirst, kGetNext, 0, "", 4, 4096},
      {"last, by count", kGetLast, kGetPrevious, 0, "", 7, 4096},
      {"greater or equal", kGetGreaterOrEqual, kGetNext, 0, "k105", 5, 4096},
      {"greater", kGetGreater, kGetNext, 0, "k100", 3, 4096},
      {"less or equal, by room", kGetLessOrEqual, kGetPrevious, 0, "k200", 0, 3 * perRecord + perRecord - 1},
      {"less", kGetLess, kGetPrevious, 0, "k200", 2, 4096},
      {"equal on duplicates", kGetEqual, kGetNext, 1, g2, 4, 4096},
      {"first on duplicates, one", kGetFirst, kGetNext, 1, "", 1, 4096},
      {"whole file on duplicates", kGetFirst, kGetNext, 1, "", 0, 65536},
      {"physical first", kStepFirst, kStepNext, -1, "", 6, 4096},
      {"physical first, by room", kStepFirst, kStepNext, -1, "", 0, 3 * perRecord + perRecord - 1},
      {"physical last, by room", kStepLast, kStepPrevious, -1, "", 0, 5 * perRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pos single;
    ASSERT_EQ(process_.Open(single, file_), 0);
    std::string batchKey = c.keyValue;
    Batch b = ReadBatch(process_, a_, c.first, batchKey, c.key, c.capacity, c.max);
    std::string singleKey;
    const size_t limit = c.max ? c.max : c.capacity / perRecord;
    std::vector<Got> want = Singles(single, c.first, c.next, c.keyValue, c.key, limit, &singleKey);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(b.records, want);
    const bool ended = want.size() < limit;
    EXPECT_EQ(b.status, ended ? kEndOfFile : kOk);
    // Batch after batch, to the end of the file, against single reads all the way.
    size_t batches = 1;
    while (b.status == kOk) {
      ASSERT_EQ(process_.Position(a_), b.records.back().pos);
      if (c.key >= 0) {
        const size_t keyLength = c.key == 0 ? 4 : 2;
        EXPECT_EQ(batchKey.substr(0, keyLength), singleKey.substr(0, keyLength));
      }
      b = ReadBatch(process_, a_, c.next, batchKey, c.key, c.capacity, c.max);
      want = Singles(single, c.next, c.next, "", c.key, limit, &singleKey);
      EXPECT_EQ(b.records, want);
      ++batches;
      ASSERT_LT(batches, 40u);
    }
    EXPECT_EQ(b.status, kEndOfFile);
    EXPECT_TRUE(c.max != 1 || batches > 20) << "one record a batch walks the whole key";
    ASSERT_EQ(process_.Close(single), 0);
  }
}

TEST_F(BatchRead, AFirstRecordWithoutRoomAnswers22AndChangesNothing) {
  std::string key, rec;
  ASSERT_EQ(process_.Get(kGetFirst, a_, rec, key, 0), 0);
  const uint32_t before = process_.Position(a_);
  const uint32_t whole = sizeof(BatchEntry) + kLength;
  Batch b = ReadBatch(process_, a_, kGetNext, key, 0, whole - 1, 0);
  EXPECT_EQ(b.status, kDataBufferTooShort);
  EXPECT_TRUE(b.records.empty());
  EXPECT_EQ(b.used, 0u);
  EXPECT_EQ(process_.Position(a_), before);
  b = ReadBatch(process_, a_, kGetNext, key, 0, whole, 0);
  EXPECT_EQ(b.status, kOk);
  ASSERT_EQ(b.records.size(), 1u);
  EXPECT_EQ(b.records[0].record.substr(0, 4), "k010");
}

TEST_F(BatchRead, OnlyReadsAlongAKeyOrThePhysicalOrderMakeABatch) {
  std::string key;
  for (uint16_t op : {kInsert, kUpdate, kGetDirect, kGetPosition, kStat, kOpen, uint16_t(kGetFirst + kKeyOnly),
                      uint16_t(kGetFirst + 1000)}) {
    Batch b = ReadBatch(process_, a_, op, key, 0, 4096, 0);
    EXPECT_EQ(b.status, kInvalidOperation) << op;
    EXPECT_TRUE(b.records.empty());
  }
  Pos closed;
  EXPECT_EQ(ReadBatch(process_, closed, kGetFirst, key, 0, 4096, 0).status, kFileNotOpen);
  EXPECT_EQ(ReadBatch(process_, a_, kGetFirst, key, 9, 4096, 0).status, kInvalidKeyNumber);
  uint32_t length = 4096;
  std::vector<uint8_t> buf(4096);
  EXPECT_EQ(Entry()(kGetFirst, a_.block, buf.data(), &length, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, nullptr),
            kInvalidOperation);
  uint16_t count = 7;
  EXPECT_EQ(Entry()(kGetFirst, a_.block, nullptr, &length, nullptr, 0, 0, nullptr, 0, &count, nullptr, nullptr),
            kDataBufferTooShort);
  EXPECT_EQ(count, 0);
}

// Going on from an earlier record of the walk, which was since deleted or given another
// key value through another block: the batch returns what single reads return from a
// block that stood on that record before the change, whatever the reader's block read
// since; both directions, on a key with and without duplicates and in physical order.
TEST_F(BatchRead, GoesOnFromAnEarlierRecordAsSingleReadsWouldAfterItChanged) {
  struct Case {
    const char* name;
    uint16_t first, next;
    int8_t key;
  };
  const Case cases[] = {
      {"unique key", kGetFirst, kGetNext, 0},
      {"unique key, backwards", kGetLast, kGetPrevious, 0},
      {"key with duplicates", kGetFirst, kGetNext, 1},
      {"key with duplicates, backwards", kGetLast, kGetPrevious, 1},
      {"physical order", kStepFirst, kStepNext, -1},
      {"physical order, backwards", kStepLast, kStepPrevious, -1},
  };
  int unused = 291;  // names no record has
  for (const Case& c : cases) {
    for (const bool deleted : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (deleted ? ", deleted" : ", changed"));
      Pos single, writer;
      ASSERT_EQ(process_.Open(single, file_), 0);
      ASSERT_EQ(process_.Open(writer, file_), 0);
      std::string key;
      const Batch ahead = ReadBatch(process_, a_, c.first, key, c.key, 4096, 12);
      ASSERT_EQ(ahead.records.size(), 12u);
      // `single` stands on the fifth record, as the reader's block did before it read on.
      std::string singleKey;
      const std::vector<Got> fifth = Singles(single, c.first, c.next, "", c.key, 5, &singleKey);
      ASSERT_EQ(fifth.back(), ahead.records[4]);
      const Got from = fifth.back();
      std::string rec, writerKey = from.record.substr(0, 4);
      ASSERT_EQ(process_.Get(kGetEqual, writer, rec, writerKey, 0), 0);
      if (deleted) {
        ASSERT_EQ(process_.Simple(kDelete, writer), 0);
      } else {
        std::string changed = Record(unused++, from.record[4] + 1, "moved"), none;
        ASSERT_EQ(process_.Call(kUpdate, writer, changed, none, 0), 0);
      }
      const std::vector<Got> want = Singles(single, c.next, c.next, "", c.key, 6, nullptr);
      // The key value the record had when it was read, as that read left it.
      std::string fromKey = singleKey;
      const Batch b = ReadBatch(process_, a_, c.next, fromKey, c.key, 4096, 6, &from.pos);
      EXPECT_EQ(b.status, kOk);
      EXPECT_EQ(b.records, want);
      ASSERT_FALSE(b.records.empty());
      EXPECT_EQ(process_.Position(a_), b.records.back().pos);
      ASSERT_EQ(process_.Close(single), 0);
      ASSERT_EQ(process_.Close(writer), 0);
    }
  }
}

// Going on from the very record the block's running scan stands on, with the key value
// it holds since another client changed it: the reads go on from that value, not from
// the entry the scan still sees.
TEST_F(BatchRead, GoesOnFromTheValueGivenWhereTheBlocksScanStands) {
  std::string key;
  const Batch ahead = ReadBatch(process_, a_, kGetFirst, key, 0, 4096, 5);  // the walk's scan now runs
  ASSERT_EQ(ahead.records.size(), 5u);
  const Got from = ahead.records.back();
  ASSERT_EQ(from.record.substr(0, 4), "k040");
  Station other(7);
  Pos p;
  ASSERT_EQ(other.Open(p, file_), 0);
  std::string rec, otherKey = "k040", none, renamed = Record(255, 0);
  ASSERT_EQ(other.Get(kGetEqual, p, rec, otherKey, 0), 0);
  ASSERT_EQ(other.Call(kUpdate, p, renamed, none, 0), 0);
  ASSERT_EQ(other.Close(p), 0);
  std::string fromKey = "k255";
  const Batch b = ReadBatch(process_, a_, kGetNext, fromKey, 0, 4096, 0, &from.pos);
  EXPECT_EQ(b.status, kEndOfFile);  // every record after it, to the end
  std::vector<std::string> names;
  for (const Got& g : b.records) names.push_back(g.record.substr(0, 4));
  EXPECT_EQ(names, (std::vector<std::string>{"k260", "k270", "k280", "k290"}));
}

// Going on from the last record returns nothing and leaves the block where it stood;
// only the continuing reads go on from a record, and a key value must fill the key.
TEST_F(BatchRead, GoingOnFromARecordChecksItsRequest) {
  std::string key, rec;
  ASSERT_EQ(process_.Get(kGetFirst, a_, rec, key, 0), 0);
  const uint32_t first = process_.Position(a_);
  std::string lastKey;
  Pos b;
  ASSERT_EQ(process_.Open(b, file_), 0);
  ASSERT_EQ(process_.Get(kGetLast, b, rec, lastKey, 0), 0);
  const uint32_t last = process_.Position(b);
  std::string fromKey = lastKey;
  Batch batch = ReadBatch(process_, a_, kGetNext, fromKey, 0, 4096, 0, &last);
  EXPECT_EQ(batch.status, kEndOfFile);
  EXPECT_TRUE(batch.records.empty());
  EXPECT_EQ(process_.Position(a_), first);
  std::string next;
  ASSERT_EQ(process_.Get(kGetNext, a_, rec, next, 0), 0);
  EXPECT_EQ(rec.substr(0, 4), "k010") << "the block goes on from its own record";
  for (uint16_t op : {kGetFirst, kGetGreater, kGetEqual, kStepFirst, kStepLast}) {
    fromKey = lastKey;
    batch = ReadBatch(process_, a_, op, fromKey, 0, 4096, 0, &first);
    EXPECT_EQ(batch.status, kInvalidOperation) << op;
    EXPECT_TRUE(batch.records.empty());
  }
  // Two bytes of a four-byte key.
  uint32_t length = 4096;
  std::vector<uint8_t> buf(4096);
  uint16_t count = 7;
  EXPECT_EQ(Entry()(kGetNext, a_.block, buf.data(), &length, lastKey.data(), 2, 0, nullptr, 0, &count, &first, nullptr),
            kKeyBufferTooShort);
  EXPECT_EQ(count, 0);
}

// Another process inserts, deletes and updates ahead of the reader between two batches:
// the next batch sees the file as a single read would, once the reader's running scan
// has aged out (kScanFreshMs).
TEST_F(BatchRead, SeesAnotherProcessWritingBetweenBatches) {
  std::string key;
  Batch b = ReadBatch(process_, a_, kGetFirst, key, 0, 4096, 4);  // k000..k030
  ASSERT_EQ(b.status, kOk);
  ASSERT_EQ(b.records.back().record.substr(0, 4), "k030");
  Child child;
  child.Start([&](int up, int) {
    Station s;
    Pos p;
    std::string rec, k = "k050";
    int16_t st = s.Open(p, file_);
    if (st == 0) st = s.Insert(p, Record(35, 1, "new"));
    if (st == 0) st = s.Get(kGetEqual, p, rec, k, 0);
    if (st == 0) st = s.Simple(kDelete, p);
    k = "k060";
    if (st == 0) st = s.Get(kGetEqual, p, rec, k, 0);
    std::string upd = Record(60, 0, "changed"), none;
    if (st == 0) st = s.Call(kUpdate, p, upd, none, 0);
    Say(up, "done " + std::to_string(st));
  });
  ASSERT_EQ(child.Line(), "done 0");
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  usleep(250 * 1000);  // well past the freshness bound, with room for a busy machine
  b = ReadBatch(process_, a_, kGetNext, key, 0, 4096, 4);
  ASSERT_EQ(b.status, kOk);
  std::vector<std::string> got;
  for (const Got& g : b.records) got.push_back(g.record);
  EXPECT_EQ(got, (std::vector<std::string>{Record(35, 1, "new"), Record(40, 0), Record(60, 0, "changed"),
                                           Record(70, 2)}));
}

// A batch's records are handed out for a while after the call (up to two ticks of the
// scan clock), so the next batch must not go on in the state an earlier one read: what
// another process committed in between shows at once, with no wait for the scan to age.
TEST_F(BatchRead, EachBatchReadsTheFileAsItStandsWhenTheCallBegins) {
  std::string key;
  Batch b = ReadBatch(process_, a_, kStepFirst, key, -1, 4096, 4);
  ASSERT_EQ(b.status, kOk);
  ASSERT_EQ(b.records.size(), 4u);
  const uint32_t ahead = b.records.back().pos + 1;  // the next record in physical order
  Child child;
  child.Start([&](int up, int) {
    Station s;
    Pos p;
    std::string rec, none;
    int16_t st = s.Open(p, file_);
    uint32_t pos = ahead;
    rec.assign(4096, '\0');
    std::memcpy(rec.data(), &pos, 4);
    if (st == 0) st = s.Call(kGetDirect, p, rec, none, 0);
    std::string upd = rec.substr(0, 6) + "newer";
    upd.resize(kLength, '.');
    if (st == 0) st = s.Call(kUpdate, p, upd, none, 0);
    Say(up, "done " + std::to_string(st));
  });
  ASSERT_EQ(child.Line(), "done 0");
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  b = ReadBatch(process_, a_, kStepNext, key, -1, 4096, 1);
  ASSERT_EQ(b.status, kOk);
  ASSERT_EQ(b.records.size(), 1u);
  EXPECT_EQ(b.records[0].pos, ahead);
  EXPECT_EQ(b.records[0].record.substr(6, 5), "newer");
}

// A batch begun after single reads left their scan running reads the file as it stands
// when the call begins, not as that scan saw it: another process's commit of the next
// record shows in the batch (the reader's reaper is held back, so nothing else ends the
// scan), along a key and in physical order.
TEST_F(BatchRead, ABatchAfterSingleReadsReadsTheFileAsItStandsWhenTheCallBegins) {
  struct Case {
    const char* name;
    int8_t key;
    uint16_t first, next;
  };
  const Case cases[] = {{"along a key", 0, kGetFirst, kGetNext}, {"in physical order", -1, kStepFirst, kStepNext}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pos single;
    ASSERT_EQ(process_.Open(single, file_), 0);
    const std::vector<Got> ahead = Singles(single, c.first, c.next, "", c.key, 3, nullptr);
    ASSERT_EQ(ahead.size(), 3u);
    Child reader;
    reader.Start(
        [&](int up, int down) {
          Station s;
          Pos p;
          std::string rec, key;
          const int16_t st = OpenAndRead(s, p, file_, {c.first, c.next}, c.key, rec, key);  // the scan now runs
          Say(up, "read " + std::to_string(st));
          Await(down);
          const Batch b = ReadBatch(s, p, c.next, key, c.key, 4096, 1);
          Say(up, std::to_string(b.status) + " " + (b.records.empty() ? "" : b.records[0].record));
        },
        "reaper");
    ASSERT_EQ(reader.Line(), "read 0");
    std::string changed = ahead[2].record.substr(0, 6) + "newer", none;
    changed.resize(kLength, '.');
    std::string rec, key = ahead[2].record.substr(0, 4);
    ASSERT_EQ(process_.Get(kGetEqual, single, rec, key, 0), 0);
    ASSERT_EQ(process_.Call(kUpdate, single, changed, none, 0), 0);
    reader.Tell();
    EXPECT_EQ(reader.Line(), "0 " + changed);
    reader.Wait();
    ASSERT_EQ(process_.Close(single), 0);
  }
}

// Inside a transaction a batch sees the transaction's own changes before they are
// committed; another client does not, and after the abort neither does the reader.
TEST_F(BatchRead, SeesItsTransactionsOwnUncommittedChanges) {
  auto names = [](const Batch& b) {
    std::string s;
    for (const Got& g : b.records) s += g.record.substr(0, 4) + (g.record.find("new") != std::string::npos ? "*" : "") + " ";
    return s;
  };
  Station other(2);
  Pos o;
  ASSERT_EQ(other.Open(o, file_), 0);
  ASSERT_EQ(process_.Simple(kBeginTransaction + bias::kConcurrent, a_), 0);
  ASSERT_EQ(process_.Insert(a_, Record(15, 3, "new")), 0);
  std::string key = "k020", rec;
  ASSERT_EQ(process_.Get(kGetEqual, a_, rec, key, 0), 0);
  ASSERT_EQ(process_.Simple(kDelete, a_), 0);
  key = "k030";
  ASSERT_EQ(process_.Get(kGetEqual, a_, rec, key, 0), 0);
  std::string upd = Record(30, 3, "new"), none;
  ASSERT_EQ(process_.Call(kUpdate, a_, upd, none, 0), 0);
  key.clear();
  Batch mine = ReadBatch(process_, a_, kGetFirst, key, 0, 4096, 5);
  EXPECT_EQ(names(mine), "k000 k010 k015* k030* k040 ");
  // By the key with duplicates too: group 3 holds the new record and the updated one.
  const int16_t g3 = 3;
  key.assign(reinterpret_cast<const char*>(&g3), 2);
  Batch byGroup = ReadBatch(process_, a_, kGetEqual, key, 1, 4096, 3);
  EXPECT_EQ(byGroup.status, kEndOfFile);
  EXPECT_EQ(names(byGroup), "k030* k015* ");  // duplicates in the order they were inserted
  std::string k2;
  Batch theirs = ReadBatch(other, o, kGetFirst, k2, 0, 4096, 5);
  EXPECT_EQ(names(theirs), "k000 k010 k020 k030 k040 ");
  ASSERT_EQ(process_.Simple(kAbortTransaction, a_), 0);
  key.clear();
  EXPECT_EQ(names(ReadBatch(process_, a_, kGetFirst, key, 0, 4096, 5)), "k000 k010 k020 k030 k040 ");
}

// A multiple-record lock bias locks every record returned; a single-record bias leaves
// the last one locked only. A record another client holds ends the batch before it, and
// the next batch meets the lock as a single read does.
TEST_F(BatchRead, LocksAsSingleReadsLockAndStopsBeforeARecordHeldElsewhere) {
  Station other(2);
  Pos o;
  ASSERT_EQ(other.Open(o, file_), 0);
  auto lockedByOther = [&](const std::string& name) { return LockedBy(other, o, name); };
  std::string key;
  Batch b = ReadBatch(process_, a_, kGetFirst + bias::kMultipleNoWait, key, 0, 4096, 3);
  ASSERT_EQ(b.status, kOk);
  ASSERT_EQ(b.records.size(), 3u);
  for (const char* n : {"k000", "k010", "k020"}) EXPECT_TRUE(lockedByOther(n)) << n;
  EXPECT_FALSE(lockedByOther("k030"));
  std::string rec, none;
  ASSERT_EQ(process_.Call(kUnlock, a_, rec, none, -2), 0);

  key.clear();
  b = ReadBatch(process_, a_, kGetFirst + bias::kSingleNoWait, key, 0, 4096, 3);
  ASSERT_EQ(b.records.size(), 3u);
  EXPECT_FALSE(lockedByOther("k000"));
  EXPECT_FALSE(lockedByOther("k010"));
  EXPECT_TRUE(lockedByOther("k020"));
  ASSERT_EQ(process_.Simple(kUnlock, a_), 0);

  // The other client holds k050: a locking batch from k030 stops before it.
  std::string k = "k050";
  ASSERT_EQ(other.Get(kGetEqual + bias::kSingleNoWait, o, rec, k, 0), 0);
  key = "k030";
  b = ReadBatch(process_, a_, kGetEqual + bias::kMultipleNoWait, key, 0, 4096, 0);
  EXPECT_EQ(b.status, kOk);
  ASSERT_EQ(b.records.size(), 2u);
  EXPECT_EQ(b.records.back().record.substr(0, 4), "k040");
  const uint32_t k040 = b.records.back().pos;
  EXPECT_TRUE(lockedByOther("k030"));
  EXPECT_TRUE(lockedByOther("k040"));
  b = ReadBatch(process_, a_, kGetNext + bias::kMultipleNoWait, key, 0, 4096, 0);
  EXPECT_EQ(b.status, kRecordLocked);
  EXPECT_TRUE(b.records.empty());
  EXPECT_EQ(process_.Position(a_), k040);
  std::string single;
  ASSERT_EQ(process_.Get(kGetNext, a_, single, key, 0), 0);  // without a lock it goes on
  EXPECT_EQ(single.substr(0, 4), "k050");
}

// A single-record lock bias on a variable-length file: the next record grows (another
// process) between the walk finding it and its lock, and no longer fits. The batch ends
// before it with the records before, and the last of those stays locked: a single-record
// lock goes only once the new one is held on a record returned.
TEST_F(BatchRead, ASingleLockStaysOnTheLastRecordReturnedWhenTheNextGrowsBeforeItsLock) {
  const std::string file = Path("v.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(8, {{{1, 4, kKeyModifiable}}}, kFileVariableLength)), 0);
  Pos p;
  ASSERT_EQ(process_.Open(p, file), 0);
  for (const char* name : {"k000....", "k010....", "k020...."}) ASSERT_EQ(process_.Insert(p, name), 0);
  constexpr uint32_t kRoomForTwo = 2 * (sizeof(BatchEntry) + 8);
  Child reader;
  reader.Start(
      [&](int up, int down) {
        Station s;
        Pos r;
        std::string key;
        if (s.Open(r, file) != 0) _exit(2);
        const Batch b = ReadBatch(s, r, kGetFirst + bias::kSingleNoWait, key, 0, kRoomForTwo, 0);
        std::string line = std::to_string(b.status);
        for (const Got& g : b.records) line.append(" ").append(g.record, 0, 4);
        Say(up, line);
        Await(down);
      },
      "record-found:2");
  ASSERT_TRUE(reader.Held()) << "the batch found k010 and has not locked it yet";
  std::string rec, key = "k010", none;
  ASSERT_EQ(process_.Get(kGetEqual, p, rec, key, 0), 0);
  std::string grown = "k010" + std::string(36, '+');
  ASSERT_EQ(process_.Call(kUpdate, p, grown, none, 0), 0);
  reader.Resume();
  EXPECT_EQ(reader.Line(), "0 k000");
  key = "k000";
  EXPECT_EQ(process_.Get(kGetEqual + bias::kSingleNoWait, p, rec, key, 0), kRecordLocked);
  key = "k010";
  EXPECT_EQ(process_.Get(kGetEqual + bias::kSingleNoWait, p, rec, key, 0), kOk) << "not returned, not locked";
  reader.Tell();
  reader.Wait();
}

// A filter on the record's number (its name "kNNN"): keeps those that are multiples of
// `modulus` (none when it is 0), and counts the records it is asked about.
struct Keep {
  int modulus = 0;
  int asked = 0;
  BatchFilter filter{&Test, this};
  static bool Test(void* context, const uint8_t* record, uint32_t length) {
    Keep& k = *static_cast<Keep*>(context);
    ++k.asked;
    if (length < 4 || record[0] != 'k') return false;
    const int n = std::atoi(std::string(reinterpret_cast<const char*>(record) + 1, 3).c_str());
    return k.modulus != 0 && n % k.modulus == 0;
  }
  bool Keeps(const std::string& record) const {
    const int n = std::atoi(record.substr(1, 3).c_str());
    return record[0] == 'k' && modulus != 0 && n % modulus == 0;
  }
};

// Filtered batches, both directions, limited or not, batch after batch to the end: the
// records single reads see that the filter keeps, each record asked about once, the
// position on the last record returned while the batch stopped at its limit, and at the
// end on the last record of the walk (skipped or returned), where a single read stands.
TEST_F(BatchRead, AFilterSkipsWhatItFailsAndLeavesThePositionOnTheLastRecordPassed) {
  struct Case {
    const char* name;
    uint16_t first, next;
    int modulus;
    uint16_t max;
  };
  const std::vector<Case> cases = {
      {"forwards, by count", kStepFirst, kStepNext, 30, 3},
      {"forwards, one a batch", kStepFirst, kStepNext, 70, 1},
      {"backwards, no limit", kStepLast, kStepPrevious, 50, 0},
      {"backwards, by count", kStepLast, kStepPrevious, 20, 4},
      {"keeps every record", kStepFirst, kStepNext, 1, 7},
      {"keeps none", kStepLast, kStepPrevious, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pos single;
    ASSERT_EQ(process_.Open(single, file_), 0);
    const std::vector<Got> all = Singles(single, c.first, c.next, "", -1, 1000, nullptr);
    ASSERT_EQ(all.size(), 30u);
    Keep keep{c.modulus};
    std::vector<Got> want;
    for (const Got& g : all)
      if (keep.Keeps(g.record)) want.push_back(g);
    std::vector<Got> got;
    std::string key;
    Batch b = ReadBatch(process_, a_, c.first, key, -1, 4096, c.max, nullptr, &keep.filter);
    for (size_t batches = 1;; ++batches) {
      ASSERT_LT(batches, 40u);
      if (c.max) {
        EXPECT_LE(b.records.size(), c.max);
      }
      got.insert(got.end(), b.records.begin(), b.records.end());
      if (b.status != kOk) break;
      ASSERT_FALSE(b.records.empty());
      EXPECT_EQ(process_.Position(a_), b.records.back().pos);
      b = ReadBatch(process_, a_, c.next, key, -1, 4096, c.max, nullptr, &keep.filter);
    }
    EXPECT_EQ(b.status, kEndOfFile);
    EXPECT_EQ(got, want);
    EXPECT_EQ(keep.asked, 30);
    EXPECT_EQ(process_.Position(a_), all.back().pos);
    EXPECT_EQ(process_.Position(single), all.back().pos);
    ASSERT_EQ(process_.Close(single), 0);
  }
}

// A filter that keeps nothing over a long file: each call stops after skipping a bounded
// number of records with none returned, the position moved on; the next goes on from there.
TEST_F(BatchRead, AFilteredCallSkipsABoundedNumberAndTheNextGoesOn) {
  constexpr int kMore = 10000;
  ASSERT_EQ(process_.Simple(kBeginTransaction, a_), 0);
  for (int i = 0; i < kMore; ++i) {
    std::string r = "z";
    r.append(reinterpret_cast<const char*>(&i), 3);
    r.resize(kLength, '.');
    ASSERT_EQ(process_.Insert(a_, r), 0);
  }
  ASSERT_EQ(process_.Simple(kEndTransaction, a_), 0);
  Keep none{0};
  std::string key, rec;
  Batch b = ReadBatch(process_, a_, kStepFirst, key, -1, 4096, 0, nullptr, &none.filter);
  int calls = 1;
  uint32_t last = 0;
  while (b.status == kOk) {
    EXPECT_TRUE(b.records.empty());
    const uint32_t at = process_.Position(a_);
    EXPECT_GT(at, last) << "the position moves on every call";
    last = at;
    b = ReadBatch(process_, a_, kStepNext, key, -1, 4096, 0, nullptr, &none.filter);
    ASSERT_LT(++calls, kMore);
  }
  EXPECT_EQ(b.status, kEndOfFile);
  EXPECT_TRUE(b.records.empty());
  EXPECT_GT(calls, 1);
  EXPECT_EQ(none.asked, 30 + kMore);
  Pos single;
  ASSERT_EQ(process_.Open(single, file_), 0);
  ASSERT_EQ(process_.Get(kStepLast, single, rec, key, -1), 0);
  EXPECT_EQ(process_.Position(a_), process_.Position(single));
}

// A read that locks ignores the filter: every record is returned and locked as single
// reads lock, by the read's own bias or by its transaction's.
TEST_F(BatchRead, AReadThatLocksReturnsEveryRecordWhateverTheFilter) {
  Station other(2);
  Pos o;
  ASSERT_EQ(other.Open(o, file_), 0);
  auto lockedByOther = [&](const std::string& name) { return LockedBy(other, o, name); };
  Pos single;
  ASSERT_EQ(process_.Open(single, file_), 0);
  const std::vector<Got> all = Singles(single, kStepFirst, kStepNext, "", -1, 3, nullptr);
  ASSERT_EQ(all.size(), 3u);
  Keep none{0};
  std::string key, rec, noKey;
  Batch b = ReadBatch(process_, a_, kStepFirst + bias::kMultipleNoWait, key, -1, 4096, 3, nullptr, &none.filter);
  EXPECT_EQ(b.status, kOk);
  EXPECT_EQ(b.records, all);
  for (const Got& g : all) EXPECT_TRUE(lockedByOther(g.record.substr(0, 4))) << g.record;
  ASSERT_EQ(process_.Call(kUnlock, a_, rec, noKey, -2), 0);

  ASSERT_EQ(process_.Simple(kBeginTransaction + bias::kMultipleNoWait + bias::kConcurrent, a_), 0);
  b = ReadBatch(process_, a_, kStepFirst, key, -1, 4096, 3, nullptr, &none.filter);
  EXPECT_EQ(b.status, kOk);
  EXPECT_EQ(b.records, all);
  for (const Got& g : all) EXPECT_TRUE(lockedByOther(g.record.substr(0, 4))) << g.record;
  ASSERT_EQ(process_.Simple(kEndTransaction, a_), 0);
  EXPECT_EQ(none.asked, 0);
}

// Going on from an earlier record with a filter that keeps nothing: no record returned,
// yet the block stands on the last record passed over, not where it stood before.
TEST_F(BatchRead, AFilteredCallFromAnEarlierRecordLeavesTheBlockOnWhatItPassedOver) {
  Pos single;
  ASSERT_EQ(process_.Open(single, file_), 0);
  const std::vector<Got> all = Singles(single, kStepFirst, kStepNext, "", -1, 1000, nullptr);
  ASSERT_EQ(all.size(), 30u);
  std::string key, rec;
  ASSERT_EQ(process_.Get(kStepFirst, a_, rec, key, -1), 0);
  const uint32_t from = all[10].pos;
  Keep none{0};
  Batch b = ReadBatch(process_, a_, kStepNext, key, -1, 4096, 0, &from, &none.filter);
  EXPECT_EQ(b.status, kEndOfFile);
  EXPECT_TRUE(b.records.empty());
  EXPECT_EQ(none.asked, 19);
  EXPECT_EQ(process_.Position(a_), all.back().pos);
  // Keeping two records, k000 and k210, going on after the first (k000) with room for one:
  // k210 comes back and the block stands on it.
  Keep some{210};
  const uint32_t start = all[0].pos;
  ASSERT_EQ(all[0].record.substr(0, 4), "k000");
  b = ReadBatch(process_, a_, kStepNext, key, -1, 4096, 1, &start, &some.filter);
  EXPECT_EQ(b.status, kOk);
  ASSERT_EQ(b.records.size(), 1u);
  EXPECT_EQ(b.records[0].record.substr(0, 4), "k210");
  EXPECT_EQ(process_.Position(a_), b.records[0].pos);
}

// After a physical batch the block holds the last record returned as a single read would
// have left it: an Update through the block finds that another client changed it since
// (80), and goes through when nobody did.
TEST_F(BatchRead, AnUpdateAfterAPhysicalBatchFindsAnotherClientsChange) {
  Station other(2);
  Pos o;
  ASSERT_EQ(other.Open(o, file_), 0);
  std::string key, none;
  Batch b = ReadBatch(process_, a_, kStepFirst, key, -1, 4096, 3);
  ASSERT_EQ(b.status, kOk);
  ASSERT_EQ(b.records.size(), 3u);
  std::string k = b.records.back().record.substr(0, 4), rec;
  ASSERT_EQ(other.Get(kGetEqual, o, rec, k, 0), 0);
  std::string theirs = rec;
  theirs[kLength - 1] = '!';
  ASSERT_EQ(other.Call(kUpdate, o, theirs, none, 0), 0);
  std::string mine = b.records.back().record;
  mine[kLength - 2] = '?';
  EXPECT_EQ(process_.Call(kUpdate, a_, mine, none, 0), kConflict);
  // Read again, nobody changing it: the update goes through.
  b = ReadBatch(process_, a_, kStepFirst, key, -1, 4096, 3);
  ASSERT_EQ(b.records.size(), 3u);
  EXPECT_EQ(b.records.back().record, theirs);
  EXPECT_EQ(process_.Call(kUpdate, a_, mine, none, 0), 0);
  ASSERT_EQ(other.Get(kGetEqual, o, rec, k, 0), 0);
  EXPECT_EQ(rec, mine);
}

TEST_F(BatchRead, AFilterServesPhysicalReadsOnly) {
  Keep every{1};
  std::string key;
  for (uint16_t op : {kGetFirst, kGetLast, kGetNext, kGetEqual}) {
    Batch b = ReadBatch(process_, a_, op, key, 0, 4096, 0, nullptr, &every.filter);
    EXPECT_EQ(b.status, kInvalidOperation) << op;
    EXPECT_TRUE(b.records.empty());
  }
  BatchFilter noTest{nullptr, &every};
  EXPECT_EQ(ReadBatch(process_, a_, kStepFirst, key, -1, 4096, 0, nullptr, &noTest).status, kInvalidOperation);
  EXPECT_EQ(every.asked, 0);
}

}  // namespace
}  // namespace enginetest
