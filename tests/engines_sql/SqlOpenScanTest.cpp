// A statement the client fetches row by row while the same session runs other statements
// (and other clients commit): each row it hands out is the one a single read of the
// engine would return at that moment. The session's own changes show at once, other
// clients' commits once the engine's scans have aged out; no row comes twice, none is
// skipped. Built twice: over the SQL engine, and over its build that reads one record a
// call, which shows what the answers must be.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <tuple>

#include "tests/engines_sql/SqlFixture.h"
#include "tests/platform/OtherProcess.h"

namespace sqltest {
namespace {

using namespace sqlengine;
using enginetest::CreateRecord;
using enginetest::Seg;

constexpr int kMany = 3000;
constexpr size_t kLength = 12;
constexpr size_t kFetchedFirst = 100;  // rows statement A hands out before the changes

// N: key 0, unique; M: key 1, with duplicates; V: no key. Inserted out of N's order, so
// that the file's order is not the order of either key.
std::string Row3(int32_t n, int32_t m, int32_t v) {
  std::string rec(kLength, '\0');
  std::memcpy(rec.data(), &n, 4);
  std::memcpy(rec.data() + 4, &m, 4);
  std::memcpy(rec.data() + 8, &v, 4);
  return rec;
}

std::vector<std::string> Rows3() {
  std::vector<std::string> rows;
  for (int i = 0; i < kMany; ++i) {
    const int32_t n = i * 37 % kMany + 1;
    rows.push_back(Row3(n, n % 7, 0));
  }
  return rows;
}

// A row as statement A hands it out.
struct Seen {
  int64_t n = 0, m = 0, v = 0;
  uint32_t pos = 0;
  bool operator==(const Seen& o) const { return n == o.n && m == o.m && v == o.v && pos == o.pos; }
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "N" << s.n << "/M" << s.m << "/V" << s.v << "@" << s.pos;
}

// A scan's order: each kind of scan keeps its own.
using Place = std::tuple<int64_t, int64_t>;
struct Walk {
  const char* name;
  const char* where;
  bool alongAKey;
  Place (*place)(const Seen&);
};
const Walk kWalks[] = {
    {"along the file", "1 = 1", false, [](const Seen& s) { return Place{s.pos, 0}; }},
    {"along a unique key", "N > 0", true, [](const Seen& s) { return Place{s.n, 0}; }},
    {"along a key with duplicates", "M >= 0", true, [](const Seen& s) { return Place{s.m, s.pos}; }},
};

#ifndef OPEN_SCAN_SUITE
#define OPEN_SCAN_SUITE SqlOpenScanTest
#endif

class OPEN_SCAN_SUITE : public SqlTest {
 protected:
  // One table per walk ("scan0", ...), each over a file of its own.
  void SetUp() override {
    SqlTest::SetUp();
    for (size_t w = 0; w < std::size(kWalks); ++w)
      AddTable(static_cast<int16_t>(20 + w), Table(w), Table(w) + ".dat",
               CreateRecord(kLength, {{Seg{1, 4, btrieve::kKeyModifiable, btrieve::kInteger}},
                                      {Seg{5, 4, btrieve::kKeyModifiable | btrieve::kKeyDuplicates,
                                           btrieve::kInteger}}}),
               {{"N", btrieve::kInteger, 0, 4}, {"M", btrieve::kInteger, 4, 4}, {"V", btrieve::kInteger, 8, 4}},
               Rows3());
    ASSERT_EQ(Login(), 0);
  }

  static std::string Table(size_t w) { return "scan" + std::to_string(w); }
  static std::string Select(size_t w) {
    return "SELECT N, M, V, rowid FROM " + Table(w) + " WHERE " + kWalks[w].where;
  }

  // Opens statement A over walk `w` and hands out its first `n` rows.
  uint16_t Open(size_t w, size_t n, std::vector<Seen>& seen) {
    const uint16_t a = Compile(Select(w));
    EXPECT_EQ(Api().exec(a), 0);
    Describe(a);
    for (size_t i = 0; i < n; ++i) {
      int16_t st;
      const std::vector<Row> rows = Fetch(a, i == 0 ? kFetchFirst : kFetchNext, 1, st);
      EXPECT_EQ(st, 0) << "row " << i;
      if (st || rows.size() != 1) break;
      seen.push_back(SeenOf(rows[0]));
    }
    return a;
  }
  static Seen SeenOf(const Row& r) { return {r.Int(0), r.Int(1), r.Int(2), static_cast<uint32_t>(r.Int(3))}; }

  // The next `n` rows of A (every one left for n = 0).
  std::vector<Seen> More(uint16_t a, size_t n = 0) {
    std::vector<Seen> out;
    for (;;) {
      if (n && out.size() == n) break;
      int16_t st;
      const std::vector<Row> rows = Fetch(a, kFetchNext, 1, st);
      if (st == kEndOfRows) break;
      EXPECT_EQ(st, 0);
      if (st || rows.size() != 1) break;
      out.push_back(SeenOf(rows[0]));
    }
    return out;
  }

  // Every row of walk `w` as a statement opened now hands them out, on a cursor of its own.
  std::vector<Seen> Now(size_t w) {
    std::vector<Seen> out;
    for (const Row& r : Query(Select(w))) out.push_back(SeenOf(r));
    return out;
  }

  // The rows of `all` that come after `last` in walk `w`'s order.
  static std::vector<Seen> After(size_t w, const Seen& last, const std::vector<Seen>& all) {
    std::vector<Seen> out;
    for (const Seen& s : all)
      if (kWalks[w].place(s) > kWalks[w].place(last)) out.push_back(s);
    return out;
  }

  // Walk `w`'s rows as they stand now, then statement A over it with its first rows handed out.
  struct Opened {
    std::vector<Seen> before, got;
    uint16_t a = 0;
  };
  void OpenAfterReading(size_t w, Opened& o) {
    o.before = Now(w);
    ASSERT_EQ(o.before.size(), size_t{kMany});
    o.a = Open(w, kFetchedFirst, o.got);
    ASSERT_EQ(o.got.size(), kFetchedFirst);
  }
  // Runs `test` over each walk, each on a table of its own.
  void ForEachWalk(const std::function<void(size_t, const Opened&)>& test) {
    for (size_t w = 0; w < std::size(kWalks); ++w) {
      SCOPED_TRACE(kWalks[w].name);
      EXPECT_EQ(AlongAKey(w), kWalks[w].alongAKey);
      Opened o;
      ASSERT_NO_FATAL_FAILURE(OpenAfterReading(w, o));
      test(w, o);
    }
  }

  void Run(const std::string& statement) { EXPECT_EQ(Api().exec(Compile(statement)), 0) << statement; }

  // Whether SQLite has walk `w` go along a key (the virtual table's idxNum in the plan).
  bool AlongAKey(size_t w) {
    const std::vector<Row> plan = Query("EXPLAIN QUERY PLAN " + Select(w));
    const std::string detail = plan.empty() ? std::string() : plan[0].Text(3);
    const size_t at = detail.find("INDEX ");
    return at != std::string::npos && (std::atoi(detail.c_str() + at + 6) & 2) != 0;
  }
};

// Statement B updates and deletes rows just ahead of A (where A's engine reads have been
// ahead of it), deletes the row A handed out last and inserts one that A still reaches:
// A hands out the rest as the file now holds them.
TEST_F(OPEN_SCAN_SUITE, ShowsTheSessionsOwnChangesAtOnce) {
  ForEachWalk([&](size_t w, const Opened& o) {
    const std::vector<Seen>& before = o.before;
    const std::vector<Seen>& got = o.got;
    const Seen last = got.back();
    const int64_t updated = before[kFetchedFirst + 3].n, deleted = before[kFetchedFirst + 6].n;
    const std::string table = Table(w);
    Run("UPDATE " + table + " SET V = -1 WHERE N = " + std::to_string(updated));
    Run("DELETE FROM " + table + " WHERE N = " + std::to_string(deleted));
    Run("DELETE FROM " + table + " WHERE N = " + std::to_string(last.n));
    // Last in N's order and in the file, last among the duplicates of A's last row.
    Run("INSERT INTO " + table + " (N, M, V) VALUES (" + std::to_string(kMany + 1) + ", " + std::to_string(last.m) +
        ", 7)");
    const std::vector<Seen> rest = More(o.a);
    // What A opened now would hand out after the row it handed out last.
    EXPECT_EQ(rest, After(w, last, Now(w)));
    // And, said plainly: the update shows, the deleted row and A's last do not come
    // again, the new row does, and every other row comes once.
    std::set<int64_t> numbers;
    for (const Seen& s : got) numbers.insert(s.n);
    size_t twice = 0;
    for (const Seen& s : rest) twice += !numbers.insert(s.n).second;
    EXPECT_EQ(twice, 0u);
    EXPECT_EQ(numbers.size(), size_t{kMany});  // every row but the deleted one, and the new one
    EXPECT_EQ(numbers.count(deleted), 0u);
    EXPECT_EQ(numbers.count(kMany + 1), 1u);
    auto found = [&](int64_t n) { return std::find_if(rest.begin(), rest.end(), [&](const Seen& s) { return s.n == n; }); };
    ASSERT_NE(found(updated), rest.end());
    EXPECT_EQ(found(updated)->v, -1);
    ASSERT_NE(found(kMany + 1), rest.end());
    EXPECT_EQ(found(kMany + 1)->v, 7);
  });
}

// Rows B deletes inside a transaction are gone for A at once, and come back for A with the
// rollback: those still ahead of it are handed out again.
TEST_F(OPEN_SCAN_SUITE, ARollbackShowsAtOnce) {
  ForEachWalk([&](size_t w, const Opened& o) {
    const std::vector<Seen>& before = o.before;
    const size_t at = kFetchedFirst;
    Run("START TRANSACTION");
    for (size_t gone : {at + 1, at + 3, at + 7})
      Run("DELETE FROM " + Table(w) + " WHERE N = " + std::to_string(before[gone].n));
    EXPECT_EQ(More(o.a, 4), (std::vector<Seen>{before[at], before[at + 2], before[at + 4], before[at + 5]}));
    Run("ROLLBACK WORK");
    EXPECT_EQ(More(o.a), std::vector<Seen>(before.begin() + static_cast<std::ptrdiff_t>(at + 6), before.end()));
  });
}

// Another process commits changes just ahead of A: once the engine's scans have aged out
// (kScanFreshMs), A hands out the rows as the file now holds them.
TEST_F(OPEN_SCAN_SUITE, ShowsAnotherProcesssCommitOnceAgedOut) {
  ForEachWalk([&](size_t w, const Opened& o) {
    const int32_t updated = static_cast<int32_t>(o.before[kFetchedFirst + 3].n);
    const int32_t deleted = static_cast<int32_t>(o.before[kFetchedFirst + 6].n);
    const std::string file = Path(Table(w) + ".dat");
    // Held until asked: it opens the file, then changes it at the test's request.
    test_support::OtherProcess other([&]() -> test_support::OtherProcess::Step {
      auto station = std::make_shared<enginetest::Station>();
      auto pos = std::make_shared<enginetest::Pos>();
      if (station->Open(*pos, file) != 0) return {};
      return [=]() -> int16_t {
        std::string rec, key(reinterpret_cast<const char*>(&updated), 4);
        if (int16_t st = station->Get(btrieve::ops::kGetEqual, *pos, rec, key, 0)) return st;
        const int32_t marked = -1;
        std::memcpy(rec.data() + 8, &marked, 4);
        std::string none;
        if (int16_t st = station->Call(btrieve::ops::kUpdate, *pos, rec, none, 0)) return st;
        key.assign(reinterpret_cast<const char*>(&deleted), 4);
        if (int16_t st = station->Get(btrieve::ops::kGetEqual, *pos, rec, key, 0)) return st;
        return station->Simple(btrieve::ops::kDelete, *pos);
      };
    });
    ASSERT_EQ(other.Ask(), 0);
    other.Finish();
    usleep(250 * 1000);  // well past the freshness bound, with room for a busy machine
    // What A would have handed out without the changes, changed as the other process did.
    std::vector<Seen> expected = After(w, o.got.back(), o.before);
    auto row = [&](int32_t n) { return std::find_if(expected.begin(), expected.end(), [&](const Seen& s) { return s.n == n; }); };
    ASSERT_NE(row(updated), expected.end());
    row(updated)->v = -1;
    ASSERT_NE(row(deleted), expected.end());
    expected.erase(row(deleted));
    EXPECT_EQ(More(o.a), expected);
  });
}

// Another process commits a change of the row A hands out next, which A's engine reads
// have been ahead of (or, reading one record a call, which the walk's scan that A's last
// read began still sees as it was), and A's reaper is held back: only the clock read by
// A's own calls tells that what A read is old. A row handed out past the freshness bound
// shows the change.
TEST_F(OPEN_SCAN_SUITE, ShowsAnotherProcesssCommitPastTheBoundThoughTheReaperIsHeldBack) {
  for (size_t w = 0; w < std::size(kWalks); ++w) {
    SCOPED_TRACE(kWalks[w].name);
    const std::vector<Seen> before = Now(w);
    ASSERT_EQ(before.size(), size_t{kMany});
    enginetest::Child reader;
    reader.Start(
        [&](int up, int down) {
          Api().logout();  // the session this process inherited is its parent's
          if (Login() != 0) _exit(2);
          const uint16_t a = Compile(Select(w));
          if (Api().exec(a) != 0) _exit(3);
          Describe(a);
          for (int i = 0; i < 3; ++i) {
            int16_t st;
            const std::vector<Row> rows = Fetch(a, i == 0 ? kFetchFirst : kFetchNext, 1, st);
            if (st || rows.size() != 1) _exit(4);
            const Seen seen = SeenOf(rows[0]);
            enginetest::Say(up, std::to_string(seen.n) + " " + std::to_string(seen.v));
            if (i == 1) enginetest::Await(down);
          }
        },
        "reaper");
    ASSERT_EQ(reader.Line(), std::to_string(before[0].n) + " 0");
    ASSERT_EQ(reader.Line(), std::to_string(before[1].n) + " 0");
    const int32_t next = static_cast<int32_t>(before[2].n);
    enginetest::Pos p;
    ASSERT_EQ(process_.Open(p, Path(Table(w) + ".dat")), 0);
    std::string rec, key(reinterpret_cast<const char*>(&next), 4), none;
    ASSERT_EQ(process_.Get(btrieve::ops::kGetEqual, p, rec, key, 0), 0);
    const int32_t marked = -1;
    std::memcpy(rec.data() + 8, &marked, 4);
    ASSERT_EQ(process_.Call(btrieve::ops::kUpdate, p, rec, none, 0), 0);
    ASSERT_EQ(process_.Close(p), 0);
    usleep(150 * 1000);  // past the freshness bound
    reader.Tell();
    EXPECT_EQ(reader.Line(), std::to_string(next) + " -1");
    reader.Wait();
    EXPECT_EQ(reader.ExitCode(), 0);
  }
}

}  // namespace
}  // namespace sqltest
