// Files written by the engine's first storage format (one table per key), made by that
// build and kept in fixtures/, open in today's engine: the first open rebuilds them, and
// they read, count, search and take inserts exactly as they did.
//
// format1.dat: 24-byte records; key 0 an autoincrement id (4 bytes), key 1 an 8-byte
// group with duplicates, key 2 a 4-byte tag with duplicates and null value blank. Ids 1-8
// were inserted, 3 and 8 deleted, 5 changed (group ZZZ, tag t9).
// format1-undo.dat: ids 1-4 (groups AAA BBB AAA CCC), then a multi-file commit that
// changed id 2, deleted it and inserted id 5, killed after committing this file and
// before its commit point: its undo rows stand in the file.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engines/EngineFixture.h"

namespace enginetest {
namespace {

using namespace btrieve;

std::string Rec24(uint32_t id, const std::string& group, const std::string& tag) {
  std::string r(24, ' ');
  std::memcpy(&r[0], &id, 4);
  r.replace(4, group.size(), group);
  r.replace(12, tag.size(), tag);
  return r;
}

uint32_t IdOf(const std::string& rec) {
  uint32_t id = 0;
  std::memcpy(&id, rec.data(), 4);
  return id;
}

std::vector<uint32_t> Ids(const std::vector<std::string>& recs) {
  std::vector<uint32_t> out;
  for (const std::string& r : recs) out.push_back(IdOf(r));
  return out;
}

std::string SqlText(const std::string& path, const std::string& query) {
  sqlite3* db = nullptr;
  sqlite3_stmt* s = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
      sqlite3_column_text(s, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

class FormatUpgrade : public EngineTest {
 protected:
  std::string Fixture(const std::string& name) {
    const std::string to = Path(name);
    std::filesystem::copy_file(std::string(FIXTURE_DIR) + "/" + name, to);
    return to;
  }
  void ExpectFormat1Contents(Station& s, Pos& p) {
    EXPECT_EQ(Ids(Scan(s, p, 0)), (std::vector<uint32_t>{1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(Ids(Scan(s, p, 0, true)), (std::vector<uint32_t>{7, 6, 5, 4, 2, 1}));
    // Duplicates in the order their records were inserted.
    EXPECT_EQ(Ids(Scan(s, p, 1)), (std::vector<uint32_t>{1, 6, 2, 4, 7, 5}));
    // Id 2's blank tag is the null value: no entry.
    EXPECT_EQ(Ids(Scan(s, p, 2)), (std::vector<uint32_t>{1, 7, 4, 6, 5}));
    EXPECT_EQ(Ids(Scan(s, p, -1)), (std::vector<uint32_t>{1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(s.Counts(p), (std::vector<uint32_t>{6, 6, 5, 4}));
    std::string rec, key = Rec24(5, "", "").substr(0, 4);
    ASSERT_EQ(s.Get(ops::kGetEqual, p, rec, key, 0), 0);
    EXPECT_EQ(rec, Rec24(5, "ZZZ", "t9"));
    EXPECT_EQ(s.Position(p), 5u);
  }
};

TEST_F(FormatUpgrade, AFirstFormatFileReadsAndCountsAsItWasWritten) {
  const std::string file = Fixture("format1.dat");
  ASSERT_EQ(SqlText(file, "SELECT magic FROM mrv_file"), "MAROVELL-RECORD-FILE-1");
  Pos p;
  ASSERT_EQ(process_.Open(p, file), 0);
  ExpectFormat1Contents(process_, p);
  ASSERT_EQ(process_.Close(p), 0);
  EXPECT_EQ(SqlText(file, "SELECT magic FROM mrv_file"), "MAROVELL-RECORD-FILE-2");
  EXPECT_EQ(SqlText(file, "SELECT count(*) FROM sqlite_master WHERE name IN ('k0','k1','k2')"), "0")
      << "the key tables are gone";
  EXPECT_EQ(SqlText(file, "SELECT length(counts) FROM mrv_file"), "16") << "counted once, at the upgrade";
  // The next open finds the new format and reads the same.
  ASSERT_EQ(process_.Open(p, file), 0);
  ExpectFormat1Contents(process_, p);
}

TEST_F(FormatUpgrade, InsertsAfterTheUpgradeNumberAsBeforeIt) {
  const std::string file = Fixture("format1.dat");
  Pos p;
  ASSERT_EQ(process_.Open(p, file), 0);
  // Id 8 and position 8 were deleted: the highest live ones are 7, so both come back.
  ASSERT_EQ(process_.Insert(p, Rec24(0, "AAA", "t1")), 0);
  EXPECT_EQ(process_.Position(p), 8u);
  std::string rec, key = Rec24(8, "", "").substr(0, 4);
  ASSERT_EQ(process_.Get(ops::kGetEqual, p, rec, key, 0), 0);
  EXPECT_EQ(rec, Rec24(8, "AAA", "t1"));
  // The unique key still refuses a taken id, and a refused insert leaves nothing.
  EXPECT_EQ(process_.Insert(p, Rec24(4, "QQQ", "")), kDuplicateKey);
  EXPECT_EQ(Ids(Scan(process_, p, 1)), (std::vector<uint32_t>{1, 6, 8, 2, 4, 7, 5}));
  EXPECT_EQ(process_.Counts(p), (std::vector<uint32_t>{7, 7, 5, 4}));
}

TEST_F(FormatUpgrade, UndoRowsOfADeadCommitAreSettledAfterTheUpgrade) {
  const std::string file = Fixture("format1-undo.dat");
  // The rows name the file that coordinated the commit where the fixture was made.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const std::string sql = "UPDATE mrv_undo SET coord='" + file + "'";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_changes(db), 2);
  sqlite3_close(db);
  Pos p;
  ASSERT_EQ(process_.Open(p, file), 0);
  // No commit marker: the commit never reached its commit point and is undone whole.
  EXPECT_EQ(Scan(process_, p, 0), (std::vector<std::string>{Rec24(1, "AAA", "t1"), Rec24(2, "BBB", ""),
                                                             Rec24(3, "AAA", "t1"), Rec24(4, "CCC", "t2")}));
  EXPECT_EQ(Ids(Scan(process_, p, 1)), (std::vector<uint32_t>{1, 3, 2, 4}));
  EXPECT_EQ(process_.Counts(p), (std::vector<uint32_t>{4, 4, 3, 2}));
  ASSERT_EQ(process_.Close(p), 0);
  EXPECT_EQ(SqlText(file, "SELECT count(*) FROM mrv_undo"), "0");
  EXPECT_EQ(SqlText(file, "SELECT magic FROM mrv_file"), "MAROVELL-RECORD-FILE-2");
}

}  // namespace
}  // namespace enginetest
