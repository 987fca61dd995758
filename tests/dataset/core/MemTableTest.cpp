/*
 * Exercises the in-memory table and FieldLengthByType. The fixture builds a two-field table whose
 * record layout matches the packed Row struct, then opens its cursor. Next, Prior, Scan and Append
 * move through the table or add to it using a Row and report only the code; they let the EOF and
 * BOF errors escape so CodeOf can read their codes. The tests follow the cursor through appends,
 * inserts and deletes, and check bookmarks, record properties, update kinds, emptying and sequence
 * numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dataset/core/BseMemTable.h"
#include "tests/dataset/core/CoreTestSupport.h"
#include "tests/dataset/support/FieldDescs.h"

namespace {

using testing_core::CodeOf;

// The codes of EQueltEOFError and EQueltBOFError.
constexpr uint16_t kEOF = DBIERR_EOF;
constexpr uint16_t kBOF = DBIERR_BOF;

TFieldDesc Field(const char* name, uint16_t type, int16_t units1, int16_t units2 = 0,
                 uint16_t length = 0, uint16_t offset = 0) {
  // Place takes the offset first, the reverse of this function's parameters. A length of 0 leaves
  // the field's size to be derived from its type.
  return dataset_test::FieldDesc(name, type).Units(units1, units2).Place(offset, length);
}

TEST(FieldLengthByTypeTest, LengthComesFromTheTypeWhenNoneIsGiven) {
  struct Case {
    uint16_t type;
    int16_t units1, units2;
    uint16_t length;
  } cases[] = {
      {1, 31, 0, 32},  {2, 0, 0, 8},   {7, 0, 0, 8},  {10, 0, 0, 8}, {11, 0, 0, 8},
      {4, 0, 0, 2},    {5, 0, 0, 2},   {12, 0, 0, 2}, {6, 0, 0, 4},  {13, 0, 0, 4},
      {8, 9, -4, 4},   {8, 9, 6, 6},   {14, 0, 0, 10}, {3, 17, 0, 17}, {99, 5, 0, 5},
      {3, -3, 0, 0},  // a negative width gives an empty field, not a wrapped one
  };
  for (const Case& c : cases) {
    // Length 0 is passed, so the value compared is the one derived from the type. Type 1 adds one
    // to units1 (31 gives 32), type 3 and the unlisted 99 take units1 as it is, and type 8 follows
    // units2 (-4 gives 4, 6 gives 6).
    EXPECT_EQ(FieldLengthByType(Field("F", c.type, c.units1, c.units2)), c.length)
        << "type " << c.type;
  }
}

// A table of two fields: "Code", a string of 3 (4 bytes), and "Num", a 32-bit integer.
#pragma pack(push, 1)
struct Row {
  // Three characters and a terminator make up the Code field's derived length of 4. Packing keeps
  // num right after it, with no padding, so sizeof(Row) equals the table's record size.
  char code[4];
  int32_t num;
};
#pragma pack(pop)

Row MakeRow(const char* code, int32_t num) {
  Row r{};
  // r is zeroed first and at most three characters are copied, so code stays terminated and longer
  // codes are cut.
  std::strncpy(r.code, code, sizeof r.code - 1);
  r.num = num;
  return r;
}

class MemTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The offsets 40 and 7 are deliberately wrong: the table lays the fields out itself and writes
    // the result back into these descriptors.
    descriptors_ = {Field("Code", 1, 3, 0, 0, 40), Field("Num", 6, 0, 0, 0, 7)};
    table_ = MakeObject<TMemTable>(nullptr, nullptr, descriptors_.data(), 0, 2, "mem", nullptr);
    table_->OpenCursor();
  }

  // The codes of the records from the first to the last.
  std::vector<std::string> Scan() {
    std::vector<std::string> codes;
    // Scan starts over from the beginning whatever the cursor held, and stops on the EOF error,
    // which leaves the cursor on the last record.
    table_->SetToBegin();
    Row r{};
    try {
      for (;;) {
        table_->GetNextRecord(0, &r, nullptr);
        codes.push_back(r.code);
      }
    } catch (const EQueltEOFError&) {
    }
    return codes;
  }

  std::string Next() {
    Row r{};
    table_->GetNextRecord(0, &r, nullptr);
    return r.code;
  }
  std::string Prior() {
    Row r{};
    table_->GetPriorRecord(0, &r, nullptr);
    return r.code;
  }

  void Append(const char* code, int32_t num = 0) {
    Row r = MakeRow(code, num);
    table_->AppendRecord(&r);
  }

  std::vector<TFieldDesc> descriptors_;
  TObjectPtr<TMemTable> table_;
};

TEST_F(MemTableTest, FieldsAreLaidOutOneAfterTheOtherWhateverOffsetsWereGiven) {
  // The caller's descriptors are completed in place (copied out: they are packed).
  const uint16_t length1 = descriptors_[0].FieldLength, offset1 = descriptors_[0].FieldOffset;
  const uint16_t length2 = descriptors_[1].FieldLength, offset2 = descriptors_[1].FieldOffset;
  EXPECT_EQ(length1, 4);
  EXPECT_EQ(offset1, 0);
  EXPECT_EQ(length2, 4);
  EXPECT_EQ(offset2, 4);
  // Four bytes of code and four of number give the record size. Each bookmark is 4 bytes, which
  // the later tests read as a uint32 number.
  EXPECT_EQ(table_->GetPhysicalRecordSize(), sizeof(Row));
  EXPECT_EQ(table_->GetBookmarkSize(), 4);
  TCursorProps props;
  table_->GetCursorProps(props);
  // These are copied to locals for the same reason as the descriptor fields above.
  const uint16_t fieldCount = props.FieldCount, recordSize = props.RecordSize;
  EXPECT_EQ(fieldCount, 2);
  EXPECT_EQ(recordSize, sizeof(Row));
}

TEST_F(MemTableTest, FieldsReadAndWriteAsPlainBytes) {
  Row r{};
  table_->InitRecord(&r);
  int32_t num = 4711;
  // Fields are numbered from 1 in descriptor order, so 2 is Num and 1 is Code.
  table_->PutField(2, &r, &num);
  const char code[4] = "AB";
  table_->PutField(1, &r, code);
  EXPECT_EQ(r.num, 4711);
  EXPECT_STREQ(r.code, "AB");
  int32_t back = 0;
  bool blank = true;
  // blank comes back false for a field that was written.
  table_->GetField(2, &r, &back, blank);
  EXPECT_EQ(back, 4711);
  EXPECT_FALSE(blank);
}

TEST_F(MemTableTest, MovesThroughTheRecordsAndStopsAtTheEnds) {
  EXPECT_EQ(CodeOf([&] { Next(); }), kEOF);  // empty
  Append("A");
  Append("B");
  Append("C");
  EXPECT_EQ(Scan(), (std::vector<std::string>{"A", "B", "C"}));
  // Next on the last record raises EOF and leaves the cursor on it.
  Row r{};
  EXPECT_EQ(CodeOf([&] { table_->GetNextRecord(0, &r, nullptr); }), kEOF);
  // Position counts from 1, so 3 is the last of three records.
  EXPECT_EQ(table_->Position(), 3);
  table_->GetRecord(0, &r, nullptr);
  EXPECT_STREQ(r.code, "C");
  EXPECT_EQ(Prior(), "B");
  EXPECT_EQ(Prior(), "A");
  EXPECT_EQ(CodeOf([&] { Prior(); }), kBOF);
  // From the end, Prior yields the last record.
  table_->SetToEnd();
  EXPECT_EQ(Prior(), "C");
  uint32_t count = 0;
  table_->GetRecordCount(count);
  EXPECT_EQ(count, 3u);
}

TEST_F(MemTableTest, RecordPropertiesCarryThePhysicalNumberAndKind) {
  Row r = MakeRow("I", 1);
  table_->InsertRecord(0, &r);  // no position yet: appended, marked inserted
  Append("A");
  TRecProps props{};
  table_->SetToBegin();
  table_->GetNextRecord(0, &r, &props);
  EXPECT_STREQ(r.code, "I");
  // Physical record numbers follow the order of adding, 1 then 2, and the update kind tells the
  // insert from the append.
  EXPECT_EQ(props.PhysicalRecNo, 1u);
  EXPECT_EQ(props.UpdateKind, ukInserted);
  table_->GetNextRecord(0, &r, &props);
  EXPECT_STREQ(r.code, "A");
  EXPECT_EQ(props.PhysicalRecNo, 2u);
  EXPECT_EQ(props.UpdateKind, ukUnmodified);
}

TEST_F(MemTableTest, DeletingARecordDoesNotMakeTheNextMoveSkipOne) {
  for (const char* c : {"A", "B", "C", "D"}) Append(c);
  table_->SetToBegin();
  EXPECT_EQ(Next(), "A");
  EXPECT_EQ(Next(), "B");
  Row r{};
  // Deleting the current record leaves the cursor between records, so Next yields C, the record
  // after B, rather than D.
  table_->DeleteRecord(&r);
  EXPECT_EQ(table_->State(), csBetween);
  EXPECT_EQ(Next(), "C");
  table_->DeleteRecord(&r);
  // After C is deleted, Prior steps to the record before the gap, which is A.
  EXPECT_EQ(Prior(), "A");
  EXPECT_EQ(Scan(), (std::vector<std::string>{"A", "D"}));
  // Deleting the last record leaves the cursor after the end: next is EOF, prior the new last.
  table_->SetToEnd();
  EXPECT_EQ(Prior(), "D");
  table_->DeleteRecord(&r);
  EXPECT_EQ(CodeOf([&] { Next(); }), kEOF);
  EXPECT_EQ(Prior(), "A");
}

TEST_F(MemTableTest, BookmarksStayUniqueAfterDeletes) {
  for (const char* c : {"A", "B", "C"}) Append(c);
  table_->SetToBegin();
  Next();
  Next();
  Row r{};
  table_->DeleteRecord(&r);  // B
  // B's number 2 is gone while A and C keep 1 and 3. D must get a number that no entry still
  // holds, and the set below checks this.
  Append("D");
  // Every entry has its own bookmark, and each bookmark finds its own record.
  std::set<uint32_t> seen;
  for (int i = 0; i < table_->Count(); ++i) {
    uint32_t number;
    std::memcpy(&number, table_->Entries().Entry(i)->Bookmark(), sizeof number);
    EXPECT_TRUE(seen.insert(number).second) << "bookmark " << number << " given twice";
  }
  for (const char* code : {"A", "C", "D"}) {
    table_->SetToBegin();
    // Steps forward until the wanted code is reached; each code is present, so the EOF error never
    // ends the search.
    while (Next() != code) {
    }
    uint8_t bookmark[4];
    table_->GetBookmark(bookmark);
    // Moving away first means SetToBookmark has to do the finding itself.
    table_->SetToBegin();
    table_->SetToBookmark(bookmark);
    table_->GetRecord(0, &r, nullptr);
    EXPECT_STREQ(r.code, code);
  }
}

TEST_F(MemTableTest, SeekingABookmarkNeverFindsAnInsertedRecord) {
  Row r = MakeRow("I", 0);
  table_->InsertRecord(0, &r);
  Append("A");
  ASSERT_EQ(table_->Entries().Entry(0)->Kind(), ukInserted);
  uint8_t bookmark[4];
  std::memcpy(bookmark, table_->Entries().Entry(0)->Bookmark(), sizeof bookmark);
  // The inserted entry's bookmark is refused with EOF even though the entry exists. The appended
  // entry's bookmark is found and becomes the current entry.
  EXPECT_EQ(CodeOf([&] { table_->SetToBookmark(bookmark); }), kEOF);
  std::memcpy(bookmark, table_->Entries().Entry(1)->Bookmark(), sizeof bookmark);
  table_->SetToBookmark(bookmark);
  EXPECT_EQ(table_->CurrentEntry(), table_->Entries().Entry(1));
}

TEST_F(MemTableTest, InsertGoesBeforeTheCurrentRecordAndTheNextMoveGoesOnFromIt) {
  for (const char* c : {"A", "B", "C"}) Append(c);
  table_->SetToBegin();
  Next();
  EXPECT_EQ(Next(), "B");
  Row x = MakeRow("X", 0);
  // The new record goes before B, the current one, and the cursor stays on B, so the next move
  // yields C.
  table_->InsertRecord(0, &x);
  EXPECT_EQ(Next(), "C");
  EXPECT_EQ(Scan(), (std::vector<std::string>{"A", "X", "B", "C"}));
  EXPECT_EQ(CodeOf([&] { table_->InsertRecord(0, nullptr); }), DBIERR_INVALIDPARAM);
  // The insert took the entries out of bookmark order; every record is still found by its
  // bookmark (the first three were numbered 1, 2 and 3).
  for (uint32_t number = 1; number <= 3; ++number) {
    uint8_t bookmark[4];
    // A bookmark is the number's bytes as held in memory, the same bytes as an entry's Bookmark.
    std::memcpy(bookmark, &number, sizeof number);
    table_->SetToBookmark(bookmark);
    Row r{};
    table_->GetRecord(0, &r, nullptr);
    EXPECT_EQ(std::string(r.code), std::string(1, static_cast<char>('A' + number - 1)));
  }
}

TEST_F(MemTableTest, ChangesWithoutACurrentRecordFailWithNoCurrentRecord) {
  Row r = MakeRow("A", 1);
  // Nothing fetched yet, so nothing to modify or delete (and no buffer of a fetch to use).
  EXPECT_EQ(CodeOf([&] { table_->ModifyRecord(&r, false); }), DBIERR_NOCURRREC);
  EXPECT_EQ(CodeOf([&] { table_->DeleteRecord(&r); }), DBIERR_NOCURRREC);
  EXPECT_EQ(CodeOf([&] { table_->LogDelete(&r, nullptr); }), DBIERR_NOCURRREC);
  uint8_t bookmark[4];
  EXPECT_EQ(CodeOf([&] { table_->GetBookmark(bookmark); }), DBIERR_NOCURRREC);
  Append("A");
  table_->SetToBegin();
  Next();
  Row changed = MakeRow("Z", 9);
  // Modifying the fetched record rewrites it and marks its entry ukModified.
  table_->ModifyRecord(&changed, false);
  EXPECT_EQ(Scan(), (std::vector<std::string>{"Z"}));
  EXPECT_EQ(table_->Entries().Entry(0)->Kind(), ukModified);
}

TEST_F(MemTableTest, TheUpdateKindMaskDecidesWhatIsShown) {
  Append("A");
  table_->SetToBegin();
  Next();
  struct Case {
    TUpdateKind kind;
    uint8_t shownBy;
  } cases[] = {{ukModified, kShowModified}, {ukInserted, kShowInserted},
               {ukDeleted, kShowDeleted}};
  for (const Case& c : cases) {
    table_->CurrentEntry()->SetKind(c.kind);
    // All 16 masks are tried: a kind shows exactly when its own bit is set, whatever the other
    // bits are.
    for (int mask = 0; mask < 16; ++mask)
      EXPECT_EQ(table_->IsKindVisible(static_cast<uint8_t>(mask), true), (mask & c.shownBy) != 0)
          << "kind " << c.kind << " mask " << mask;
  }
  table_->CurrentEntry()->SetKind(ukUnmodified);  // a cached entry of no kind always shows
  EXPECT_TRUE(table_->IsKindVisible(0, true));
  // With false as the second argument, an unmodified entry needs kShowUnmodified; the three other
  // bits alone do not show it.
  EXPECT_TRUE(table_->IsKindVisible(kShowUnmodified, false));
  EXPECT_FALSE(table_->IsKindVisible(kShowModified | kShowInserted | kShowDeleted, false));
}

TEST_F(MemTableTest, EmptyingForgetsEveryRecordAndThePosition) {
  for (const char* c : {"A", "B"}) Append(c);
  table_->SetToBegin();
  Next();
  // Emptying removes every entry and resets the position to 0, but the cursor stays open.
  table_->EmptyTableExclusive();
  EXPECT_EQ(table_->Count(), 0);
  EXPECT_EQ(table_->Position(), 0);
  EXPECT_EQ(table_->State(), csOpened);
  EXPECT_EQ(CodeOf([&] { Next(); }), kEOF);
  EXPECT_EQ(CodeOf([&] { table_->ApplyLog(); }), DBIERR_INVALIDHNDL);
}

TEST_F(MemTableTest, SequenceNumbersFindTheirRecord) {
  for (const char* c : {"A", "B"}) Append(c);
  // The sequence number is set directly in the entry's properties. SetToSeqNo finds the entry that
  // carries it and makes that entry current, while a number no entry carries raises EOF.
  table_->Entries().Entry(1)->Props().SeqNo = 7;
  table_->SetToSeqNo(7);
  uint32_t seqNo = 0;
  table_->GetSeqNo(seqNo);
  EXPECT_EQ(seqNo, 7u);
  EXPECT_EQ(table_->CurrentEntry(), table_->Entries().Entry(1));
  EXPECT_EQ(CodeOf([&] { table_->SetToSeqNo(8); }), kEOF);
}

}  // namespace
