// One dictionary table's record file as the SQL engine uses it: its record length and
// kind from the engine's statistics, a pool of opened position blocks for scans, and one
// block for writes. Everything goes through the record engine with the SQL engine's
// client id, so it shares that client's transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engines/sql/Dictionary.h"
#include "engines/sql/KeyWalk.h"
#include "engines/sql/RecordEngine.h"

namespace sqlengine {

// A scan's position block and the buffer its reads land in, kept for the next scan.
struct ScanBlock {
  PositionBlock pos;
  std::string buffer;
};

class TableFile {
 public:
  TableFile(RecordEngine& engine, const Table& table) : engine_(engine), table_(table) {}
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  const Table& table() const { return table_; }
  // Opens the writer block and reads the statistics, once. Returns a status.
  int16_t Ready() { return ready_ ? btrieve::kOk : Prepare(); }
  uint32_t recordCount() const { return recordCount_; }
  // Size of a new record: the fixed length, or more when fields reach past it.
  size_t blankSize() const { return blankSize_; }
  // Size of a buffer that holds any record of the file.
  size_t bufferSize() const { return bufferSize_; }

  // The keys a scan may walk (see KeyWalk.h); empty until Ready.
  const std::vector<KeyPath>& keyPaths() const { return keyPaths_; }

  // Moves with every change the session makes to the file (through any table over it)
  // and with every rollback: a scan holding records it read ahead under another count
  // drops them and reads again.
  const uint64_t& changes() const { return *changes_; }
  void NoteChange() { ++*changes_; }
  // `other` is a table over the same file: the two count changes together.
  void ShareChanges(const TableFile& other) { changes_ = other.changes_; }

  // A block for one scan, opened on first use and kept for the next scan.
  int16_t Acquire(ScanBlock*& scan);
  void Release(ScanBlock* scan);

  // Reads the record at `pos` into `record` (resized to its length); `lockBias` 0 reads
  // without a lock.
  int16_t ReadAt(uint32_t pos, std::string& record, uint16_t lockBias = 0);
  // Inserts `record` (its size is cut to what the file stores); `pos` gets its address.
  int16_t Insert(std::string& record, uint32_t& pos);
  // ReadAt for a change of a record the caller read before (the caller then compares the
  // two): a record gone since answers 80, as the engine's own change of it would.
  int16_t ReadToChange(uint32_t pos, std::string& record);
  // Replaces the record ReadAt read last by `record`. ReadAt must have read it just before, with
  // no other call on this file in between: the engine refuses the update (80) when
  // another client changed the record since that read.
  int16_t Update(std::string& record) { return Update(writer_, record); }
  // The same through `block`, which a read just stood on the record (a one-row scan's).
  int16_t Update(PositionBlock& block, std::string& record);
  // Deletes the record ReadAt read last, under the same rule as Update.
  int16_t Delete() { return Delete(writer_); }
  // Deletes the record a read just stood `block` on.
  int16_t Delete(PositionBlock& block);

  // A new record image: zeros over the fixed length.
  void Blank(std::string& record) const;
  // The length the file stores for `record`: the fixed length, or, when the last field
  // is a note in a variable-length file, up to the note's end.
  size_t StoredSize(const std::string& record) const;

 private:
  int16_t Prepare();
  int16_t Position(PositionBlock& block, uint32_t pos, std::string& record, uint16_t lockBias);

  RecordEngine& engine_;
  const Table& table_;
  bool ready_ = false;
  bool variable_ = false;
  uint16_t recordLength_ = 0;
  uint32_t recordCount_ = 0;
  size_t bufferSize_ = 0;
  size_t blankSize_ = 0;
  btrieve::FileLayout layout_;  // the keys' collating sequences live here
  std::vector<KeyPath> keyPaths_;
  std::shared_ptr<uint64_t> changes_ = std::make_shared<uint64_t>(0);
  char key_[256] = {};   // the key buffer of inserts and updates, which the engine fills
  PositionBlock writer_;
  std::vector<std::unique_ptr<ScanBlock>> opened_;
  std::vector<ScanBlock*> free_;
};

}  // namespace sqlengine
