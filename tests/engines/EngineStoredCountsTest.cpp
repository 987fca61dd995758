// The counts Stat gives (records, and distinct values of each key) are kept in the file
// by every write, so another client, another process or the next open reads them there
// instead of walking the keys: they must be right after every kind of change, an
// aborted transaction included.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/engines/EngineFixture.h"

namespace enginetest {
namespace {

using namespace btrieve;

// 16-byte records: a unique id (4), a group with duplicates (4), a tag with duplicates
// whose blank value is the null value (4), filler.
std::string Rec16(const std::string& id, const std::string& group, const std::string& tag) {
  return Rec(Rec(id, 4) + Rec(group, 4) + Rec(tag, 4), 16);
}

class StoredCounts : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    file_ = Path("c.dat");
    ASSERT_EQ(process_.Create(file_, CreateRecord(16, {{{1, 4, 0}},
                                                       {{{5, 4, kKeyDuplicates | kKeyModifiable}}},
                                                       {{{9, 4, kKeyDuplicates | kKeyModifiable | kKeyNull,
                                                          kString, 0, ' '}}}})),
              0);
    ASSERT_EQ(writer_.Open(wp_, file_), 0);
    ASSERT_EQ(reader_.Open(rp_, file_), 0);
  }
  // What Stat must give for the records the test holds.
  std::vector<uint32_t> Expected() const {
    std::set<std::string> groups, tags;
    for (const auto& [id, rec] : model_) {
      groups.insert(rec.substr(4, 4));
      if (rec.substr(8, 4) != "    ") tags.insert(rec.substr(8, 4));
    }
    return {static_cast<uint32_t>(model_.size()), static_cast<uint32_t>(model_.size()),
            static_cast<uint32_t>(groups.size()), static_cast<uint32_t>(tags.size())};
  }
  void Insert(const std::string& id, const std::string& group, const std::string& tag) {
    const std::string r = Rec16(id, group, tag);
    ASSERT_EQ(writer_.Insert(wp_, r), 0);
    model_[id] = r;
  }
  void Change(const std::string& id, const std::string& group, const std::string& tag) {
    std::string rec, key = Rec(id, 4), upd = Rec16(id, group, tag);
    ASSERT_EQ(writer_.Get(ops::kGetEqual, wp_, rec, key, 0), 0);
    ASSERT_EQ(writer_.Call(ops::kUpdate, wp_, upd, key, 0), 0);
    model_[id] = upd;
  }
  void Remove(const std::string& id) {
    std::string rec, key = Rec(id, 4);
    ASSERT_EQ(writer_.Get(ops::kGetEqual, wp_, rec, key, 0), 0);
    ASSERT_EQ(writer_.Simple(ops::kDelete, wp_), 0);
    model_.erase(id);
  }
  // Another client's connection, and a client that opens the file afresh, count alike.
  void ExpectCounts(const std::string& after) {
    EXPECT_EQ(reader_.Counts(rp_), Expected()) << after;
    Station fresh(7);
    Pos p;
    ASSERT_EQ(fresh.Open(p, file_), 0);
    EXPECT_EQ(fresh.Counts(p), Expected()) << after << " (fresh open)";
    fresh.Close(p);
  }

  std::string file_;
  Station writer_{1}, reader_{2};
  Pos wp_, rp_;
  std::map<std::string, std::string> model_;
};

TEST_F(StoredCounts, AreRightForEveryOtherClientAfterEveryKindOfChange) {
  ExpectCounts("an empty file");
  for (auto [id, group, tag] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"a1", "g1", "t1"}, {"a2", "g1", ""}, {"a3", "g2", "t1"}, {"a4", "g3", "t2"}})
    Insert(id, group, tag);
  ExpectCounts("inserts");
  Remove("a4");  // the last record of g3 and of t2
  ExpectCounts("a delete that takes the last record of two values");
  Insert("a4", "g3", "t2");
  Insert("a5", "g3", "t2");
  ExpectCounts("values that were gone, back");
  Remove("a4");
  Remove("a5");
  ExpectCounts("and gone again");
  Change("a1", "g2", "");  // g1 keeps a2; t1 keeps a3; a1 leaves the tag key
  ExpectCounts("a change into taken values and the null value");
  Change("a2", "g9", "t9");  // g1 gone, g9 and t9 new
  ExpectCounts("a change into new values");
  Pos none;
  ASSERT_EQ(writer_.Simple(ops::kBeginTransaction, none), 0);
  std::map<std::string, std::string> before = model_;
  Insert("b1", "g7", "t7");
  Remove("a3");
  Change("a2", "g2", "t1");
  ASSERT_EQ(writer_.Simple(ops::kAbortTransaction, none), 0);  // abort
  model_ = before;
  ExpectCounts("an aborted transaction");
  ASSERT_EQ(writer_.Simple(ops::kBeginTransaction, none), 0);
  Insert("b1", "g7", "t7");
  Remove("a3");
  Change("a2", "g2", "t1");
  ASSERT_EQ(writer_.Simple(ops::kEndTransaction, none), 0);
  ExpectCounts("a committed transaction");
}

// A transaction that changes more values than the engine keeps pending at once settles
// them part-way; values that come and go on both sides of that point count once.
TEST_F(StoredCounts, AreRightAfterATransactionOfManyChanges) {
  Pos none;
  ASSERT_EQ(writer_.Simple(ops::kBeginTransaction, none), 0);
  char id[8], group[8], tag[8];
  for (int i = 0; i < 34000; ++i) {
    std::snprintf(id, sizeof id, "%04x", i);
    std::snprintf(group, sizeof group, "g%03d", i % 997);
    std::snprintf(tag, sizeof tag, "t%d", i % 5);
    Insert(id, group, i % 3 ? tag : "");
  }
  // Every record of g000, inserted before the settle, leaves after it.
  for (int i = 0; i < 34000; i += 997) {
    std::snprintf(id, sizeof id, "%04x", i);
    Remove(id);
  }
  Change("0001", "new", "");
  ASSERT_EQ(writer_.Simple(ops::kEndTransaction, none), 0);
  ExpectCounts("a transaction of many changes");
}

// The open and Stat take the counts the last write stored; they count nothing
// themselves (the stored figure is altered behind the engine's back to show it).
TEST_F(StoredCounts, AnOpenReadsThemFromTheFile) {
  Insert("a1", "g1", "t1");
  Insert("a2", "g1", "t2");
  ExpectCounts("inserts");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  const uint32_t stored[4] = {77, 77, 5, 6};
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE mrv_file SET counts=?1", -1, &s, nullptr), SQLITE_OK);
  sqlite3_bind_blob(s, 1, stored, sizeof stored, SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
  sqlite3_finalize(s);
  sqlite3_close(db);
  Station fresh(7);
  Pos p;
  ASSERT_EQ(fresh.Open(p, file_), 0);
  EXPECT_EQ(fresh.Counts(p), (std::vector<uint32_t>{77, 77, 5, 6}));
}

}  // namespace
}  // namespace enginetest
