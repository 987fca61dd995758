// The Stat counts (records, and distinct values per key) as one connection sees its file.
//
// The file stores them (mrv_file.counts) as every write leaves it: a write starts from
// the stored counts (or its own, while no other connection committed since), keeps them
// right as it changes records, and stores the result before it commits, in the same
// SQLite transaction; so the stored counts always belong to the committed state beside
// them, and neither an open nor a Stat walks an index. A change of a key with duplicates
// cannot tell at once whether a value came or went (that needs a look at the index), so
// it notes its entry in pending_ and the distinct count is settled once per value, at
// the next Stat or before the commit: a value deleted and inserted again asks nothing,
// and a value known to hold more entries than it lost on balance (held) asks nothing
// either. The pending list is bounded and settled whenever it fills, between changes.
//
// Only a file with no counts stored (just rebuilt from the first format), a new key
// list, or a write that changed too much to track is counted once. `dataVersion` names
// the state the counts belong to: a commit by any other connection changes SQLite's data
// version, and the next Stat reads the stored ones again. An abort returns to the counts
// as they stood when the write began (committed_), with the changes pending from before.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "engines/btrieve/BtrLayout.h"
#include "engines/btrieve/RecordFile.h"
#include "engines/btrieve/RecordSchema.h"

namespace btrieve {

// ---------------------------------------------------------------- distinct values

bool RecordFile::ValueEntries(Key& key, std::string_view value, int64_t limit, int64_t& count) {
  Stmt& s = KeyStmt(key, kValueEntries);
  probe_.assign(value);
  probe_.append(kPositionSuffix, '\xff');
  BindBlob(s, 1, value.data(), value.size());
  BindBlob(s, 2, probe_.data(), probe_.size());
  sqlite3_bind_int64(s.get(), 3, static_cast<int64_t>(probe_.size()));
  sqlite3_bind_int64(s.get(), 4, limit);
  // Stepped here rather than counted by SQLite: at most `limit` index entries either way.
  count = 0;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) ++count;
  s.Reset();
  return rc == SQLITE_DONE;
}

void RecordFile::NotePending(int key, std::string_view value, int32_t delta) {
  // A change notes at most two entries per key before the list is settled (SettleIfFull).
  if (pending_.size() >= 2 * kPendingLimit) {
    ForgetCounts();
    return;
  }
  Pending p;
  p.key = static_cast<uint32_t>(key);
  p.offset = pendingImages_.size();
  p.size = value.size();
  p.delta = delta;
  pendingImages_.append(value);
  pending_.push_back(p);
}

// Whenever the list is full it is settled as it stands, so that a large write neither
// keeps it without bound nor has to count the whole file at its end. Only between two
// changes: every change to a value the list holds must be in it when it is settled. A
// settle that fails leaves the counts unknown, counted again before they are stored.
void RecordFile::SettleIfFull() {
  if (pending_.size() >= kPendingLimit) SettlePending();
}

// Remembers how many entries a value holds at least (a probe reads up to kProbeEntries
// of them), so that later changes of the value that leave it some entries on balance
// need no probe. Known only while the counts are; bounded, past which values are probed.
void RecordFile::NoteHeld(Key& key, std::string_view value, int64_t entries) {
  const auto it = key.held.find(value);
  if (it != key.held.end()) {
    if (entries > 0) {
      it->second = entries;
    } else {
      key.held.erase(it);
      --heldValues_;
    }
  } else if (entries > 0 && heldValues_ < kHeldLimit) {
    key.held.emplace(value, entries);
    ++heldValues_;
  }
}

void RecordFile::ForgetCounts() {
  counts_.known = false;
  for (auto& k : keys_) k->held.clear();
  heldValues_ = 0;
  ++pendingEpoch_;
  pending_.clear();
  pendingImages_.clear();
}

// Sums the pending changes by key and value; a value whose entries came or went as a
// whole moves the key's distinct count. Entries removed on balance: the value was
// held before, and still is when an entry remains. Added on balance: it is held now,
// and was before when more entries hold it than were added.
int16_t RecordFile::SettlePending() {
  auto view = [&](const Pending& p) { return std::string_view(pendingImages_).substr(p.offset, p.size); };
  std::sort(pending_.begin(), pending_.end(), [&](const Pending& a, const Pending& b) {
    return a.key != b.key ? a.key < b.key : view(a) < view(b);
  });
  int16_t st = kOk;
  for (size_t i = 0; i < pending_.size() && st == kOk;) {
    size_t j = i;
    int64_t delta = 0;
    for (; j < pending_.size() && pending_[j].key == pending_[i].key && view(pending_[j]) == view(pending_[i]); ++j)
      delta += pending_[j].delta;
    Key& key = *keys_[pending_[i].key];
    uint32_t& distinct = counts_.unique[pending_[i].key];
    const std::string_view value = view(pending_[i]);
    i = j;
    if (delta == 0) continue;
    // A value known to hold more entries than it lost on balance holds some still, and
    // one that gained entries held some before: its distinct count stays.
    const auto known = key.held.find(value);
    if (known != key.held.end() && known->second + delta >= 1) {
      known->second += delta;
      continue;
    }
    int64_t entries = 0;
    if (!ValueEntries(key, value, std::max<int64_t>(delta + 1, kProbeEntries), entries)) {
      st = kIoError;
      break;
    }
    if (delta > 0 && entries <= delta) ++distinct;  // all its entries are new
    if (delta < 0 && entries == 0) --distinct;      // it lost its last entry
    NoteHeld(key, value, entries);
  }
  pending_.clear();
  pendingImages_.clear();
  ++pendingEpoch_;
  if (st) ForgetCounts();
  return st;
}

// ---------------------------------------------------------------- stored counts

void RecordFile::PrepareCounts() {
  if (countsReady_ || !inWrite_) return;
  countsReady_ = true;
  int64_t dv = 0;
  if (DataVersion(dv)) {
    ForgetCounts();
    return;
  }
  if (!counts_.known || counts_.dataVersion != dv) LoadStoredCounts(dv);
}

void RecordFile::LoadStoredCounts(int64_t dv) {
  ForgetCounts();
  sqlite3_stmt* s = countsGet_.get();
  if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_BLOB &&
      static_cast<size_t>(sqlite3_column_bytes(s, 0)) == 4 * (1 + keys_.size())) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, 0));
    std::memcpy(&counts_.records, p, 4);
    counts_.unique.resize(keys_.size());
    for (size_t k = 0; k < keys_.size(); ++k) std::memcpy(&counts_.unique[k], p + 4 * (k + 1), 4);
    counts_.dataVersion = dv;
    counts_.known = true;
  }
  countsGet_.Reset();
}

// The counts as the open write leaves the file, into the file with it: counted where a
// change went by untracked (too many values at once, or a new key list).
int16_t RecordFile::StoreCounts() {
  int16_t st = counts_.known ? SettlePending() : kOk;
  if (st == kOk && !counts_.known) {
    int64_t dv = 0;
    st = DataVersion(dv);
    if (st == kOk) st = Recount(dv);
  }
  if (st) return st;
  std::string& blob = probe_;
  blob.assign(reinterpret_cast<const char*>(&counts_.records), 4);
  for (uint32_t n : counts_.unique) blob.append(reinterpret_cast<const char*>(&n), 4);
  BindBlob(countsPut_, 1, blob.data(), blob.size());
  const int rc = sqlite3_step(countsPut_.get());
  countsPut_.Reset();
  return rc == SQLITE_DONE ? kOk : StatusOf(rc);
}

void RecordFile::CountRecord(int delta) {
  if (counts_.known) counts_.records += static_cast<uint32_t>(delta);
}

// ---------------------------------------------------------------- stat

int16_t RecordFile::DataVersion(int64_t& out) {
  const int rc = sqlite3_step(dataVersion_.get());
  out = rc == SQLITE_ROW ? sqlite3_column_int64(dataVersion_.get(), 0) : 0;
  dataVersion_.Reset();
  if (rc == SQLITE_ROW) return kOk;
  const int16_t st = StatusOf(rc);
  return st ? st : kIoError;
}

int16_t RecordFile::Recount(int64_t dataVersion) {
  ForgetCounts();
  uint64_t count = 0;
  if (int16_t st = CountPhysical(nullptr, count)) return st;
  counts_.records = static_cast<uint32_t>(count);
  counts_.unique.assign(keys_.size(), 0);
  for (size_t k = 0; k < keys_.size(); ++k) {
    Key& key = *keys_[k];
    if (key.unique && !key.def.nullKey()) {  // every record has its own value
      counts_.unique[k] = counts_.records;
      continue;
    }
    if (key.unique) {
      if (int16_t st = CountKey(static_cast<int>(k), nullptr, count)) return st;
      counts_.unique[k] = static_cast<uint32_t>(count);
      continue;
    }
    // Distinct values: neighbouring entries whose images differ before the position.
    Stmt& all = KeyStmt(key, kAll);
    if (!all.ready()) return kIoError;
    uint32_t distinct = 0;
    probe_.clear();
    int rc;
    while ((rc = sqlite3_step(all.get())) == SQLITE_ROW) {
      const char* img = static_cast<const char*>(sqlite3_column_blob(all.get(), 0));
      const size_t n = static_cast<size_t>(sqlite3_column_bytes(all.get(), 0));
      const size_t value = n >= kPositionSuffix ? n - kPositionSuffix : 0;
      if (distinct == 0 || probe_.size() != value || std::memcmp(probe_.data(), img, value) != 0) {
        ++distinct;
        probe_.assign(img, value);
      }
    }
    all.Reset();
    if (rc != SQLITE_DONE) return StatusOf(rc);
    counts_.unique[k] = distinct;
  }
  counts_.dataVersion = dataVersion;
  counts_.known = true;
  return kOk;
}

// The counts for the state at data version `dv`: the kept ones with their pending
// changes settled while they belong to it, otherwise counted again.
int16_t RecordFile::BringCounts(int64_t dv) {
  if (counts_.known && counts_.dataVersion == dv) return SettlePending();
  // Outside a write, or inside one that changed nothing yet, the file's stored counts
  // are those of the state read.
  if (!inWrite_ || !countsReady_) LoadStoredCounts(dv);
  if (inWrite_) countsReady_ = true;
  return counts_.known ? kOk : Recount(dv);
}

int16_t RecordFile::Stat(uint8_t* out, size_t capacity, size_t& full) {
  Release();
  int64_t dv = 0;
  if (int16_t st = DataVersion(dv)) return st;
  if (!inWrite_ && UndoPresent()) return kRecoverFirst;
  if (int16_t st = RefreshLayout()) return st;
  if (inWrite_) PrepareCounts();
  if (!counts_.known || counts_.dataVersion != dv || !pending_.empty())
    if (int16_t st = inWrite_ ? BringCounts(dv) : RecountSettled()) return st;
  full = WriteStatRecord(layout_, counts_.records, counts_.unique, out, capacity);
  return kOk;
}

// Outside a write, the version, the look for undo rows and the count run in one read
// transaction, so the counts belong to one state of the file and never to one that a
// multi-file commit may still undo.
int16_t RecordFile::RecountSettled() {
  int rc = sqlite3_step(beginRead_.get());
  beginRead_.Reset();
  if (rc != SQLITE_DONE) return StatusOf(rc);
  int64_t dv = 0;
  int16_t st = DataVersion(dv);
  if (st == kOk) st = UndoPresent() ? kRecoverFirst : BringCounts(dv);
  rc = sqlite3_step(commit_.get());
  commit_.Reset();
  if (rc != SQLITE_DONE) {
    sqlite3_step(rollback_.get());
    rollback_.Reset();
    ForgetCounts();
    if (st == kOk) st = StatusOf(rc);
  }
  return st;
}


}  // namespace btrieve
