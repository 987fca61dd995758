// Result cursors walk, read fields and go to bookmarks without one C++ allocation per row or
// per call once they are open: every allocation of the process (the engines' included) is
// counted.
#include "tests/AllocCounter.h"

#include <vector>

#include "tests/dataset/sql/SqlDriverFixture.h"

namespace sqldriver {
namespace {

using SqlAlloc = SqlDriverTest;

TEST_F(SqlAlloc, ResultCursorCallsAllocateNothing) {
  for (bool counted : {false, true}) {
    auto stmt = Statement("SELECT * FROM clients ORDER BY ID");
    if (counted) stmt->SetProp(TSqlStmt::kStatementProp, 1);
    auto cursor = Run(*stmt);
    TCursorProps props;
    cursor->GetCursorProps(props);
    std::vector<uint8_t> row(props.RecordBufferSize);
    std::vector<uint8_t> block(props.RecordBufferSize * 4);
    std::vector<uint8_t> bookmark(props.BookmarkSize);
    char name[32];
    int rows = 0;
    auto work = [&] {
      cursor->SetToBegin();
      try {
        for (;;) {
          cursor->GetNextRecord(0, row.data(), nullptr);
          bool blank = false;
          cursor->GetField(3, row.data(), name, blank);
          ++rows;
        }
      } catch (const EQueltEOFError&) {
      }
      try {
        for (;;) cursor->GetPriorRecord(0, row.data(), nullptr);
      } catch (const EQueltBOFError&) {
      }
      cursor->GetNextRecord(0, row.data(), nullptr);
      cursor->GetNextRecord(0, row.data(), nullptr);
      cursor->GetBookmark(bookmark.data());
      cursor->SetToEnd();
      cursor->GetPriorRecord(0, row.data(), nullptr);
      cursor->SetToBookmark(bookmark.data());
      cursor->SetToBookmarkLocked(bookmark.data(), row.data(), 0);
      cursor->GetRecord(0, row.data(), nullptr);
      if (!counted) {
        cursor->SetToBegin();
        uint32_t count = 4;
        cursor->ReadBlock(count, block.data());
      }
    };
    work();  // scratch buffers and the description are made once
    const long before = AllocationCount();
    work();
    work();
    EXPECT_EQ(AllocationCount() - before, 0) << (counted ? "counted" : "plain");
    EXPECT_EQ(rows, 9);
  }
}

}  // namespace
}  // namespace sqldriver
