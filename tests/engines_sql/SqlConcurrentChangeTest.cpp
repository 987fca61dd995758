// SQL changes while another process changes the same records: a record is changed or
// deleted only while it still holds what the statement evaluated or the row fetched;
// otherwise the change answers 80 and, outside a transaction of the caller's, leaves nothing.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/btrieve/BtrEngine.h"
#include "tests/engines_sql/SqlFixture.h"

namespace sqltest {
namespace {

using namespace sqlengine;
using enginetest::Child;
using enginetest::Pos;
using enginetest::Seg;
using enginetest::Station;

// counters.dat: ID (key 0, unique), GRP, VAL, GEN, each a 4-byte integer.
constexpr size_t kCounterLength = 16;
constexpr size_t kVal = 8, kGen = 12;

std::string Counter(int32_t id, int32_t grp, int32_t val, int32_t gen = 0) {
  std::string rec(kCounterLength, '\0');
  for (auto [offset, v] : {std::pair<size_t, int32_t>{0, id}, {4, grp}, {kVal, val}, {kGen, gen}})
    std::memcpy(rec.data() + offset, &v, 4);
  return rec;
}

int32_t FieldOf(const std::string& rec, size_t offset) {
  int32_t v;
  std::memcpy(&v, rec.data() + offset, 4);
  return v;
}

class SqlConcurrentChangeTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    Api();  // bound before any fork, so that children share it
  }

  void MakeCounters(const std::vector<std::string>& records) {
    AddTable(20, "counters", "counters.dat", enginetest::CreateRecord(kCounterLength, {{Seg{1, 4, 0, 1}}}),
             {{"ID", 1, 0, 4}, {"GRP", 1, 4, 4}, {"VAL", 1, kVal, 4}, {"GEN", 1, kGen, 4}}, records);
    WBTRVSTOP();  // children start from a process without open files
  }

  // The record of counter `id`, read by another client; nullopt when there is none.
  std::optional<std::string> CounterRecord(int32_t id) {
    for (const std::string& rec : Records("counters.dat"))
      if (FieldOf(rec, 0) == id) return rec;
    return std::nullopt;
  }

  // Another process, as a client of the record engine: reads counter `id` and sets VAL
  // to `val`, or deletes it when `val` is nullopt. Returns the status of the change.
  int ChangeElsewhere(int32_t id, std::optional<int32_t> val) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(ChangeCounter(Path("counters.dat"), id, val));
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static int ChangeCounter(const std::string& path, int32_t id, std::optional<int32_t> val) {
    Station s;
    Pos pos;
    if (s.Open(pos, path)) return 100;
    std::string rec, key(reinterpret_cast<const char*>(&id), 4);
    if (s.Get(btrieve::ops::kGetEqual, pos, rec, key, 0)) return 101;
    if (!val) return s.Simple(btrieve::ops::kDelete, pos);
    std::memcpy(rec.data() + kVal, &*val, 4);
    std::string none;
    return s.Call(btrieve::ops::kUpdate, pos, rec, none, 0);
  }
};

// A row fetched without a lock, then changed or deleted by another client, then written
// or removed through the cursor: the cursor's change answers 80 and the other client's
// stands. A row nobody else touched is written as ever.
TEST_F(SqlConcurrentChangeTest, AFetchedRowIsWrittenOnlyWhileItStillHoldsWhatWasFetched) {
  struct Case {
    const char* name;
    std::optional<int32_t> otherVal;  // what the other client sets VAL to; nullopt deletes
    bool otherActs;
    bool remove;  // remove the row, else set its GEN to 9
    int16_t status;
  } cases[] = {
      {"update after another client's update", 777, true, false, btrieve::kConflict},
      {"remove after another client's update", 777, true, true, btrieve::kConflict},
      {"update after another client's delete", std::nullopt, true, false, btrieve::kConflict},
      {"remove after another client's delete", std::nullopt, true, true, btrieve::kConflict},
      {"update of a row nobody else touched", std::nullopt, false, false, 0},
      {"remove of a row nobody else touched", std::nullopt, false, true, 0},
  };
  MakeCounters({Counter(2, 70, 20)});
  ASSERT_EQ(Login(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(CounterRecord(1));  // each case starts from a fresh counter 1
    const uint16_t insert = Compile("INSERT INTO counters (ID, GRP, VAL) VALUES (1, 70, 10)");
    ASSERT_EQ(Api().exec(insert), 0);
    const uint16_t cursor = Compile("SELECT * FROM counters ORDER BY ID");
    ASSERT_EQ(Api().exec(cursor), 0);
    Describe(cursor);
    const Row row = FetchOne(cursor, kFetchFirst);
    ASSERT_EQ(row.Int(0), 1);
    if (c.otherActs) {
      ASSERT_EQ(ChangeElsewhere(1, c.otherVal), 0);
    }
    const std::optional<std::string> before = CounterRecord(1);
    uint16_t fieldCount = 1;
    int32_t count = 1;
    if (c.remove) {
      EXPECT_EQ(Api().remove(cursor, &fieldCount, "*.*", &count), c.status);
    } else {
      std::string changed = row.bytes;
      const int32_t gen = 9;
      std::memcpy(changed.data() + columns_[3].offset, &gen, 4);
      EXPECT_EQ(Api().update(cursor, &fieldCount, "*.*", &count, changed.data()), c.status);
    }
    EXPECT_EQ(count, c.status ? 0 : 1);
    const std::optional<std::string> after = CounterRecord(1);
    if (c.status) {
      EXPECT_EQ(after, before);  // the other client's change stands
    } else if (c.remove) {
      EXPECT_FALSE(after);
    } else {
      ASSERT_TRUE(after);
      EXPECT_EQ(FieldOf(*after, kVal), 10);
      EXPECT_EQ(FieldOf(*after, kGen), 9);
    }
    EXPECT_EQ(CounterRecord(2), Counter(2, 70, 20));
    const uint16_t clear = Compile("DELETE FROM counters WHERE ID = 1");
    ASSERT_EQ(Api().exec(clear), 0);
  }
}

// What a statement does to a counter's VAL; nullopt: it deletes the counter.
std::optional<int32_t> AddOne(int32_t val) { return val + 1; }
std::optional<int32_t> DeleteNegative(int32_t val) { return val < 0 ? std::nullopt : std::optional<int32_t>(val); }

// A change statement over several rows, while another process changes one of them: that
// process read the record and is held just before its write begins; the statement reads
// the rows and is held at its first write; the other process then commits, and the
// statement goes on to the record it changed. The statement changes that record only if it
// still holds what the statement read; else it answers 80 and leaves nothing. Whatever the
// engine lets through (it may keep the other write out of the statement's transaction
// altogether, answering 85 to one of them), the outcome is that of the changes that
// answered 0, made one after the other: nothing another client committed is lost.
TEST_F(SqlConcurrentChangeTest, AStatementChangesOnlyRecordsThatStillHoldWhatItRead) {
  struct Case {
    const char* statement;
    int32_t start;      // VAL of counters 1 and 2 at first
    int32_t otherSets;  // what the other client sets counter 2's VAL to
    std::optional<int32_t> (*apply)(int32_t);
  } cases[] = {
      {"UPDATE counters SET VAL = VAL + 1 WHERE GRP = 70", 0, 1, AddOne},
      {"UPDATE counters SET VAL = VAL + 1 WHERE ID BETWEEN 1 AND 2", 0, 1, AddOne},
      {"DELETE FROM counters WHERE VAL < 0", -1, 5, DeleteNegative},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    if (first) {
      MakeCounters({Counter(1, 70, c.start), Counter(2, 70, c.start)});
      first = false;
    } else {
      ASSERT_EQ(Login(), 0);
      const uint16_t reset = Compile("DELETE FROM counters");
      ASSERT_EQ(Api().exec(reset), 0);
      const uint16_t insert = Compile("INSERT INTO counters (ID, GRP, VAL) VALUES (1, 70, @v), (2, 70, @v)");
      ASSERT_EQ(Subst(insert, "v", std::to_string(c.start)), 0);
      ASSERT_EQ(Api().exec(insert), 0);
      for (uint16_t id : cursors_) Api().free(id);
      cursors_.clear();
      ASSERT_EQ(Api().logout(), 0);
      WBTRVSTOP();
    }
    const std::string path = Path("counters.dat");
    Child other, statement;
    other.Start(
        [&](int up, int) { enginetest::Say(up, "change " + std::to_string(ChangeCounter(path, 2, c.otherSets))); },
        "write-begin");
    ASSERT_TRUE(other.Held()) << "the other client read counter 2 and is about to write it";
    statement.Start(
        [&](int up, int) {
          if (Login()) ::_exit(2);
          uint16_t cursor = 0;
          uint16_t length = static_cast<uint16_t>(std::strlen(c.statement));
          if (Api().cursor(&cursor) || Api().compile(cursor, &length, c.statement)) ::_exit(3);
          enginetest::Say(up, "statement " + std::to_string(Api().exec(cursor)));
          Api().logout();
        },
        "write-begin");
    const bool statementHeld = statement.Held();  // at its first write, having read both rows
    EXPECT_FALSE(other.GoOn()) << "the other client's write ends";
    if (statementHeld) {
      EXPECT_FALSE(statement.GoOn());
    }
    const std::string changed = other.Line(), ran = statement.Line();
    ASSERT_EQ(changed.rfind("change ", 0), 0u) << changed;
    ASSERT_EQ(ran.rfind("statement ", 0), 0u) << ran;
    const int otherStatus = std::stoi(changed.substr(7)), status = std::stoi(ran.substr(10));
    for (int st : {otherStatus, status})
      EXPECT_TRUE(st == 0 || st == btrieve::kConflict || st == btrieve::kFileLocked) << st;
    // The changes that answered 0, one after the other: the other client's first.
    std::optional<int32_t> one = c.start, two = otherStatus == 0 ? c.otherSets : c.start;
    if (status == 0) one = c.apply(*one), two = c.apply(*two);
    auto val = [](const std::optional<std::string>& rec) {
      return rec ? std::optional<int32_t>(FieldOf(*rec, kVal)) : std::nullopt;
    };
    EXPECT_EQ(val(CounterRecord(1)), one) << "statement " << status << ", other client " << otherStatus;
    EXPECT_EQ(val(CounterRecord(2)), two) << "statement " << status << ", other client " << otherStatus;
  }
}

}  // namespace
}  // namespace sqltest
