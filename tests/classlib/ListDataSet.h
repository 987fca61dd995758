// A dataset over rows held in memory, for driving TDataSet's machinery in tests. Rows keep
// their insertion order; a bookmark is the row's 4-byte id. The record buffer holds the
// record image (a presence byte and the value of each data field), the calculated-fields
// area, then the row id and the bookmark flag. Counters and switches let tests see and steer
// what the base asks of its cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Db.h"
#include "tests/classlib/DatabaseErrorOf.h"

namespace testing_db {

struct ColumnDef {
  std::string name;
  TFieldType type;
  int size = 0;
};

class TListDataSet : public TDataSet {
 public:
  TListDataSet(TComponent* owner, std::vector<ColumnDef> columns);
  ~TListDataSet() override;

  // Adds a row behind the dataset's back (another user's insert); values by column.
  int32_t AddRow(const std::vector<Variant>& values);
  void RemoveRow(int32_t id);
  int RowCount() const { return static_cast<int>(rows_.size()); }
  std::vector<int32_t> RowIds() const;
  // The stored value of a column of a row, Null when it has none.
  Variant Stored(int32_t id, const std::string& column) const;

  // Switches and counters.
  bool failOpen = false;            // InternalOpen raises after the cursor is open
  bool failPost = false;            // InternalPost raises EDatabaseError once
  bool readOnly = false;
  int cursorOpens = 0, cursorCloses = 0, getRecordCalls = 0, setToRecordCalls = 0;
  std::string cursorDefsLog;       // "I" per InternalInitFieldDefs

  // The protected machinery, for tests that look inside.
  using TDataSet::ActiveBuffer;
  using TDataSet::Buffer;
  using TDataSet::CalcBuffer;
  using TDataSet::CurrentRecord;
  using TDataSet::CursorPosChanged;
  using TDataSet::GetRecord;
  using TDataSet::SetTempState;
  using TDataSet::RestoreState;
  using TDataSet::TempBuffer;
  int32_t BufferId(uint8_t* buffer) const;
  int32_t CursorPosition() const { return pos_; }

  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool BookmarkValid(const void* bookmark) override;
  int CompareBookmarks(const void* bookmark1, const void* bookmark2) override;
  bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) override;
  Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                 const std::string& resultFields) override;
  bool IsSequenced() override { return !Filtered(); }
  void SetRecNo(int value) override;
  void SetFiltered(bool value) override;

 protected:
  uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t*& buffer) override;
  void GetBookmarkData(uint8_t* buffer, void* data) override;
  TBookmarkFlag GetBookmarkFlag(uint8_t* buffer) override;
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) override;
  void SetBookmarkData(uint8_t* buffer, const void* data) override;
  TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) override;
  int GetRecordSize() override { return recordSize_; }
  void InternalAddRecord(uint8_t* buffer, bool append) override;
  void InternalClose() override;
  void InternalDelete() override;
  void InternalFirst() override { pos_ = -1; }
  void InternalLast() override { pos_ = static_cast<int32_t>(rows_.size()); }
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalHandleException() override {}
  void InternalInitFieldDefs() override;
  void InternalInitRecord(uint8_t* buffer) override;
  void InternalOpen() override;
  void InternalPost() override;
  void InternalSetToRecord(uint8_t* buffer) override;
  bool IsCursorOpen() override { return open_; }
  void InternalCancel() override { pendingBlobs_.clear(); }
  void InternalEdit() override { pendingBlobs_.clear(); }
  void InternalInsert() override { pendingBlobs_.clear(); }
  void ClearCalcFields(uint8_t* buffer) override;
  bool GetCanModify() override { return !readOnly; }
  int GetRecordCount() override;
  int GetRecNo() override;
  bool FindRecord(bool restart, bool goForward) override;

 private:
  struct Row {
    int32_t id;
    std::vector<uint8_t> image;
    std::map<std::string, std::string> blobs;
  };
  class BlobStream;

  uint8_t* RecordBufferForState();
  int ColumnOffset(int fieldNo) const { return offsets_.at(static_cast<size_t>(fieldNo - 1)); }
  int ColumnDataSize(int index) const;
  int IndexOfId(int32_t id) const;
  bool Accepts(uint8_t* buffer);
  // Index of the first row whose key fields hold the key values, or -1.
  int FindMatch(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
  void WriteImage(std::vector<uint8_t>& image, int column, const Variant& value);
  int32_t InfoId(uint8_t* buffer) const;
  void SetInfoId(uint8_t* buffer, int32_t id) const;
  uint8_t& InfoFlag(uint8_t* buffer) const;

  std::vector<ColumnDef> columns_;
  std::vector<int> offsets_;
  int recordSize_ = 0;
  std::vector<Row> rows_;
  int32_t nextId_ = 1;
  int32_t pos_ = -1;  // -1 before the first row, rows_.size() after the last
  bool open_ = false;
  uint8_t* filterBuffer_ = nullptr;
  bool searching_ = false;
  struct BufferFree {
    void operator()(uint8_t* p) const { delete[] p; }
  };
  std::unique_ptr<uint8_t, BufferFree> oldBuffer_;
  std::map<std::string, std::string> pendingBlobs_;
};

}  // namespace testing_db
