// Result cursors over the real SQL engine: their shape, both directions, bookmarks of both
// kinds, locks held against another process and "*.*" writes that reach the record file.
#include <cstring>
#include <vector>

#include "dataset/btrieve/BtrConv.h"
#include "tests/dataset/sql/SqlDriverFixture.h"

namespace sqldriver {
namespace {

// Row layout of "SELECT * FROM fees": prefix, ID, CLIENT, AMOUNT, HOURS, SPENT, BIG, suffix.
constexpr size_t kFeeRowSize = 2 + 4 + 4 + 5 + 2 + 4 + 20 + 4;
constexpr size_t kFeeId = 2, kFeeClient = 6, kFeeHours = 15;

int32_t Int32At(const std::vector<uint8_t>& row, size_t offset) {
  int32_t v;
  std::memcpy(&v, row.data() + offset, 4);
  return v;
}

class SqlCursorTest : public SqlDriverTest {
 protected:
  void TearDown() override {
    cursor_.reset();
    stmt_.reset();
    SqlDriverTest::TearDown();
  }
  // Runs `text` (as a counted result when `counted`) and reads the cursor's properties.
  void Open(const std::string& text, bool counted = false) {
    stmt_ = Statement(text);
    if (counted) stmt_->SetProp(TSqlStmt::kStatementProp, 1);
    cursor_ = Run(*stmt_);
    ASSERT_NE(cursor_, nullptr);
    cursor_->GetCursorProps(props_);
    row_.assign(props_.RecordBufferSize, 0xEE);
  }
  int32_t Next() {
    cursor_->GetNextRecord(0, row_.data(), nullptr);
    return Int32At(row_, 2);
  }
  int32_t Prior() {
    cursor_->GetPriorRecord(0, row_.data(), nullptr);
    return Int32At(row_, 2);
  }
  std::vector<uint8_t> Bookmark() {
    std::vector<uint8_t> b(cursor_->GetBookmarkSize());
    cursor_->GetBookmark(b.data());
    return b;
  }

  TObjectPtr<TSSQLSqlStmt> stmt_;
  TObjectPtr<TBaseTable> cursor_;
  TCursorProps props_{};
  std::vector<uint8_t> row_;
};

TEST_F(SqlCursorTest, TheShapeIsTheResultsColumns) {
  Open("SELECT * FROM clients ORDER BY ID");
  auto& sql = static_cast<TBtrSqlBaseTable&>(*cursor_);
  // As many fields as columns: the dataset reads exactly that many descriptors.
  EXPECT_EQ(+props_.FieldCount, 8);
  EXPECT_EQ(cursor_->FieldCache().Count(), 8);
  EXPECT_EQ(+props_.RecordSize, 2 + 4 + 8 + 21 + 6 + 4 + 1 + 8 + 200 + 4);
  EXPECT_EQ(+props_.RecordBufferSize, +props_.RecordSize);
  EXPECT_EQ(+props_.BookmarkSize, 100);
  std::vector<TFieldDesc> fields(props_.FieldCount);
  cursor_->GetFieldDescriptions(fields.data(), props_.FieldCount);
  EXPECT_STREQ(fields[0].FieldName, "ID");
  EXPECT_EQ(+fields[0].FieldOffset, 2);
  EXPECT_STREQ(fields[2].FieldName, "NAME");
  EXPECT_EQ(+fields[2].FieldOffset, 14);
  EXPECT_EQ(+fields[2].FieldType, fldZSTRING);
  EXPECT_STREQ(fields[7].FieldName, "NOTES");
  EXPECT_EQ(+fields[7].FieldSubType, fldstMEMO);
  EXPECT_TRUE(sql.MemoAtEnd());
  // Past the last column the engine says so, and the cache does not grow.
  EXPECT_EQ(SqlStatusOf([&] { cursor_->FieldCache().Item(9); }), 804);
  EXPECT_EQ(cursor_->FieldCache().Count(), 8);

  // Values come through the Btrieve codecs.
  Next();
  char name[32] = {};
  bool blank = true;
  cursor_->GetField(3, row_.data(), name, blank);
  EXPECT_STREQ(name, "Smith & Sons");
  EXPECT_FALSE(blank);
}

TEST_F(SqlCursorTest, PropertiesOfTheEngineCursor) {
  Open("SELECT ID FROM clients");
  uint16_t id = 0, length = 0;
  cursor_->GetProp(1, &id, sizeof id, length);
  EXPECT_EQ(id, stmt_->CursorId());
  EXPECT_EQ(length, 2);
  cursor_->SetProp(0, 7);
  uint8_t option = 0;
  cursor_->GetProp(0, &option, sizeof option, length);
  EXPECT_EQ(option, 7);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(CodeOf([&] { cursor_->CheckProp(1, 1); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { cursor_->CheckProp(1, 0); }), 0);
}

TEST_F(SqlCursorTest, BothDirections) {
  Open("SELECT ID, NAME FROM clients ORDER BY ID");
  EXPECT_EQ(Next(), 1);
  EXPECT_EQ(Next(), 2);
  EXPECT_EQ(Next(), 3);
  EXPECT_THROW(Next(), EQueltEOFError);
  EXPECT_EQ(Prior(), 3);
  EXPECT_EQ(Prior(), 2);
  EXPECT_EQ(Prior(), 1);
  EXPECT_THROW(Prior(), EQueltBOFError);
  EXPECT_EQ(Next(), 1);
}

TEST_F(SqlCursorTest, BookmarksFindTheirRowsAgain) {
  Open("SELECT * FROM fees ORDER BY ID");
  ASSERT_EQ(+props_.RecordSize, kFeeRowSize);
  Next();
  Next();
  const auto second = Bookmark();
  EXPECT_EQ(Next(), 3);
  cursor_->SetToBookmark(second.data());
  EXPECT_EQ(Next(), 3);  // on from the bookmark
  cursor_->SetToBookmark(second.data());
  std::fill(row_.begin(), row_.end(), 0);
  cursor_->GetRecord(0, row_.data(), nullptr);
  EXPECT_EQ(Int32At(row_, kFeeId), 2);
  EXPECT_EQ(Prior(), 1);

  // With a lock the record is held against another process.
  EXPECT_EQ(LockedElsewhere("fees.dat", 2), 0);
  std::fill(row_.begin(), row_.end(), 0);
  cursor_->SetToBookmarkLocked(second.data(), row_.data(), 1);
  EXPECT_EQ(Int32At(row_, kFeeId), 2);
  EXPECT_EQ(LockedElsewhere("fees.dat", 2), 84);
  EXPECT_EQ(LockedElsewhere("fees.dat", 3), 0);
  cursor_->ModifyRecord(row_.data(), true);  // writing the row lets the lock go
  EXPECT_EQ(LockedElsewhere("fees.dat", 2), 0);
}

TEST_F(SqlCursorTest, ABookmarkLongerThanTheRecordIsRefused) {
  Open("SELECT ID FROM fees ORDER BY ID");  // rows of 10 bytes
  Next();
  std::vector<uint8_t> bookmark = Bookmark();
  bookmark[0] = 60;  // a length word that does not fit the record
  bookmark[1] = 0;
  std::vector<uint8_t> guarded(props_.RecordBufferSize + 64, 0xAB);
  EXPECT_EQ(CodeOf([&] { cursor_->SetToBookmarkLocked(bookmark.data(), guarded.data(), 0); }),
            DBIERR_INVALIDPARAM);
  EXPECT_EQ(guarded, std::vector<uint8_t>(guarded.size(), 0xAB));
  bookmark[0] = 200;  // nor the bookmark itself
  EXPECT_EQ(CodeOf([&] { cursor_->SetToBookmark(bookmark.data()); }), DBIERR_INVALIDPARAM);
  // A position the result does not hold.
  bookmark[0] = 4;
  bookmark[2] = 99;
  EXPECT_NE(CodeOf([&] { cursor_->SetToBookmark(bookmark.data()); }), 0);
}

TEST_F(SqlCursorTest, StarDotStarWritesReachTheRecordFile) {
  Open("SELECT * FROM fees ORDER BY ID");
  // Modify: the first fee gets 9 hours.
  Next();
  int16_t hours = 9;
  std::memcpy(row_.data() + kFeeHours, &hours, 2);
  cursor_->ModifyRecord(row_.data(), false);

  // Delete: the second fee.
  EXPECT_EQ(Next(), 2);
  cursor_->DeleteRecord(row_.data());
  EXPECT_EQ(cursor_->State(), csBetween);

  // Insert: a copy for client 5, with its number left to the engine.
  std::vector<uint8_t> fresh = row_;
  std::memset(fresh.data(), 0, 2);
  std::memset(fresh.data() + kFeeId, 0, 4);
  const int32_t client = 5;
  std::memcpy(fresh.data() + kFeeClient, &client, 4);
  cursor_->InsertRecord(0, fresh.data());
  EXPECT_EQ(Int32At(fresh, kFeeId), 4);  // read back with the number it got
  EXPECT_EQ(Int32At(fresh, kFeeClient), 5);

  // The Btrieve cursor sees all three changes.
  TObjectPtr<TBtrTable> btr =
      MakeObject<TBtrTable>(nullptr, nullptr, 0, 1, "fees", "fees.dat", nullptr);
  btr->SetPath(Path("fees.dat"));
  btr->OpenCursor();
  btr->Btr().SetBufferSize(64);
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> record(64);
  try {
    for (;;) {
      btr->GetNextRecord(0, record.data(), nullptr);
      records.push_back(record);
    }
  } catch (const EQueltEOFError&) {
  }
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(Int32At(records[0], 0), 1);
  int16_t stored;
  std::memcpy(&stored, records[0].data() + 13, 2);
  EXPECT_EQ(stored, 9);
  EXPECT_EQ(Int32At(records[1], 0), 3);
  EXPECT_EQ(Int32At(records[2], 0), 4);
  EXPECT_EQ(Int32At(records[2], 4), 5);
}

// A memo that is the last column is written as a blob from a length-prefixed text.
TEST_F(SqlCursorTest, AMemoAtTheEndIsWrittenAsItsText) {
  Open("SELECT * FROM clients ORDER BY ID");
  Next();
  cursor_->PutField(8, row_.data(), "\x0bUpdated memoIGNORED");
  cursor_->ModifyRecord(row_.data(), false);
  const std::string record = Records("clients.dat")[0];
  ASSERT_GE(record.size(), 52u + 12);
  EXPECT_EQ(record.substr(52, 12), std::string("Updated memo", 11) + '\0');
}

TEST_F(SqlCursorTest, BlocksAreReadAndWrittenWhole) {
  Open("SELECT * FROM fees ORDER BY ID");
  std::vector<uint8_t> block(kFeeRowSize * 5, 0);
  uint32_t count = 5;
  cursor_->ReadBlock(count, block.data());  // fewer rows than asked: the count says so
  ASSERT_EQ(count, 3u);
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(Int32At(block, i * kFeeRowSize + kFeeId), static_cast<int32_t>(i + 1));
  // Two of them again as new fees.
  for (uint32_t i = 0; i < 2; ++i) std::memset(block.data() + i * kFeeRowSize + kFeeId, 0, 4);
  count = 2;
  cursor_->WriteBlock(count, block.data());
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Records("fees.dat").size(), 5u);
}

// A counted result numbers its rows itself.
TEST_F(SqlCursorTest, CountedRowsHaveNumbersAsBookmarks) {
  Open("SELECT CLIENT, SUM(HOURS) FROM fees GROUP BY CLIENT UNION ALL SELECT 9, 9", true);
  EXPECT_EQ(+props_.BookmarkSize, 4);
  auto& counted = static_cast<TBtrSqlAggTable&>(*cursor_);
  EXPECT_EQ(Next(), 1);
  EXPECT_EQ(Next(), 2);
  EXPECT_EQ(Next(), 9);
  const auto third = Bookmark();
  int32_t number;
  std::memcpy(&number, third.data(), 4);
  EXPECT_EQ(number, 3);

  // The last row has its real number, so a bookmark taken there can be reached.
  cursor_->SetToEnd();
  EXPECT_EQ(Prior(), 9);
  EXPECT_EQ(counted.RowNumber(), 3);
  EXPECT_EQ(Prior(), 2);
  EXPECT_EQ(counted.RowNumber(), 2);
  const auto second = Bookmark();
  cursor_->SetToEnd();
  Prior();
  const auto last = Bookmark();
  cursor_->SetToBegin();
  cursor_->SetToBookmark(last.data());
  EXPECT_EQ(counted.RowNumber(), 3);

  // A locked or unlocked go-to fills the caller's record, after a plain go-to too.
  cursor_->SetToBookmark(second.data());
  std::vector<uint8_t> record(props_.RecordBufferSize, 0);
  cursor_->SetToBookmarkLocked(second.data(), record.data(), 0);
  EXPECT_EQ(Int32At(record, 2), 2);
  std::fill(record.begin(), record.end(), 0);
  cursor_->SetToBookmarkLocked(third.data(), record.data(), 1);
  EXPECT_EQ(Int32At(record, 2), 9);
  EXPECT_EQ(counted.RowNumber(), 3);
  EXPECT_EQ(Prior(), 2);

  // A number past the rows.
  const int32_t seventh = 7;
  EXPECT_THROW(cursor_->SetToBookmark(&seventh), EQueltEOFError);
}

}  // namespace
}  // namespace sqldriver
