// A cursor over rows held in memory, for driving TBaseTable's generic code in tests. Rows
// are kept in key order of index 0; the primitive moves step through them by position and
// bookmarks are 4-byte positions. Counters and switches let tests see and steer what the
// base asks of its driver.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "binding/BseErrs.h"
#include "dataset/core/BseTable.h"

namespace testing_core {

// The test layout: ID int32, NAME zstring[12], SMALL int16, FLAG bool16, DAY date, MEMO
// blob[300]. Offsets 0, 4, 16, 18, 20, 24; 324 bytes.
struct Row {
  int32_t id = 0;
  std::string name;
  int16_t small = 0;
  int16_t flag = 0;
  int32_t day = 0;
};

inline constexpr uint16_t kRecordSize = 324;
// Keys the test cursor builds for itself: room for the longest key a test claims.
inline constexpr size_t kKeyBufferSize = 1024;

std::vector<TFieldDesc> TestFields(bool withStatus);
std::vector<uint8_t> MakeRecord(const Row& row);
int32_t IdOf(const void* record);

// Index 0: ID. Index 1: ID + SMALL.
std::vector<TIndexDesc> TestIndexes();

class TArrayTable : public TBaseTable {
 public:
  // withStatus: every field has a status block after the physical record, and the cursor
  // says so through HasFieldStatus.
  TArrayTable(const std::vector<Row>& rows, bool withStatus = false, int32_t shareMode = 0,
              TBapiListItem* owner = nullptr);

  // Counters.
  int lockedReads = 0;        // SetToBookmarkLocked with a lock
  int releases = 0;           // ReleaseLocks
  int fieldReads = 0;         // ReadField
  int opens = 0;
  int closes = 0;
  bool listingSeen = false;   // GetIndexDescription ran while listing indexes
  // Switches.
  int32_t failDeleteOfId = -1;    // DeleteRecord of this id raises a lock error
  int refills = 0;                // an empty table gains a row this many times, as if
                                  // another user inserted one just after it emptied
  int failIndexAt = -1;           // GetIndexDescription of this number raises
  bool rereadFails = false;       // SetToBookmarkLocked raises "no current record"
  uint16_t missCode = 0;          // a key search that finds nothing raises this code

  std::vector<std::vector<uint8_t>> rows;
  std::vector<TIndexDesc> indexes;
  int position = 0;  // 1-based, 0 none

  void UseIndex(int number);
  void SetAtPosition(int pos) { position = pos; SetState(csOnRecord); }

  void CreateHook() override;
  void OpenCursor() override;
  void CloseCursor() override;
  bool HasFieldStatus() override { return withStatus_; }
  uint16_t GetBookmarkSize() override { return 4; }
  void EngineFirst() override;
  void EngineLast() override;
  void EngineNext() override;
  void EnginePrior() override;
  void ConvertFieldIn(uint16_t localType, uint16_t localSize, int16_t storedScale,
                      uint16_t storedLength, const void* stored, void* destination,
                      bool& blank) override;
  void ConvertFieldOut(uint16_t localType, uint16_t localSize, int16_t storedScale,
                       uint16_t storedLength, const void* source, void* stored) override;
  void ReadField(TFieldCacheItem* item, void* record, void* destination, bool& blank) override;
  void GetFieldDescription(uint16_t number, uint16_t flags, TFieldDesc& descriptor,
                           uint16_t& localType, uint16_t& localSize) override;
  void GetBookmark(void* bookmark) override;
  void SetToBookmark(const void* bookmark) override;
  void SetToBookmarkLocked(const void* bookmark, void* record, int32_t lock) override;
  void ReleaseLocks() override { ++releases; }
  void InsertRecord(int32_t lock, void* record) override;
  void DeleteRecord(void* record) override;
  void GetCursorProps(TCursorProps& props) override;
  void SearchKey(uint16_t searchMode, bool keyItself, void* record, const void* key,
                 uint16_t length, uint16_t fieldCount) override;
  void ExtractKey(const void* record, void* key, uint16_t fieldCount, uint16_t length) override;
  void GetIndexDescription(uint16_t indexNumber, TIndexDesc& descriptor) override;

 private:
  void Load(int pos);
  bool withStatus_;
  bool afterDelete_ = false;  // position is the row before the gap a delete left
  std::vector<TFieldDesc> fields_;
};

}  // namespace testing_core
