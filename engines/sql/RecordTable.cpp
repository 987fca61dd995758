#include "engines/sql/RecordTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engines/sql/FieldCodec.h"
#include "engines/sql/KeyWalk.h"
#include "engines/sql/ScanFilter.h"
#include "engines/sql/SqlApi.h"

namespace sqlengine {
namespace {

constexpr int kScanByPosition = 1;
constexpr int kScanByKey = 2;  // the key path's index in the bits above kKeyPathShift
constexpr int kScanFiltered = 4;  // the whole file, records tested in the batch read (ScanFilter)
constexpr int kKeyPathShift = 8;
// A scan reads ahead in batches that grow from the first to the largest, so that a walk
// that ends soon reads little past its end, and a long one makes few calls.
constexpr uint16_t kFirstBatch = 8;
constexpr uint16_t kLargestBatch = 1024;
constexpr size_t kBatchBufferSize = 64 * 1024;
// Internal to a walk's reads, never an engine's status: the file no longer has the walk's
// key, or its keys changed under a read that cannot be made again (KeysMoved).
constexpr int16_t kWalkKeyDropped = -1;
constexpr int16_t kWalkKeysMoved = -2;
// A read made again this many times, the keys changing under it each time, gives up.
constexpr int kMostFollows = 8;

// The block of a one-row scan of the running statement, standing on the record it read,
// and that record in its buffer. SQLite closes the scan before it changes the row found
// (the block and buffer stay, back in the file's pool); the change goes through the block,
// from that record, with no read of its own. Any other use of the block ends it.
struct Standing {
  ScanBlock* scan = nullptr;
  uint32_t pos = 0;
  bool posKnown = false;
  const uint8_t* data = nullptr;
  size_t length = 0;
};

// The records the running change statement read, as it read them, by position. Over more
// than one row SQLite reads every row before it changes the first, and the change reads its
// record again (the engine checks its update against that read): it goes ahead only while
// the record still holds what the statement read, which its values were made from, or what
// the statement itself wrote there since (UPDATE ... FROM changes a row once for each row
// of the FROM clause it joins). The images are one statement's: a raw BEGIN runs many in
// one transaction, and what an earlier one read is neither the next one's account of a
// record nor kept for the whole transaction.
class ReadImages {
 public:
  // The images of statement `statement` (the connection's count of statements begun):
  // those kept for another are dropped.
  ReadImages& For(uint64_t statement) {
    if (statement != statement_) {
      Clear();
      statement_ = statement;
    }
    return *this;
  }
  void Clear() {
    entries_.clear();
    bytes_.clear();
    sorted_ = next_ = last_ = 0;
    // What one large statement took is not kept for every later one.
    if (bytes_.capacity() > kKeptBytes) std::string().swap(bytes_);
  }
  void Add(uint32_t pos, const uint8_t* data, size_t size) {
    // A walk along the file or a key in step with it reads in position order: no sort then.
    if (sorted_ == entries_.size() && (entries_.empty() || entries_.back().pos <= pos)) ++sorted_;
    const size_t offset = Keep(data, size);
    entries_.push_back({offset, offset, pos, static_cast<uint32_t>(size), static_cast<uint32_t>(size)});
  }
  // Whether the statement read the record at `pos`, and `record` is what the record holds by
  // the statement's account: as read each time, or as the statement's last change wrote it.
  bool Holds(uint32_t pos, const std::string& record) {
    const auto [begin, end] = Find(pos);
    if (begin == end) return false;
    for (size_t at = begin; at < end; ++at) {
      const Entry& e = entries_[at];
      if (e.nowSize != record.size() || std::memcmp(bytes_.data() + e.nowOffset, record.data(), e.nowSize) != 0)
        return false;
    }
    return true;
  }
  // Whether the statement read the record at `pos` as the `size` bytes at `data`.
  bool Read(uint32_t pos, const void* data, size_t size) {
    const auto [begin, end] = Find(pos);
    for (size_t at = begin; at < end; ++at) {
      const Entry& e = entries_[at];
      if (e.size == size && (size == 0 || std::memcmp(bytes_.data() + e.offset, data, size) == 0)) return true;
    }
    return false;
  }
  // The statement changed the record at `pos` to `record`.
  void Wrote(uint32_t pos, const std::string& record) {
    const auto [begin, end] = Find(pos);
    if (begin == end) return;
    const size_t offset = Keep(reinterpret_cast<const uint8_t*>(record.data()), record.size());
    for (size_t at = begin; at < end; ++at) {
      entries_[at].nowOffset = offset;
      entries_[at].nowSize = static_cast<uint32_t>(record.size());
    }
  }

 private:
  static constexpr size_t kKeptBytes = size_t{1} << 20;
  struct Entry {
    size_t offset;     // in bytes_, of the record as read
    size_t nowOffset;  // of the record as the statement last had it
    uint32_t pos;
    uint32_t size;
    uint32_t nowSize;
  };
  size_t Keep(const uint8_t* data, size_t size) {
    const size_t offset = bytes_.size();
    bytes_.append(reinterpret_cast<const char*>(data), size);
    return offset;
  }
  bool StartsRange(size_t at, uint32_t pos) const {
    return at < entries_.size() && entries_[at].pos == pos && (at == 0 || entries_[at - 1].pos != pos);
  }
  // The entries of `pos`: [first, end).
  std::pair<size_t, size_t> Find(uint32_t pos) {
    if (sorted_ != entries_.size()) {
      std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.pos < b.pos; });
      sorted_ = entries_.size();
      next_ = last_ = 0;
    }
    // A change looks its record up more than once, and SQLite changes the rows in the
    // order it read them, or in position order: the entries found last, or those after
    // them, are usually the ones.
    size_t at = last_;
    if (!StartsRange(at, pos)) at = next_;
    if (!StartsRange(at, pos))
      at = std::lower_bound(entries_.begin(), entries_.end(), pos,
                            [](const Entry& e, uint32_t p) { return e.pos < p; }) -
           entries_.begin();
    size_t end = at;
    while (end < entries_.size() && entries_[end].pos == pos) ++end;
    last_ = at;
    next_ = end;
    return {at, end};
  }

  std::vector<Entry> entries_;
  std::string bytes_;
  uint64_t statement_ = 0;
  size_t sorted_ = 0;  // entries_ up to here are in position order
  size_t next_ = 0;    // the entry after those found last
  size_t last_ = 0;    // the first of those found last
};

// What the tables of one connection share: its session, and the count of the statements
// it began. SQLite tells a statement's start to its trace (at every run); a virtual table
// learns of no statement's start or end otherwise: xBegin and xCommit bound a transaction,
// which a raw BEGIN makes span many statements, and xSavepoint and xRelease come only
// within such a transaction, around the statements that may change more than one row.
struct Connection {
  Session* session;
  uint64_t statements = 0;
};

struct RecordCursor;

struct RecordVtab {
  sqlite3_vtab base;
  Session* session;
  const Connection* connection;
  TableFile* file;
  std::string record;  // the record an INSERT or UPDATE builds, kept for the next
  Standing standing;
  // Between the begin and the end of a change on the table (and only then) the records
  // the running statement's scans read are kept.
  bool changing = false;
  ReadImages read;
  // The cursor the statement closed last, kept for the next to open: a statement run
  // again and again opens and closes one every run.
  RecordCursor* spare = nullptr;
};

// What a scan sets as it goes: a cursor taken again starts from these defaults.
struct CursorState {
  sqlite3_vtab_cursor base;
  ScanBlock* scan = nullptr;
  const uint8_t* data = nullptr;  // the record read last, in the scan's buffer
  size_t length = 0;
  uint32_t pos = 0;
  bool posKnown = false;
  bool single = false;  // one row at most
  bool eof = true;
  bool byKey = false;  // a walk along a key, not along the file
  bool filtered = false;  // a walk along the file that skips what `filter` fails
  bool keysChecked = false;  // the file's keys were read again since the cursor opened
  // Records read ahead by the engine's batch read, taken one by one from `batchAt`.
  size_t batchAt = 0, batchUsed = 0;
  uint16_t batchLeft = 0;
  uint16_t nextBatch = kFirstBatch;
  bool batchEnded = false;  // the last batch met the end of the file
  // What the batch was read under: the file's count of the session's changes (`changes`
  // points to it) and the session's clock reading before the read. Once the count moved
  // or the session's clock (Session::clock) finds the batch no longer fresh (ScanFresh),
  // what is left of it may be older than a single read would give, and is read again.
  const uint64_t* changes = nullptr;
  uint64_t batchChanges = 0;
  uint32_t batchAsked = 0;
};

// The walk and the filter are set afresh by each Filter that uses them (byKey, filtered),
// so a cursor taken again keeps them, and what they hold.
struct RecordCursor : CursorState {
  KeyWalk walk;
  const KeyPath* path = nullptr;  // the walk's key, among the file's keys of keysVersion
  size_t keysVersion = 0;
  ScanFilter filter;
};

RecordVtab* VtabOf(sqlite3_vtab* v) { return reinterpret_cast<RecordVtab*>(v); }
// The images the running statement keeps.
ReadImages& Images(RecordVtab* vt) { return vt->read.For(vt->connection->statements); }
RecordCursor* CursorOf(sqlite3_vtab_cursor* c) {
  return static_cast<RecordCursor*>(reinterpret_cast<CursorState*>(c));
}

int Failed(sqlite3_vtab* v, int16_t status, const char* what) {
  RecordVtab* vt = VtabOf(v);
  vt->session->Fail(status);
  sqlite3_free(v->zErrMsg);
  v->zErrMsg = sqlite3_mprintf("%s of table %s: status %d", what, vt->file->table().name.c_str(), status);
  return SQLITE_ERROR;
}

FieldShape ShapeOf(const Field& f) { return {f.type, f.length, f.decimals}; }

int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
  const Connection& connection = *static_cast<const Connection*>(aux);
  Session& session = *connection.session;
  if (argc < 4) {
    *err = sqlite3_mprintf("a record table needs its dictionary index");
    return SQLITE_ERROR;
  }
  const size_t index = std::strtoul(argv[3], nullptr, 10);
  if (index >= session.dictionary().tables().size()) {
    *err = sqlite3_mprintf("no dictionary table %s", argv[3]);
    return SQLITE_ERROR;
  }
  TableFile& file = session.file(index);
  std::string declaration = "CREATE TABLE x(";
  const auto& fields = file.table().fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) declaration += ", ";
    declaration += QuotedName(fields[i].name) + " " + DeclaredType(fields[i].type);
  }
  declaration += std::string(", ") + kRecordColumn + " BLOB HIDDEN)";
  if (int rc = sqlite3_declare_vtab(db, declaration.c_str())) {
    *err = sqlite3_mprintf("table %s cannot be declared", file.table().name.c_str());
    return rc;
  }
  auto* vt = new RecordVtab{};
  vt->session = &session;
  vt->connection = &connection;
  vt->file = &file;
  *out = &vt->base;
  return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* v) {
  delete VtabOf(v)->spare;
  delete VtabOf(v);
  return SQLITE_OK;
}

int BestIndex(sqlite3_vtab* v, sqlite3_index_info* info) {
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (c.usable && c.iColumn == -1 && c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
      info->aConstraintUsage[i].argvIndex = 1;
      info->aConstraintUsage[i].omit = 1;
      info->idxNum = kScanByPosition;
      info->estimatedCost = 1;
      info->estimatedRows = 1;
      info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
      return SQLITE_OK;
    }
  }
  TableFile& file = *VtabOf(v)->file;
  // A plan is made over the keys the file has now, which another client may have changed
  // since the table was last read.
  const double rows = file.CheckKeys() == kOk ? file.recordCount() + 1.0 : 1e6;
  const int path = PlanKeyWalk(file.keyPaths(), rows, info);
  if (path >= 0) {
    info->idxNum = kScanByKey | (file.PlanId(static_cast<size_t>(path)) << kKeyPathShift);
    return SQLITE_OK;
  }
  info->idxNum = 0;
  std::string plan;
  if (ScanFilter::Plan(file.table(), info, plan)) {
    info->idxNum = kScanFiltered;
    info->idxStr = sqlite3_mprintf("%s", plan.c_str());
    info->needToFreeIdxStr = 1;
    if (!info->idxStr) return SQLITE_NOMEM;
  }
  info->estimatedRows = static_cast<sqlite3_int64>(rows);
  info->estimatedCost = rows;
  return SQLITE_OK;
}

int Open(sqlite3_vtab* v, sqlite3_vtab_cursor** out) {
  RecordVtab* vt = VtabOf(v);
  vt->standing = {};  // a new statement, or another scan of this one
  RecordCursor* cur = std::exchange(vt->spare, nullptr);
  if (cur) static_cast<CursorState&>(*cur) = CursorState{};
  else cur = new RecordCursor{};
  *out = &cur->base;
  return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* c) {
  RecordCursor* cur = CursorOf(c);
  RecordVtab* vt = VtabOf(c->pVtab);
  vt->file->Release(cur->scan);
  cur->scan = nullptr;
  if (vt->spare) delete cur;
  else vt->spare = cur;
  return SQLITE_OK;
}

// The record the batch holds next, with its position; false when it holds no more.
bool TakeFromBatch(RecordCursor* cur) {
  if (cur->batchLeft == 0) return false;
  btrieve::BatchEntry entry;
  if (cur->batchUsed - cur->batchAt < sizeof entry) return false;
  const char* batch = cur->scan->buffer.data();
  std::memcpy(&entry, batch + cur->batchAt, sizeof entry);
  const size_t at = cur->batchAt + sizeof entry;
  if (entry.length > cur->batchUsed - at) return false;
  cur->data = reinterpret_cast<const uint8_t*>(batch) + at;
  cur->length = entry.length;
  cur->pos = entry.position;
  cur->posKnown = true;
  cur->batchAt = at + entry.length;
  --cur->batchLeft;
  return true;
}

// Sets the walk on its key as the file's keys were read last, under the number they give
// it now; false when they lack it.
bool FollowKey(RecordCursor* cur, const TableFile& file) {
  if (cur->keysVersion == file.keysVersion()) return true;
  const KeyPath* path = file.Current(*cur->path);
  if (!path) return false;
  cur->walk.Follow(*path);
  cur->path = path;
  cur->keysVersion = file.keysVersion();
  return true;
}

// Makes `call(op, from)`, a read of the walk's on the engine. Where the engine tells its key
// layout version, a read it made under another version than the walk's key number was
// taken from may have walked another key under that number (another client dropped or
// made keys): the walk reads the file's keys again, follows its key under its number now
// and makes the read again, from where it stood (the key buffer as it was, and for a read
// that goes on, the record the block stood on). The engine's single reads cannot go on
// from a record: such a read fails instead (kWalkKeysMoved). Returns a status.
template <typename Call>
int16_t WalkRead(sqlite3_vtab_cursor* c, uint16_t op, const uint32_t* from, Call call) {
  RecordCursor* cur = CursorOf(c);
  RecordVtab* vt = VtabOf(c->pVtab);
  RecordEngine& engine = vt->session->engine();
  if (!engine.tellsKeyLayout()) return call(op, from);
  TableFile& file = *vt->file;
  const size_t keyLength = cur->path->length;
  char start[KeyWalk::kKeyBufferSize];
  std::memcpy(start, cur->walk.keyBuffer(), keyLength);
  const uint32_t stood = from ? *from : cur->pos;
  for (int attempt = 0;; ++attempt) {
    const int16_t st = call(op, from);
    int64_t layout;
    if (engine.KeyLayout(&cur->scan->pos, layout) && layout == file.keysLayout()) [[likely]]
      return st;
    if (attempt == kMostFollows || (op == kOpGetNext && !engine.batches())) return kWalkKeysMoved;
    if (int16_t checked = file.CheckKeys()) return checked;
    if (!FollowKey(cur, file)) return kWalkKeyDropped;
    std::memcpy(cur->walk.keyBuffer(), start, keyLength);
    if (op == kOpGetNext) from = &stood;
  }
}

// Reads the next records of a scan with `op` (its first read, or step/get next) in one
// batch, and takes the first; with `from`, step/get next go on from that record (see
// BatchRead.h). Returns a status; end of file is 9 with nothing taken.
int16_t ReadBatch(sqlite3_vtab_cursor* c, uint16_t op, const uint32_t* from = nullptr) {
  RecordCursor* cur = CursorOf(c);
  RecordEngine& engine = VtabOf(c->pVtab)->session->engine();
  std::string& buffer = cur->scan->buffer;
  uint32_t length;
  uint16_t count;
  const bool byKey = cur->byKey;
  cur->batchChanges = *cur->changes;
  Session& session = *VtabOf(c->pVtab)->session;
  session.ReadClock();
  cur->batchAsked = session.clock();
  const btrieve::BatchFilter* filter = cur->filtered && !byKey ? cur->filter.filter() : nullptr;
  auto call = [&](uint16_t batchOp, const uint32_t* batchFrom) {
    length = static_cast<uint32_t>(buffer.size());
    count = 0;
    return engine.Batch(batchOp, &cur->scan->pos, buffer.data(), &length, byKey ? cur->walk.keyBuffer() : nullptr,
                        byKey ? KeyWalk::kKeyBufferSize : 0, byKey ? cur->walk.key() : -1,
                        cur->single ? 1 : cur->nextBatch, &count, batchFrom, filter);
  };
  int16_t st = byKey ? WalkRead(c, op, from, call) : call(op, from);
  if (st < 0) return st;
  // A filtered call may skip its bound of records and return none, its block moved on
  // over them: the next goes on from there.
  while (filter && st == kOk && count == 0) st = call(kOpStepNext, nullptr);
  cur->nextBatch = static_cast<uint16_t>(std::min<int>(cur->nextBatch * 2, kLargestBatch));
  cur->batchAt = 0;
  cur->batchUsed = length;
  cur->batchLeft = count;
  cur->batchEnded = st == kEndOfRows;
  if (count == 0) return st ? st : kEndOfRows;
  return TakeFromBatch(cur) ? kOk : btrieve::kIoError;
}

// Whether what is left of the batch is still what single reads would give now.
bool BatchFresh(const RecordCursor* cur, const Session& session) {
  return *cur->changes == cur->batchChanges && btrieve::ScanFresh(cur->batchAsked, session.clock());
}

// Drops what is left of the batch and reads on with `op` from the record taken last,
// whether the file still holds it or not: the engine's block stands on the batch's last.
int16_t ReadOnFromTaken(sqlite3_vtab_cursor* c, uint16_t op) {
  RecordCursor* cur = CursorOf(c);
  if (cur->batchLeft == 0) return ReadBatch(c, op);  // the block stands on it
  cur->batchLeft = 0;
  cur->nextBatch = kFirstBatch;  // a scan whose batches go stale reads little ahead
  if (cur->byKey) cur->walk.KeyOf(cur->data, cur->length);
  const uint32_t from = cur->pos;
  return ReadBatch(c, op, &from);
}

// Reads with `op` into the scan's buffer. Returns the engine's status.
int16_t ReadRecord(sqlite3_vtab_cursor* c, uint16_t op) {
  RecordCursor* cur = CursorOf(c);
  RecordEngine& engine = VtabOf(c->pVtab)->session->engine();
  const bool byKey = cur->byKey && op != kOpGetDirect;
  int16_t st;
  if (op == kOpGetDirect || !engine.batches()) {
    std::string& record = cur->scan->buffer;
    if (op == kOpGetDirect) std::memcpy(record.data(), &cur->pos, 4);
    uint16_t length;
    auto call = [&](uint16_t readOp, const uint32_t*) {
      length = static_cast<uint16_t>(std::min<size_t>(record.size(), 65535));
      return engine.Call(readOp, &cur->scan->pos, record.data(), &length, byKey ? cur->walk.keyBuffer() : nullptr,
                         byKey ? KeyWalk::kKeyBufferSize : 0, byKey ? cur->walk.key() : -1);
    };
    st = byKey ? WalkRead(c, op, nullptr, call) : call(op, nullptr);
    cur->posKnown = op == kOpGetDirect;
    cur->data = reinterpret_cast<const uint8_t*>(record.data());
    cur->length = length;
  } else if (op == kOpGetNext || op == kOpStepNext) {
    if (!BatchFresh(cur, *VtabOf(c->pVtab)->session)) st = ReadOnFromTaken(c, op);
    else st = TakeFromBatch(cur) ? kOk : cur->batchEnded ? kEndOfRows : ReadBatch(c, op);
  } else {  // the first read of a scan
    cur->batchLeft = 0;
    cur->nextBatch = kFirstBatch;
    st = ReadBatch(c, op);
  }
  RecordVtab* vt = VtabOf(c->pVtab);
  if (vt->standing.scan == cur->scan) vt->standing = {};
  return st;
}

// A walk along a key the file no longer has (kWalkKeyDropped), or one whose keys changed
// under a read it cannot make again (kWalkKeysMoved): the statement fails rather than walk
// another key under its number.
int KeyGone(sqlite3_vtab* v, int16_t why = kWalkKeyDropped) {
  RecordVtab* vt = VtabOf(v);
  vt->session->Fail(kStatementFailed);
  sqlite3_free(v->zErrMsg);
  v->zErrMsg = sqlite3_mprintf(why == kWalkKeyDropped
                                   ? "a key of table %s that the statement walks was dropped: compile it again"
                                   : "the keys of table %s changed while the statement walked one: run it again",
                               vt->file->table().name.c_str());
  return SQLITE_ERROR;
}

// Ends a read with `op` that answered `st`: end of file, a vanished position and the end
// of a walk along a key end the scan.
int Settle(sqlite3_vtab_cursor* c, uint16_t op, int16_t st) {
  RecordCursor* cur = CursorOf(c);
  RecordVtab* vt = VtabOf(c->pVtab);
  const bool byKey = cur->byKey && op != kOpGetDirect;
  if (st == kEndOfRows || (op == kOpGetDirect && st == btrieve::kInvalidRecordAddress) ||
      (op == kOpGetEqual && st == btrieve::kKeyNotFound)) {
    cur->eof = true;
    return SQLITE_OK;
  }
  if (st < 0) return KeyGone(c->pVtab, st);
  if (st) return Failed(c->pVtab, st, "reading");
  cur->eof = byKey && cur->walk.Past(cur->data, cur->length);
  if (cur->single && !cur->eof) vt->standing = {cur->scan, cur->pos, cur->posKnown, cur->data, cur->length};
  return SQLITE_OK;
}

// Reads with `op` and ends the read (Settle). A walk along a key whose file another
// statement found changed since the walk began goes on along the same key under its
// number now.
int Read(sqlite3_vtab_cursor* c, uint16_t op) {
  RecordCursor* cur = CursorOf(c);
  if (cur->byKey && !FollowKey(cur, *VtabOf(c->pVtab)->file)) return KeyGone(c->pVtab);
  return Settle(c, op, ReadRecord(c, op));
}

// Starts the walk along the key of plan id `planId` under the number the file gives that
// key now. Where the engine tells its key layout version, each read checks its own (see
// WalkRead). Elsewhere each scan (from its Open) reads the file's keys again before its
// first walk, but for a walk to the one record of a unique key, which looks at what it
// found instead: only when that is no record, or one that does not hold the value sought
// under the key planned, does it read the keys, and goes again when they changed.
int StartWalk(sqlite3_vtab_cursor* c, TableFile& file, int planId, const char* plan, int argc, sqlite3_value** argv) {
  RecordCursor* cur = CursorOf(c);
  const bool readsCheck = VtabOf(c->pVtab)->session->engine().tellsKeyLayout();
  for (;;) {
    const bool checked = cur->keysChecked || readsCheck;
    const size_t version = file.keysVersion();
    auto changed = [&](int16_t& st) {
      cur->keysChecked = true;
      st = file.CheckKeys();
      return st == kOk && file.keysVersion() != version;
    };
    int16_t st = kOk;
    const KeyPath* planned = file.PlannedPath(planId);
    const KeyPath* path = planned ? file.Current(*planned) : nullptr;
    if (planned && !path) {
      if (!checked && changed(st)) continue;
      return st ? Failed(c->pVtab, st, "reading the keys") : KeyGone(c->pVtab);
    }
    if (!path || !cur->walk.Start(*path, plan, argc, argv)) {
      cur->eof = true;
      return SQLITE_OK;
    }
    cur->byKey = true;
    cur->single = cur->walk.single();
    cur->path = path;
    cur->keysVersion = version;
    if (!checked && !cur->single) {
      if (changed(st)) continue;
      if (st) return Failed(c->pVtab, st, "reading the keys");
    }
    const uint16_t op = cur->walk.firstOp();
    const int16_t read = ReadRecord(c, op);
    if (!checked && cur->single && !(read == kOk && cur->walk.Holds(cur->data, cur->length))) {
      if (changed(st)) continue;
      if (st) return Failed(c->pVtab, st, "reading the keys");
    }
    return Settle(c, op, read);
  }
}

int Filter(sqlite3_vtab_cursor* c, int idxNum, const char* idxStr, int argc, sqlite3_value** argv) {
  RecordCursor* cur = CursorOf(c);
  TableFile& file = *VtabOf(c->pVtab)->file;
  VtabOf(c->pVtab)->session->ReadClock();  // ages the session's other cursors' read-ahead
  if (int16_t st = file.Ready()) return Failed(c->pVtab, st, "opening");
  if (!cur->scan) {
    if (int16_t st = file.Acquire(cur->scan)) return Failed(c->pVtab, st, "opening");
    // Room for a batch, and for any record of the file with its header.
    const size_t size = std::max(kBatchBufferSize, file.bufferSize() + sizeof(btrieve::BatchEntry));
    if (cur->scan->buffer.size() < size) cur->scan->buffer.resize(size);
  }
  cur->single = idxNum == kScanByPosition;
  cur->byKey = false;
  cur->changes = &file.changes();
  cur->filtered = false;
  if (idxNum == kScanFiltered) {
    if (!cur->filter.Start(file.table(), idxStr, argc, argv)) {
      cur->eof = true;
      return SQLITE_OK;
    }
    cur->filtered = cur->filter.active();
  }
  if (idxNum & kScanByKey) return StartWalk(c, file, idxNum >> kKeyPathShift, idxStr, argc, argv);
  if (!cur->single) return Read(c, kOpStepFirst);
  // SQLite leaves the comparison to this lookup (BestIndex omits it): a value that no
  // position equals finds no record.
  int64_t pos = 0;
  if (argc < 1 || !WholeValue(argv[0], pos) || pos < 1 || pos > UINT32_MAX) {
    cur->eof = true;
    return SQLITE_OK;
  }
  cur->pos = static_cast<uint32_t>(pos);
  return Read(c, kOpGetDirect);
}

int Next(sqlite3_vtab_cursor* c) {
  RecordCursor* cur = CursorOf(c);
  if (cur->single) {
    cur->eof = true;
    return SQLITE_OK;
  }
  return Read(c, cur->byKey ? kOpGetNext : kOpStepNext);
}

int Eof(sqlite3_vtab_cursor* c) { return CursorOf(c)->eof; }

int Column(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int i) {
  // An UPDATE leaves columns it does not set untouched in the record (see Update).
  if (sqlite3_vtab_nochange(ctx)) return SQLITE_OK;
  RecordCursor* cur = CursorOf(c);
  const auto& fields = VtabOf(c->pVtab)->file->table().fields;
  if (static_cast<size_t>(i) == fields.size()) {
    sqlite3_result_blob(ctx, cur->data, static_cast<int>(cur->length), SQLITE_TRANSIENT);
    return SQLITE_OK;
  }
  const Field& f = fields[i];
  const size_t available = cur->length > f.offset ? cur->length - f.offset : 0;
  ResultField(ctx, ShapeOf(f), cur->data + f.offset, available);
  return SQLITE_OK;
}

int Rowid(sqlite3_vtab_cursor* c, sqlite3_int64* out) {
  RecordCursor* cur = CursorOf(c);
  if (!cur->posKnown) {
    uint16_t length = 4;
    RecordEngine& engine = VtabOf(c->pVtab)->session->engine();
    if (int16_t st = engine.Call(kOpGetPosition, &cur->scan->pos, &cur->pos, &length))
      return Failed(c->pVtab, st, "positioning");
    cur->posKnown = true;
    Standing& standing = VtabOf(c->pVtab)->standing;
    if (standing.scan == cur->scan) standing.pos = cur->pos, standing.posKnown = true;
  }
  // A change statement takes the rowid of each row it changes.
  RecordVtab* vt = VtabOf(c->pVtab);
  if (vt->changing) Images(vt).Add(cur->pos, cur->data, cur->length);
  *out = cur->pos;
  return SQLITE_OK;
}

// Whether `value`, what a statement gives the record column of a row it writes, leaves the
// record to the fields. The column is there to be read: the value must be none (an insert's
// column left out, an UPDATE's column not set), or, for the change of the record at `pos`
// (0 for an insert: no record is there), that record as the statement read it: UPDATE ...
// FROM computes each changed row whole, this column too.
bool KeepsRecord(RecordVtab* vt, sqlite3_value* value, sqlite3_int64 pos) {
  if (sqlite3_value_nochange(value) || sqlite3_value_type(value) == SQLITE_NULL) return true;
  return pos > 0 && sqlite3_value_type(value) == SQLITE_BLOB &&
         Images(vt).Read(static_cast<uint32_t>(pos), sqlite3_value_blob(value),
                         static_cast<size_t>(sqlite3_value_bytes(value)));
}

// Encodes the field values of a new or changed row into `record`, skipping columns the
// statement leaves unchanged.
int EncodeColumns(sqlite3_vtab* v, sqlite3_value** values, std::string& record) {
  const auto& fields = VtabOf(v)->file->table().fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (sqlite3_value_nochange(values[i])) continue;
    const Field& f = fields[i];
    if (int16_t st = EncodeField(ShapeOf(f), values[i], reinterpret_cast<uint8_t*>(record.data()) + f.offset)) {
      RecordVtab* vt = VtabOf(v);
      vt->session->Fail(st);
      sqlite3_free(v->zErrMsg);
      v->zErrMsg = sqlite3_mprintf("the value for %s.%s does not fit the field", vt->file->table().name.c_str(),
                                   f.name.c_str());
      return SQLITE_ERROR;
    }
  }
  return SQLITE_OK;
}

// Takes the standing block (the change moves it on); true when it stands on the record
// at `pos`.
bool TakeStanding(RecordVtab* vt, sqlite3_int64 pos, Standing& taken) {
  taken = std::exchange(vt->standing, {});
  return taken.scan && taken.posKnown && taken.pos == pos;
}

// Reads the record at `pos` again for its change (into `record`) and checks that it still
// holds what the statement read. Returns a status.
int16_t ReadToChange(RecordVtab* vt, sqlite3_int64 pos, std::string& record) {
  if (int16_t st = vt->file->ReadToChange(static_cast<uint32_t>(pos), record)) return st;
  return Images(vt).Holds(static_cast<uint32_t>(pos), record) ? kOk : btrieve::kConflict;
}

int Update(sqlite3_vtab* v, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
  RecordVtab* vt = VtabOf(v);
  TableFile& file = *vt->file;
  if (int16_t st = file.Ready()) return Failed(v, st, "opening");
  if (argc == 1) {
    const sqlite3_int64 pos = sqlite3_value_int64(argv[0]);
    Standing on;
    if (TakeStanding(vt, pos, on)) {
      if (int16_t st = file.Delete(on.scan->pos)) return Failed(v, st, "deleting");
    } else if (int16_t st = ReadToChange(vt, pos, vt->record); st || (st = file.Delete())) {
      return Failed(v, st, "deleting");
    }
    return SQLITE_OK;
  }
  std::string& record = vt->record;
  sqlite3_value* whole = argv[2 + file.table().fields.size()];
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    vt->standing = {};
    if (sqlite3_value_type(argv[1]) != SQLITE_NULL) return Failed(v, kBadValue, "giving a position to a record");
    if (!KeepsRecord(vt, whole, 0)) return Failed(v, kBadValue, "setting the record column");
    file.Blank(record);
    if (int rc = EncodeColumns(v, argv + 2, record)) return rc;
    uint32_t pos = 0;
    if (int16_t st = file.Insert(record, pos)) return Failed(v, st, "inserting");
    *rowid = pos;
    return SQLITE_OK;
  }
  const sqlite3_int64 pos = sqlite3_value_int64(argv[0]);
  if (sqlite3_value_int64(argv[1]) != pos) return Failed(v, kBadValue, "moving a record");
  Standing on;
  const bool stands = TakeStanding(vt, pos, on);
  if (stands) record.assign(reinterpret_cast<const char*>(on.data), on.length);
  else if (int16_t st = ReadToChange(vt, pos, record)) return Failed(v, st, "updating");
  if (!KeepsRecord(vt, whole, pos)) return Failed(v, kBadValue, "setting the record column");
  if (record.size() < file.blankSize()) record.resize(file.blankSize(), '\0');
  if (int rc = EncodeColumns(v, argv + 2, record)) return rc;
  if (int16_t st = stands ? file.Update(on.scan->pos, record) : file.Update(record)) return Failed(v, st, "updating");
  Images(vt).Wrote(static_cast<uint32_t>(pos), record);
  return SQLITE_OK;
}

int Begin(sqlite3_vtab* v) {
  RecordVtab* vt = VtabOf(v);
  vt->standing = {};
  if (int16_t st = vt->session->EnterChange()) return Failed(v, st, "beginning a change");
  vt->changing = true;
  return SQLITE_OK;
}
int Sync(sqlite3_vtab*) { return SQLITE_OK; }
void EndChange(RecordVtab* vt) {
  vt->changing = false;
  vt->read.Clear();
}
int Commit(sqlite3_vtab* v) {
  EndChange(VtabOf(v));
  if (int16_t st = VtabOf(v)->session->LeaveChange(true)) return Failed(v, st, "committing a change");
  return SQLITE_OK;
}
int Rollback(sqlite3_vtab* v) {
  EndChange(VtabOf(v));
  VtabOf(v)->session->LeaveChange(false);
  return SQLITE_OK;
}

const sqlite3_module kModule = {
    /* iVersion */ 2, Connect, Connect, BestIndex, Disconnect, Disconnect, Open, Close, Filter, Next, Eof,
    Column, Rowid, Update, Begin, Sync, Commit, Rollback,
    /* xFindFunction */ nullptr, /* xRename */ nullptr, /* xSavepoint */ nullptr, /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr, /* xShadowName */ nullptr};

// Counts the connection's statement starts (see Connection).
int CountStatement(unsigned, void* connection, void*, void*) {
  ++static_cast<Connection*>(connection)->statements;
  return 0;
}

void DropConnection(void* connection) { delete static_cast<Connection*>(connection); }

}  // namespace

int RegisterRecordTables(Session& session) {
  // SQLite drops the connection's share with the module, also when the module is refused.
  auto* connection = new Connection{&session};
  if (int rc = sqlite3_create_module_v2(session.db(), kRecordTableModule, &kModule, connection, DropConnection))
    return rc;
  return sqlite3_trace_v2(session.db(), SQLITE_TRACE_STMT, CountStatement, connection);
}

}  // namespace sqlengine
