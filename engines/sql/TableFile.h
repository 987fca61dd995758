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

  // The keys a scan may walk (see KeyWalk.h), as the file defined them when they were read
  // last; empty until Ready.
  const std::vector<KeyPath>& keyPaths() const { return keySets_.empty() ? kNoPaths : keySets_.back()->paths; }
  // Reads the file's keys again, and takes them when another client changed them: the
  // record engine numbers the keys after a dropped one down by one, and a key made again
  // may take a number another had. Returns a status.
  int16_t CheckKeys();
  // Moves whenever the keys are taken anew.
  size_t keysVersion() const { return keySets_.size(); }
  // The engine's key layout version (RecordEngine::KeyLayout) the keys were read under
  // last, asked just before that Stat; kNoLayout when the engine did not tell. A walk's
  // read that the engine made under this version numbered the keys as keyPaths() do.
  static constexpr int64_t kNoLayout = -1;
  int64_t keysLayout() const { return keysLayout_; }
  // A plan names a path by an id that no path of other keys ever takes: the id of
  // keyPaths()[index], and the path of an id (null for none).
  int PlanId(size_t index) const { return static_cast<int>(keySets_.back()->firstId + index); }
  const KeyPath* PlannedPath(int id) const;
  // The key `path` follows among the file's keys as last read: the path itself, or the
  // same key under its number now; null when the file has that key no more.
  const KeyPath* Current(const KeyPath& path) const;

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
  // The keys of one reading of the file: the paths refer to `layout`. Kept while the table
  // is, for the plans and walks made over them.
  struct KeySet {
    btrieve::FileLayout layout;
    std::vector<KeyPath> paths;
    size_t firstId = 0;  // the plan id of paths[0]
  };
  static inline const std::vector<KeyPath> kNoPaths;
  // Plan ids live in the bits of SQLite's idxNum above RecordTable's own.
  static constexpr size_t kPlanIds = size_t{1} << 22;

  int16_t Prepare();
  // Reads the Stat image into stat_, and `layout`, the key layout version asked before it.
  int16_t Stat(uint16_t& length, int64_t& layout);
  // Takes the keys of the Stat image in stat_ (`length` bytes).
  void TakeKeys(uint16_t length);
  // Zeroes the counts of the Stat image in stat_, which leaves the keys' definitions.
  void ClearCounts(uint16_t length);
  // Whether the Stat image in stat_ holds the keys taken last.
  bool SameKeys(uint16_t length);
  int16_t Position(PositionBlock& block, uint32_t pos, std::string& record, uint16_t lockBias);

  RecordEngine& engine_;
  const Table& table_;
  bool ready_ = false;
  bool variable_ = false;
  uint16_t recordLength_ = 0;
  uint32_t recordCount_ = 0;
  size_t bufferSize_ = 0;
  size_t blankSize_ = 0;
  std::vector<std::unique_ptr<KeySet>> keySets_;  // every reading's, the last one's last
  std::string stat_;        // the Stat image
  std::string keysImage_;   // of the keys taken last: their Stat image without its counts
  size_t segmentCount_ = 0;  // of the keys taken last
  int64_t keysLayout_ = kNoLayout;
  std::shared_ptr<uint64_t> changes_ = std::make_shared<uint64_t>(0);
  char key_[256] = {};   // the key buffer of inserts and updates, which the engine fills
  PositionBlock writer_;
  std::vector<std::unique_ptr<ScanBlock>> opened_;
  std::vector<ScanBlock*> free_;
};

}  // namespace sqlengine
