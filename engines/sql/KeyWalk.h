// A scan that walks one key of a record file over the part of it that a WHERE clause's
// comparisons leave: "=" on leading segments, then a range on the next.
//
// A key serves only where its order is the order of the SQL values of the field under it:
// a signed integer under a signed key, an unsigned one under an unsigned key, an IEEE float
// under a float key, the segment lying exactly over the field. Text keys never serve (SQL
// cuts a string's trailing blanks and stops at a zero byte where the key compares every
// byte; folding and collating sequences order letters their own way), nor do bits and
// logicals, nor a key that leaves records out of it (a null key): a walk along it would miss
// rows. A walk may give rows that do not match, never miss one: SQLite tests every row,
// but those of a walk to the one record of a unique key by integer values (PlanKeyWalk).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engines/btrieve/BtrLayout.h"
#include "engines/sql/Dictionary.h"

namespace sqlengine {

// How the SQL values of a field are ordered, which is also its key segment's order.
enum class ValueOrder : uint8_t { kSigned, kUnsigned, kFloat };

// A key that a walk may follow: every segment as the key codec sees it, and for its leading
// segments, up to the first that does not serve, the field under each.
struct KeyPath {
  int8_t number = 0;
  bool unique = false;
  btrieve::KeyDef def;
  size_t length = 0;  // of the key's value (def.keyLength())
  std::vector<int> fields;
  std::vector<ValueOrder> orders;
};

// The keys of `layout` whose first segment serves a field of `table`. The paths refer to
// `layout`'s collating sequences: `layout` must outlive them, unchanged.
std::vector<KeyPath> FindKeyPaths(const Table& table, const btrieve::FileLayout& layout);

// Whether two paths follow the same key (each segment alike, collating sequences by their
// tables), whatever its number.
bool SameKey(const KeyPath& a, const KeyPath& b);

// Chooses among `paths` the one whose usable constraints in `info` leave the fewest of the
// file's `rows`, when that is fewer than a scan reads. Fills the chosen constraints' usage
// (omitted only where the walk gives exactly the matching row: every segment of a unique
// key over integer fields held equal), idxStr with the plan Start reads, and the
// estimates; returns the path's index, or -1 when none narrows the scan.
int PlanKeyWalk(const std::vector<KeyPath>& paths, double rows, sqlite3_index_info* info);

// The integer that `value` equals as SQL compares it with an integer column (a record's
// position, a field under a key): an integer, a real that is a whole number, or text that
// reads as one of those. False when no integer equals it.
bool WholeValue(sqlite3_value* value, int64_t& out);

// One walk: the key value it starts from, and the image of where it ends.
class KeyWalk {
 public:
  static constexpr size_t kKeyBufferSize = 255;

  // Sets the walk along `path` from the plan and the values of its constraints. Returns
  // false when no record can match them.
  bool Start(const KeyPath& path, const char* plan, int argc, sqlite3_value** argv);

  // The operation that reads the first record with keyBuffer() as its key; then get next.
  // A single walk's is Get Equal, which answers kKeyNotFound when no record has the key.
  uint16_t firstOp() const { return firstOp_; }
  char* keyBuffer() { return keyBuffer_; }
  int8_t key() const { return key_; }
  // At most one record: every segment of a unique key equals a value.
  bool single() const { return single_; }
  // True when the record (`length` bytes) holds the key value a single walk sought.
  bool Holds(const uint8_t* record, size_t length);
  // Goes on along `same`, the walk's key under the number the file gives it now.
  void Follow(const KeyPath& same) {
    key_ = same.number;
    def_ = &same.def;
  }
  // True when the record (`length` bytes) lies past the walk's end.
  bool Past(const uint8_t* record, size_t length);
  // Puts the record's key value into keyBuffer(), to go on from it.
  void KeyOf(const uint8_t* record, size_t length);

 private:
  uint16_t firstOp_ = 0;
  int8_t key_ = 0;
  bool single_ = false;
  bool hasEnd_ = false;
  bool endIncluded_ = true;
  const btrieve::KeyDef* def_ = nullptr;  // the path's, which outlives the walk
  btrieve::KeyDef bounded_;  // the leading segments the end compares
  std::string end_;          // their image at the end
  std::string image_;        // of the record read last
  char keyBuffer_[kKeyBufferSize] = {};
  // A single walk's value, kept from keyBuffer_ (which the read overwrites), and a
  // record's value beside it.
  size_t soughtLength_ = 0;
  uint8_t sought_[kKeyBufferSize] = {};
  uint8_t found_[kKeyBufferSize] = {};
};

}  // namespace sqlengine
