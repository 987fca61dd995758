#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dataset/core/BseCache.h"
#include "tests/dataset/core/CoreTestSupport.h"

namespace {

using testing_core::CodeOf;

// The base's records: the fields lie apart and the record runs on past the last one, so the
// record is longer than its fields laid end to end (as the change log lays them).
#pragma pack(push, 1)
struct BaseRec {
  int32_t id;
  uint8_t gap[4];
  char name[10];
  uint8_t tail[22];
};
#pragma pack(pop)
static_assert(sizeof(BaseRec) == 40);

constexpr uint16_t kRefused = DBIERR_KEYVIOL;  // what the base answers an operation it refuses

BaseRec Rec(int32_t id, const char* name) {
  BaseRec r{};
  r.id = id;
  std::strncpy(r.name, name, sizeof r.name - 1);
  return r;
}

// A base cursor over an array of records; bookmarks are the records' ids. It can be told to
// refuse the changes of some records, and writes down every change it makes.
class TJournalTable : public TBaseTable {
 public:
  TJournalTable() : TBaseTable(nullptr, 0, 0, "people", "people.dat", nullptr) {}
  void AfterConstruction() override {
    TBaseTable::AfterConstruction();
    SetPhysicalRecordSize(sizeof(BaseRec));
    FieldCache().Item(2);  // both fields
    OpenCursor();
  }

  std::vector<BaseRec> rows;
  int pos = -1;
  std::set<int32_t> refuse;  // ids whose modify or delete is refused
  bool refuseInserts = false;
  std::vector<std::string> journal;

  void GetFieldDescription(uint16_t number, uint16_t, TFieldDesc& d, uint16_t& localType,
                           uint16_t& localSize) override {
    d = TFieldDesc{};
    if (number == 1) {
      std::strcpy(d.FieldName, "Id");
      d.FieldType = 6;
      d.FieldLength = 4;
    } else if (number == 2) {
      std::strcpy(d.FieldName, "Name");
      d.FieldType = 1;
      d.FieldUnits1 = 9;
      d.FieldOffset = 8;
      d.FieldLength = 10;
    } else {
      RaiseEngineError(DBIERR_INVALIDRECSTRUCT);
    }
    localType = d.FieldType;
    localSize = d.FieldLength;
  }
  uint16_t GetBookmarkSize() override { return 4; }

  void EngineFirst() override { Move(0, true); }
  void EngineLast() override { Move(static_cast<int>(rows.size()) - 1, false); }
  void EngineNext() override { Move(pos + 1, true); }
  void EnginePrior() override { Move(pos - 1, false); }

  void GetBookmark(void* bookmark) override {
    if (pos < 0 || pos >= static_cast<int>(rows.size())) RaiseEngineError(DBIERR_NOCURRREC);
    std::memcpy(bookmark, &rows[pos].id, 4);
  }
  void SetToBookmark(const void* bookmark) override {
    int32_t id;
    std::memcpy(&id, bookmark, 4);
    auto it = std::find_if(rows.begin(), rows.end(), [&](const BaseRec& r) { return r.id == id; });
    if (it == rows.end()) RaiseEngineError(DBIERR_NOCURRREC);
    pos = static_cast<int>(it - rows.begin());
    SetState(csOnRecord);
  }
  void SetToBookmarkLocked(const void* bookmark, void* record, int32_t) override {
    SetToBookmark(bookmark);
    std::memcpy(record, &rows[pos], sizeof(BaseRec));
  }
  void CompareBookmarks(const void* first, const void* second, int16_t& result) override {
    int32_t a, b;
    std::memcpy(&a, first, 4);
    std::memcpy(&b, second, 4);
    result = static_cast<int16_t>(a < b ? -1 : a > b ? 1 : 0);
  }
  void ModifyRecord(void* record, bool) override {
    if (refuse.count(rows.at(pos).id)) RaiseEngineError(kRefused);
    journal.push_back("modify " + std::to_string(rows[pos].id));
    std::memcpy(&rows[pos], record, sizeof(BaseRec));
  }
  void DeleteRecord(void*) override {
    if (refuse.count(rows.at(pos).id)) RaiseEngineError(kRefused);
    journal.push_back("delete " + std::to_string(rows[pos].id));
    rows.erase(rows.begin() + pos);
  }
  void InsertRecord(int32_t, void* record) override {
    if (refuseInserts) RaiseEngineError(kRefused);
    BaseRec r;
    std::memcpy(&r, record, sizeof r);
    journal.push_back(std::string("insert ") + r.name);
    rows.push_back(r);
  }

 private:
  void Move(int to, bool forward) {
    if (to < 0 || to >= static_cast<int>(rows.size())) {
      if (forward) RaiseEOF();
      RaiseBOF();
    }
    pos = to;
    std::memcpy(GetRecordBuffer(), &rows[pos], sizeof(BaseRec));
  }
};

class CacheTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = MakeObject<TJournalTable>();
    for (auto [id, name] : {std::pair{1, "Ann"}, {2, "Bob"}, {3, "Cid"}, {4, "Dee"}})
      base_->rows.push_back(Rec(id, name));
    TBaseTable* cursor = base_.get();
    base_->BeginCachedUpdates(cursor);
    cache_ = dynamic_cast<TBaseCacheTable*>(cursor);
    ASSERT_NE(cache_, nullptr);
  }
  void TearDown() override {
    if (cache_) End();
  }

  TBaseTable* End() {
    TBaseTable* cursor = cache_;
    cache_->EndCachedUpdates(cursor);
    cache_ = nullptr;
    return cursor;
  }

  // "id:name" of every record the cache shows, first to last (or last to first).
  std::vector<std::string> Scan(bool forward = true) {
    std::vector<std::string> seen;
    forward ? cache_->SetToBegin() : cache_->SetToEnd();
    BaseRec r{};
    try {
      for (;;) {
        forward ? cache_->GetNextRecord(0, &r, nullptr) : cache_->GetPriorRecord(0, &r, nullptr);
        seen.push_back(std::to_string(r.id) + ":" + r.name);
      }
    } catch (const EQueltBoundryError&) {
    }
    return seen;
  }

  // Moves to the record of id and returns it as the cache shows it.
  BaseRec GoTo(int32_t id, TRecProps* props = nullptr) {
    cache_->SetToBegin();
    BaseRec r{};
    do {
      cache_->GetNextRecord(0, &r, props);
    } while (r.id != id);
    return r;
  }

  void Modify(int32_t id, const char* name) {
    BaseRec r = GoTo(id);
    std::memset(r.name, 0, sizeof r.name);
    std::strncpy(r.name, name, sizeof r.name - 1);
    cache_->ModifyRecord(&r, false);
  }
  void Delete(int32_t id) {
    BaseRec r = GoTo(id);
    cache_->DeleteRecord(&r);
  }
  int32_t LogCount() {
    int32_t count = -1;
    uint16_t length = 0;
    cache_->GetProp(TBaseCacheTable::kPropLogCount, &count, sizeof count, length);
    return count;
  }

  TObjectPtr<TJournalTable> base_;
  TBaseCacheTable* cache_ = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(CacheTableTest, WrapsTheBaseUntilEndingHandsTheSameBaseBack) {
  EXPECT_EQ(cache_->Base(), base_.get());
  EXPECT_EQ(cache_->ShareMode(), base_->ShareMode());
  EXPECT_EQ(cache_->OpenMode(), base_->OpenMode());
  EXPECT_EQ(cache_->GetFileName(), "people.dat");
  EXPECT_EQ(cache_->GetRecordBufferSize(), sizeof(BaseRec));
  TBaseTable* nested = cache_;
  EXPECT_EQ(CodeOf([&] { cache_->BeginCachedUpdates(nested); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(CodeOf([&] { cache_->SwitchToIndex("ByName", nullptr, 1, true); }),
            DBIERR_NOSUCHINDEX);
  TBaseTable* log = nullptr;
  cache_->GetChangeLog(log);
  EXPECT_EQ(log, cache_->ChangeLog());
  EXPECT_EQ(End(), base_.get());
}

TEST_F(CacheTableTest, DeletedRecordsDisappearAndModifiedOnesShowTheirNewImage) {
  // The first change the log ever takes: it has never fetched, so it has no record buffer.
  BaseRec bob = GoTo(2);
  std::strcpy(bob.name, "Bobby");
  bob.tail[21] = 0x5A;  // the record's last byte, far past the fields laid end to end
  cache_->ModifyRecord(&bob, false);
  Delete(3);
  EXPECT_EQ(Scan(), (Names{"1:Ann", "2:Bobby", "4:Dee"}));
  EXPECT_EQ(Scan(false), (Names{"4:Dee", "2:Bobby", "1:Ann"}));
  TRecProps props{};
  BaseRec shown = GoTo(2, &props);
  EXPECT_EQ(shown.tail[21], 0x5A) << "the logged image was cut to the log's record size";
  EXPECT_EQ(props.UpdateKind, ukModified);
  GoTo(1, &props);
  EXPECT_EQ(props.UpdateKind, ukUnmodified);
  // The base knows nothing of it yet.
  EXPECT_STREQ(base_->rows[1].name, "Bob");
  EXPECT_EQ(base_->rows.size(), 4u);
  EXPECT_TRUE(base_->journal.empty());
  EXPECT_EQ(LogCount(), 2);
}

// Counting, block reads and forced re-reads answer what fetches one by one show: deleted
// records left out, changed ones as changed, inserted ones counted.
TEST_F(CacheTableTest, CountsAndBlocksShowWhatTheLogMakesVisible) {
  Modify(2, "Bobby");
  Delete(3);
  auto count = [&](bool exact) {
    uint32_t n = 0;
    exact ? cache_->GetExactRecordCount(n) : cache_->GetRecordCount(n);
    return n;
  };
  EXPECT_EQ(count(true), 3u);
  EXPECT_EQ(count(false), 3u);

  std::vector<BaseRec> block(8);
  uint32_t read = 8;
  cache_->SetToBegin();
  // The end of the records ends the block, with the count read.
  EXPECT_EQ(CodeOf([&] { cache_->ReadBlock(read, block.data()); }), 0x2202);
  ASSERT_EQ(read, 3u);
  Names seen;
  for (uint32_t i = 0; i < read; ++i)
    seen.push_back(std::to_string(block[i].id) + ":" + block[i].name);
  EXPECT_EQ(seen, (Names{"1:Ann", "2:Bobby", "4:Dee"}));

  GoTo(2);
  BaseRec r{};
  cache_->ForceRecordReread(&r);
  EXPECT_STREQ(r.name, "Bobby");

  BaseRec eve = Rec(5, "Eve");
  cache_->InsertRecord(0, &eve);
  EXPECT_EQ(count(true), 4u);
  // Only the deleted: the one record the log hides from the others.
  cache_->SetProp(TBaseCacheTable::kPropUpdateMask, kShowDeleted);
  EXPECT_EQ(count(true), 1u);
  cache_->SetProp(TBaseCacheTable::kPropUpdateMask, kShowInserted | kShowModified);
  EXPECT_EQ(count(false), 2u);
  cache_->SetProp(TBaseCacheTable::kPropUpdateMask, TBaseCacheTable::kDefaultMask);

  // Once applied the base holds the changes itself, and the count stays what it was.
  cache_->ApplyCachedUpdates(ccPrepare);
  EXPECT_EQ(base_->rows.size(), 4u);
  EXPECT_EQ(count(true), 4u);
  cache_->ApplyCachedUpdates(ccCommit);
  EXPECT_EQ(count(true), 4u);
}

// A block written through the cache is logged as inserts, as single inserts are; the base
// gets nothing until the log is applied.
TEST_F(CacheTableTest, ABlockWrittenGoesToTheLog) {
  std::vector<BaseRec> block = {Rec(7, "Gus"), Rec(8, "Hal")};
  uint32_t written = 2;
  cache_->WriteBlock(written, block.data());
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(LogCount(), 2);
  EXPECT_TRUE(base_->journal.empty());
  cache_->ApplyCachedUpdates(ccPrepare);
  EXPECT_EQ(base_->rows.size(), 6u);
}

TEST_F(CacheTableTest, AMaskOfDeletedOnlyShowsJustTheDeletedRecords) {
  Delete(2);
  Delete(4);
  Modify(1, "Annie");
  cache_->SetProp(TBaseCacheTable::kPropUpdateMask, kShowDeleted);
  uint8_t mask = 0;
  uint16_t length = 0;
  cache_->GetProp(TBaseCacheTable::kPropUpdateMask, &mask, sizeof mask, length);
  EXPECT_EQ(mask, kShowDeleted);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(Scan(), (Names{"2:Bob", "4:Dee"}));
  TRecProps props{};
  GoTo(4, &props);
  EXPECT_EQ(props.UpdateKind, ukDeleted);
  EXPECT_EQ(props.Deleted, -1);
}

TEST_F(CacheTableTest, ACurrentRecordTheMaskHidesIsNoCurrentRecord) {
  Delete(2);
  BaseRec r{};
  EXPECT_EQ(CodeOf([&] { cache_->GetRecord(0, &r, nullptr); }), DBIERR_NOCURRREC);
  GoTo(1);
  cache_->GetRecord(0, &r, nullptr);
  EXPECT_EQ(r.id, 1);
}

TEST_F(CacheTableTest, GoingToTheFirstOrLastFetchesIntoThisCursorsBuffer) {
  Delete(1);
  Modify(4, "Deedee");
  Scan();  // the base's last buffer was Scan's own
  BaseRec first{}, last{};
  cache_->SetRecordBuffer(&first);
  cache_->GotoFirst();  // the first record is hidden: the next visible one
  EXPECT_EQ(first.id, 2);
  cache_->SetRecordBuffer(&last);
  cache_->GotoLast();
  EXPECT_EQ(last.id, 4);
  EXPECT_STREQ(last.name, "Deedee");
}

TEST_F(CacheTableTest, TheOldRecordCanBeReadAsTheBaseHasIt) {
  Modify(2, "Bobby");
  BaseRec r{};
  // The dataset asks for the base's image around a read of the old record.
  cache_->SetProp(0x05050004, 1);
  cache_->GetRecord(0, &r, nullptr);
  EXPECT_STREQ(r.name, "Bob");
  cache_->SetProp(0x05050004, 0);
  cache_->GetRecord(0, &r, nullptr);
  EXPECT_STREQ(r.name, "Bobby");
}

TEST_F(CacheTableTest, ApplySendsEveryChangeAndKeepsWhatTheBaseRefused) {
  Modify(2, "Bobby");
  Delete(3);
  Modify(4, "Deedee");
  BaseRec eve = Rec(5, "Eve");
  cache_->AppendRecord(&eve);
  EXPECT_EQ(base_->rows.size(), 4u);  // appended to the log, not to the base
  base_->refuse = {2};
  EXPECT_EQ(CodeOf([&] { cache_->ApplyCachedUpdates(ccPrepare); }), kRefused)
      << "a refused change was dropped without a word";
  // The walk went on past the refusal: everything else reached the base, the append too.
  std::vector<std::string> journal = base_->journal;
  std::sort(journal.begin(), journal.end());
  EXPECT_EQ(journal, (Names{"delete 3", "insert Eve", "modify 4"}));
  EXPECT_STREQ(base_->rows[1].name, "Bob");
  // The refused change waits in the log; once the base takes it, a second apply sends that
  // change alone.
  ASSERT_EQ(LogCount(), 4);
  base_->refuse.clear();
  base_->journal.clear();
  cache_->ApplyCachedUpdates(ccPrepare);
  EXPECT_EQ(base_->journal, (Names{"modify 2"}));
  cache_->ApplyCachedUpdates(ccCommit);
  EXPECT_EQ(LogCount(), 0);
  std::vector<std::string> rows;
  for (const BaseRec& r : base_->rows) rows.push_back(std::to_string(r.id) + ":" + r.name);
  EXPECT_EQ(rows, (Names{"1:Ann", "2:Bobby", "4:Deedee", "5:Eve"}));
}

TEST_F(CacheTableTest, CommitDiscardsEveryChangeAppliedOrNot) {
  // After an apply the base refused in part: the caller that commits has seen the refusal
  // and chosen to let the change go.
  Modify(2, "Bobby");
  Modify(4, "Deedee");
  base_->refuse = {2};
  EXPECT_EQ(CodeOf([&] { cache_->ApplyCachedUpdates(ccPrepare); }), kRefused);
  cache_->ApplyCachedUpdates(ccCommit);
  EXPECT_EQ(LogCount(), 0);
  base_->refuse.clear();
  base_->journal.clear();
  cache_->ApplyCachedUpdates(ccPrepare);
  EXPECT_TRUE(base_->journal.empty()) << "a committed change was sent again";
  EXPECT_EQ(Scan(), (Names{"1:Ann", "2:Bob", "3:Cid", "4:Deedee"}));

  // Without any apply: nothing reaches the base, now or at a later apply.
  Modify(1, "Annie");
  Delete(3);
  cache_->ApplyCachedUpdates(ccCommit);
  EXPECT_EQ(LogCount(), 0);
  cache_->ApplyCachedUpdates(ccPrepare);
  EXPECT_TRUE(base_->journal.empty()) << "a committed change was sent again";
  EXPECT_EQ(Scan(), (Names{"1:Ann", "2:Bob", "3:Cid", "4:Deedee"}));
}

TEST_F(CacheTableTest, ApplySendsTheLogFromItsLastEntryToItsFirst) {
  Modify(4, "Deedee");
  Modify(1, "Annie");
  Delete(2);
  // The log keeps its entries in the order of their bookmarks: 1, 2, 4.
  cache_->ApplyCachedUpdates(ccPrepare);
  EXPECT_EQ(base_->journal, (Names{"modify 4", "delete 2", "modify 1"}));
}

TEST_F(CacheTableTest, ApplyGoesOnPastARefusedAppend) {
  BaseRec eve = Rec(5, "Eve");
  cache_->InsertRecord(0, &eve);
  Modify(1, "Annie");
  base_->refuseInserts = true;
  EXPECT_EQ(CodeOf([&] { cache_->ApplyCachedUpdates(ccPrepare); }), kRefused);
  EXPECT_EQ(base_->journal, (Names{"modify 1"}));
  // Only the refused append is left unapplied.
  ASSERT_EQ(LogCount(), 2);
  for (int i = 0; i < 2; ++i) {
    const TMemTableRecord* entry = cache_->ChangeLog()->Entries().Entry(i);
    EXPECT_EQ(entry->Applied(), entry->Kind() != ukInserted) << i;
  }
}

TEST_F(CacheTableTest, CancellingTheCurrentRecordForgetsOnlyItsChange) {
  Modify(2, "Bobby");
  Modify(4, "Deedee");
  GoTo(1);  // no change: nothing happens
  cache_->ApplyCachedUpdates(ccCancelCurrent);
  EXPECT_EQ(LogCount(), 2);
  GoTo(2);
  cache_->ApplyCachedUpdates(ccCancelCurrent);
  EXPECT_EQ(LogCount(), 1);
  EXPECT_EQ(Scan(), (Names{"1:Ann", "2:Bob", "3:Cid", "4:Deedee"}));
  cache_->ApplyCachedUpdates(ccCancel);
  EXPECT_EQ(LogCount(), 0);
  EXPECT_EQ(Scan(), (Names{"1:Ann", "2:Bob", "3:Cid", "4:Dee"}));
  EXPECT_EQ(CodeOf([&] { cache_->ApplyCachedUpdates(7); }), DBIERR_INVALIDPARAM);
}

TEST_F(CacheTableTest, AModifiedRecordThatIsThenDeletedStaysOneEntry) {
  Modify(2, "Bobby");
  Delete(2);
  EXPECT_EQ(LogCount(), 1);
  EXPECT_EQ(Scan(), (Names{"1:Ann", "3:Cid", "4:Dee"}));
  cache_->ApplyCachedUpdates(ccPrepare);
  EXPECT_EQ(base_->journal, (Names{"delete 2"}));
}

}  // namespace
