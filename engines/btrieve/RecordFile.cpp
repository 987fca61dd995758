// A record file's connection: opening and creating, the layout, reads and scans, and
// the writes with what they keep for multi-file commits (touches) and for the next
// insert (the highest position and autoincrement values, known only inside a write:
// nobody else changes the file until it ends). The storage is described at the top of
// RecordFile.h; the rebuild of first-format files is in FormatUpgrade.cpp, the Stat
// counts in StoredCounts.cpp.
#include "engines/btrieve/RecordFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engines/btrieve/RecordSchema.h"

namespace btrieve {
namespace {

constexpr int kBusyTimeoutMs = 300;
// Every connection: commits durable against a process crash without a sync per commit
// (the log is synced at checkpoints); a page cache of at most 8 MB; pages read through
// a memory map rather than copied in by read calls.
constexpr const char* kConnectionPragmas =
    "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192; PRAGMA mmap_size=268435456;";

// Statements per key, prepared on first use; "%" stands for the key's column. The image
// column of a record without an entry is NULL, which no comparison matches.
constexpr const char* kKeySql[kKeyStmtCount] = {
    "SELECT %,pos,data FROM rec WHERE % IS NOT NULL ORDER BY % LIMIT 1",
    "SELECT %,pos,data FROM rec WHERE % IS NOT NULL ORDER BY % DESC LIMIT 1",
    "SELECT %,pos,data FROM rec WHERE %>=?1 ORDER BY % LIMIT 1",
    "SELECT %,pos,data FROM rec WHERE %>?1 ORDER BY % LIMIT 1",
    "SELECT %,pos,data FROM rec WHERE %<=?1 ORDER BY % DESC LIMIT 1",
    "SELECT %,pos,data FROM rec WHERE %<?1 ORDER BY % DESC LIMIT 1",
    "SELECT %,pos,data FROM rec WHERE % IS NOT NULL ORDER BY % LIMIT 1 OFFSET ?1",
    "SELECT %,pos FROM rec WHERE %>=?1 ORDER BY % LIMIT 1",
    "SELECT count(*) FROM rec WHERE % IS NOT NULL",
    "SELECT count(*) FROM rec WHERE %<?1",
    "SELECT % FROM rec WHERE % IS NOT NULL ORDER BY %",
    "SELECT pos,data FROM rec WHERE %>?1 ORDER BY %",
    "SELECT pos,data FROM rec WHERE %<?1 ORDER BY % DESC",
    "SELECT 1 FROM rec WHERE %>=?1 AND %<=?2 AND length(%)=?3 LIMIT ?4",
    "SELECT pos,data FROM rec WHERE %=?1",
    "SELECT pos FROM rec WHERE %=?1",
};

}  // namespace

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

int16_t StatusOf(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return kOk;
    case SQLITE_NOTADB: return kNotARecordFile;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return kFileLocked;
    case SQLITE_READONLY:
    case SQLITE_PERM: return kAccessDenied;
    case SQLITE_FULL: return 18;  // disk full
    case SQLITE_CONSTRAINT: return kDuplicateKey;
    case SQLITE_CANTOPEN: return kFileNotFound;
    default: return kIoError;
  }
}

namespace {

std::string EncodeIds(const std::vector<int64_t>& ids) {
  std::string out;
  for (int64_t id : ids) {
    const int32_t v = static_cast<int32_t>(id);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  return out;
}

void AppendPosition(std::string& image, uint32_t pos) {
  const char be[4] = {static_cast<char>(pos >> 24), static_cast<char>(pos >> 16),
                      static_cast<char>(pos >> 8), static_cast<char>(pos)};
  image.append(be, 4);
}

// An entry of a key (image, plus the position for a key with duplicates) holds the
// value whose image is `value`.
bool SameValue(const void* entry, size_t size, std::string_view value, size_t suffix) {
  return size == value.size() + suffix && std::memcmp(entry, value.data(), value.size()) == 0;
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

int64_t LoadSigned(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  if (n < 8 && (v >> (8 * n - 1)) & 1) v |= ~0ull << (8 * n);  // sign-extend
  return static_cast<int64_t>(v);
}

int64_t LargestSigned(size_t n) { return n >= 8 ? INT64_MAX : (int64_t{1} << (8 * n - 1)) - 1; }

// No value is left above the largest: the published numbering has no status of its own
// for this, and a duplicate key value is what the next value would be.
constexpr int16_t kAutoIncrementExhausted = kDuplicateKey;

void StoreSigned(uint8_t* p, size_t n, int64_t value) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

}  // namespace

bool Stmt::Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  keptData_ = nullptr;
  return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) ==
         SQLITE_OK;
}

void Stmt::BindKept(const void* data, size_t size) {
  if (data == keptData_ && size == keptSize_ && data) return;
  keptData_ = size ? data : nullptr;  // an empty value is bound as a literal, never kept
  keptSize_ = size;
  sqlite3_bind_blob(stmt_, 1, size ? data : "", static_cast<int>(size), SQLITE_STATIC);
}

RecordFile::~RecordFile() {
  Release();
  if (inWrite_) Rollback();
  keys_.clear();
  // Closing with statements still prepared defers the close until the members below
  // finalise them.
  sqlite3_close_v2(db_);
}

// ---------------------------------------------------------------- create and open

int16_t RecordFile::Create(const std::string& path, const FileLayout& layout, bool replace) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (!replace) return kFileExists;
    if (S_ISDIR(st.st_mode)) return kInvalidFileName;
    LockFile probe;
    if (probe.Open(path) && probe.HeldElsewhere(kOpenLockByte, 1, true)) return kIncompatibleMode;
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return kCreateIoError;
  }
  std::vector<int64_t> ids;
  for (size_t k = 0; k < layout.keys.size(); ++k) ids.push_back(static_cast<int64_t>(k));
  const std::string tids = EncodeIds(ids);
  std::string sql =
      "PRAGMA journal_mode=WAL;"
      "BEGIN;"
      "CREATE TABLE mrv_file(id INTEGER PRIMARY KEY CHECK(id=1), magic TEXT NOT NULL,"
      " layout BLOB NOT NULL, tids BLOB NOT NULL, owner BLOB,"
      " owner_mode INTEGER NOT NULL DEFAULT 0, counts BLOB);"
      "CREATE TABLE mrv_undo(txid INTEGER NOT NULL, seq INTEGER NOT NULL, coord TEXT NOT NULL,"
      " pos INTEGER NOT NULL, data BLOB, PRIMARY KEY(txid, seq)) WITHOUT ROWID;";
  sql += RecordTableSql("rec", ids);
  sql += ';';
  for (size_t k = 0; k < layout.keys.size(); ++k) {
    sql += IndexSql(ids[k], !MakeKeyDef(layout.keys[k], layout).duplicates());
    sql += ';';
  }
  sql += "PRAGMA user_version=1;";
  rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_stmt* ins = nullptr;
    const std::string bytes = EncodeLayout(layout);
    rc = sqlite3_prepare_v2(db,
                            "INSERT INTO mrv_file(id,magic,layout,tids,counts) VALUES(1,?1,?2,?3,?4)",
                            -1, &ins, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(ins, 1, kMagic, -1, SQLITE_STATIC);
      sqlite3_bind_blob(ins, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
      sqlite3_bind_blob(ins, 3, tids.data(), static_cast<int>(tids.size()), SQLITE_STATIC);
      sqlite3_bind_zeroblob(ins, 4, static_cast<int>(4 * (1 + layout.keys.size())));  // empty: all zero
      rc = sqlite3_step(ins) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    sqlite3_finalize(ins);
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
  if (rc != SQLITE_OK) {
    ::unlink(path.c_str());
    return kCreateIoError;
  }
  return kOk;
}

int16_t RecordFile::Open(const std::string& path, std::unique_ptr<RecordFile>& out) {
  out.reset();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return kFileNotFound;
  if (!S_ISREG(st.st_mode)) return kInvalidFileName;
  std::unique_ptr<RecordFile> f(new RecordFile);
  f->path_ = path;
  f->readOnly_ = ::access(path.c_str(), W_OK) != 0;
  const int flags = f->readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (sqlite3_open_v2(path.c_str(), &f->db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    return kIoError;
  sqlite3_busy_timeout(f->db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(f->db_, 0);
  if (int16_t st2 = f->Exec(kConnectionPragmas)) return st2;
  if (int16_t st2 = f->Load()) return st2;
  if (!f->locks_.Open(path)) return kIoError;
  out = std::move(f);
  return kOk;
}

int16_t RecordFile::Exec(const std::string& sql) {
  CloseBlob();  // a schema change waits for no statement
  return StatusOf(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr));
}

int16_t RecordFile::Load() {
  struct Entry {
    Stmt* stmt;
    const char* sql;
  } const entries[] = {
      {&begin_, "BEGIN IMMEDIATE"},
      {&beginRead_, "BEGIN"},
      {&commit_, "COMMIT"},
      {&rollback_, "ROLLBACK"},
      {&version_, "PRAGMA user_version"},
      {&dataVersion_, "PRAGMA data_version"},
      {&recDelete_, "DELETE FROM rec WHERE pos=?1"},
      {&recMaxPos_, "SELECT max(pos) FROM rec"},
      {&countsGet_, "SELECT counts FROM mrv_file WHERE id=1"},
      {&countsPut_, "UPDATE mrv_file SET counts=?1 WHERE id=1"},
      {&recGet_, "SELECT pos,data FROM rec WHERE pos=?1"},
      {&recFirst_, "SELECT pos,data FROM rec ORDER BY pos LIMIT 1"},
      {&recLast_, "SELECT pos,data FROM rec ORDER BY pos DESC LIMIT 1"},
      {&recNext_, "SELECT pos,data FROM rec WHERE pos>?1 ORDER BY pos LIMIT 1"},
      {&recPrev_, "SELECT pos,data FROM rec WHERE pos<?1 ORDER BY pos DESC LIMIT 1"},
      {&recScanNext_, "SELECT pos,data FROM rec WHERE pos>?1 ORDER BY pos"},
      {&recScanPrev_, "SELECT pos,data FROM rec WHERE pos<?1 ORDER BY pos DESC"},
      {&recScanNextKept_, "SELECT pos,data FROM rec WHERE pos>?1 AND mrv_keep(pos,data) ORDER BY pos"},
      {&recScanPrevKept_, "SELECT pos,data FROM rec WHERE pos<?1 AND mrv_keep(pos,data) ORDER BY pos DESC"},
      {&recNth_, "SELECT pos,data FROM rec ORDER BY pos LIMIT 1 OFFSET ?1"},
      {&recCount_, "SELECT count(*) FROM rec"},
      {&recCountBelow_, "SELECT count(*) FROM rec WHERE pos<?1"},
  };
  // The first statement that touches the schema tells a foreign or damaged file apart.
  sqlite3_stmt* probe = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT magic FROM mrv_file WHERE id=1", -1, &probe, nullptr);
  if (rc != SQLITE_OK) {
    const int code = sqlite3_errcode(db_);
    sqlite3_finalize(probe);
    return code == SQLITE_ERROR ? kNotARecordFile : StatusOf(code);
  }
  rc = sqlite3_step(probe);
  const char* magic = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(probe, 0)) : nullptr;
  const bool current = magic && std::strcmp(magic, kMagic) == 0;
  const bool format1 = magic && std::strcmp(magic, kMagicFormat1) == 0;
  sqlite3_finalize(probe);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StatusOf(rc);
  if (!current && !format1) return kNotARecordFile;
  if (format1)
    if (int16_t st = UpgradeFormat1()) return st;
  // The filtered walks' test: a function of this connection alone, never of the file.
  if (sqlite3_create_function_v2(db_, "mrv_keep", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, &Keep, nullptr, nullptr,
                                 nullptr) != SQLITE_OK)
    return kIoError;
  for (const Entry& e : entries) {
    if (e.stmt->Prepare(db_, e.sql)) continue;
    // The schema could not be read for a writer's lock: busy, not foreign.
    const int16_t st = StatusOf(sqlite3_errcode(db_));
    return st == kFileLocked ? st : kNotARecordFile;
  }
  undoProbe_.Prepare(db_, "SELECT 1 FROM mrv_undo LIMIT 1");  // absent: no multi-file commits
  if (int16_t st = LoadKeys()) return st;
  if (format1) StoreFirstCounts();
  return kOk;
}


int16_t RecordFile::LoadKeys() {
  CloseBlob();
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT layout,tids,owner,owner_mode FROM mrv_file WHERE id=1", -1, &s,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return kNotARecordFile;
  }
  int16_t status = kNotARecordFile;
  if (sqlite3_step(s) == SQLITE_ROW) {
    const std::string layout(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                             static_cast<size_t>(sqlite3_column_bytes(s, 0)));
    const auto* tids = static_cast<const uint8_t*>(sqlite3_column_blob(s, 1));
    const size_t tidBytes = static_cast<size_t>(sqlite3_column_bytes(s, 1));
    hasOwner_ = sqlite3_column_type(s, 2) != SQLITE_NULL;
    owner_.assign(hasOwner_ ? static_cast<const char*>(sqlite3_column_blob(s, 2)) : "",
                  hasOwner_ ? static_cast<size_t>(sqlite3_column_bytes(s, 2)) : 0);
    ownerMode_ = sqlite3_column_int(s, 3);
    if (DecodeLayout(layout, layout_) && tidBytes == layout_.keys.size() * 4) {
      columnIds_.clear();
      for (size_t k = 0; k < layout_.keys.size(); ++k) {
        int32_t id;
        std::memcpy(&id, tids + 4 * k, 4);
        columnIds_.push_back(id);
      }
      status = kOk;
    }
  }
  sqlite3_finalize(s);
  if (status) return status;
  keys_.clear();
  for (size_t k = 0; k < layout_.keys.size(); ++k) {
    auto key = std::make_unique<Key>();
    key->def = MakeKeyDef(layout_.keys[k], layout_);
    key->FindSpan();
    key->column = ColumnName(columnIds_[k]);
    key->unique = !key->def.duplicates();
    key->modifiable = key->def.segments[0].flags & kKeyModifiable;
    const SegmentSpec& first = key->def.segments[0];
    if ((first.flags & kKeyExtendedType) && first.extType == kAutoIncrement) key->autoSegment = 0;
    keys_.push_back(std::move(key));
  }
  ++view_;  // images and statements of another key list
  newImages_.resize(keys_.size());
  oldKeyImages_.resize(keys_.size());
  hasNew_.resize(keys_.size());
  hasOld_.resize(keys_.size());
  changed_.resize(keys_.size());
  if (int16_t st = PrepareRowStatements()) return st;
  // Counts kept for another key list are no use, neither now nor after an abort.
  ForgetCounts();
  committed_.known = false;
  counts_.unique.reserve(keys_.size());  // so keeping and restoring the counts never allocates
  committed_.unique.reserve(keys_.size());
  // Remember which layout this is, so a change by another connection is noticed.
  if (sqlite3_step(version_.get()) == SQLITE_ROW) layoutVersion_ = sqlite3_column_int64(version_.get(), 0);
  version_.Reset();
  return kOk;
}

int16_t RecordFile::RefreshLayout() {
  Release();
  int rc = sqlite3_step(version_.get());
  const int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(version_.get(), 0) : layoutVersion_;
  version_.Reset();
  if (rc != SQLITE_ROW) return StatusOf(rc);
  return v == layoutVersion_ ? kOk : LoadKeys();
}

bool RecordFile::LayoutMoved() {
  const int rc = sqlite3_step(version_.get());
  const bool moved = rc == SQLITE_ROW && sqlite3_column_int64(version_.get(), 0) != layoutVersion_;
  version_.Reset();
  return moved;
}

bool RecordFile::PagerVersion(unsigned& version) {
  // No name: the main database, without a search of the connection's database names.
  return sqlite3_file_control(db_, nullptr, SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
}

bool RecordFile::UndoPresent() {
  unsigned version = 0;
  return UndoPresentAt(PagerVersion(version) ? &version : nullptr);
}

bool RecordFile::UndoPresentAt(const unsigned* known) {
  if (!undoProbe_.ready()) return false;
  if (!known) return true;  // the version could not be read: the caller settles, which reports it
  const unsigned version = *known;
  if (version == undoCheckedVersion_ && !undoSeen_) return false;
  // Stepped beside the read's own statement, so within the snapshot the read sees. A
  // probe that fails counts as rows found: the caller settles, which reports the fault.
  const int rc = sqlite3_step(undoProbe_.get());
  undoProbe_.Reset();
  undoCheckedVersion_ = version;
  undoSeen_ = rc != SQLITE_DONE;
  return undoSeen_;
}

Stmt& RecordFile::KeyStmt(Key& key, int which) {
  Stmt& s = key.stmts[which];
  if (!s.ready()) {
    std::string sql;
    for (const char* c = kKeySql[which]; *c; ++c) {
      if (*c == '%') sql += key.column;
      else sql += *c;
    }
    s.Prepare(db_, sql);
  }
  return s;
}

int16_t RecordFile::CheckOwner(const std::string& given, bool& readOnly) const {
  readOnly = false;
  if (!hasOwner_ || given == owner_) return kOk;
  // Modes 1 and 3 leave read access to those who do not know the owner name.
  if (given.empty() && (ownerMode_ == 1 || ownerMode_ == 3)) {
    readOnly = true;
    return kOk;
  }
  return kInvalidOwner;
}

// ---------------------------------------------------------------- key images

bool RecordFile::RecordImage(int key, const uint8_t* record, size_t size, uint32_t pos,
                             std::string& out) {
  const Key& k = *keys_[key];
  if (IsNullKey(k.def, record, size) || !RecordKeyImage(k.def, record, size, out)) return false;
  if (!k.unique) AppendPosition(out, pos);
  return true;
}

size_t RecordFile::SuffixLength(int key) const { return keys_[key]->unique ? 0 : kPositionSuffix; }

bool RecordFile::BufferImage(int key, const uint8_t* keyBuffer, size_t available, std::string& out) {
  return BufferKeyImage(keys_[key]->def, keyBuffer, available, out);
}

bool RecordFile::EntryImage(int key, const uint8_t* keyBuffer, size_t available, uint32_t pos, std::string& out) {
  if (!BufferImage(key, keyBuffer, available, out)) return false;
  if (!keys_[key]->unique) AppendPosition(out, pos);
  return true;
}

size_t RecordFile::KeyLength(int key) const { return keys_[key]->def.keyLength(); }

size_t RecordFile::ExtractKey(int key, const uint8_t* record, size_t size, uint8_t* out,
                              size_t cap) const {
  const Key& k = *keys_[key];
  if (k.spanLength == 0) return ExtractKeyValue(k.def, record, size, out, cap);
  // Every read hands the key out: one run of bytes is one copy, as the segments' would be.
  if (size < k.spanFrom + k.spanLength) return 0;
  const size_t n = std::min(k.spanLength, cap);
  if (n) std::memcpy(out, record + k.spanFrom, n);
  return n;
}

// ---------------------------------------------------------------- reads

void RecordFile::Release() {
  if (active_) active_->Reset();
  active_ = nullptr;
  scan_.owner = nullptr;
}

bool RecordFile::StillAt(const ReadState& state) {
  if (!state.known || state.view != view_) return false;
  if (inWrite_) return true;  // begun since the read (the begin moves view_): nobody else wrote
  if (watch_.Unchanged(state.before)) return true;
  // A new read transaction looks at the file as it stands; the pager's data version moves
  // when it finds that another connection committed since the last one.
  Release();
  const int rc = sqlite3_step(dataVersion_.get());
  dataVersion_.Reset();
  unsigned version = 0;
  return rc == SQLITE_ROW && PagerVersion(version) && version == state.version;
}

void RecordFile::Keep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const RecordFile& file = *static_cast<RecordFile*>(sqlite3_user_data(ctx));
  if (const WalkSink* sink = file.sink_) {
    // Taken records stay out of the statement's rows: the one `take` stops at comes out.
    const bool goOn = sink->take(sink->context, static_cast<uint32_t>(sqlite3_value_int64(argv[0])),
                                 static_cast<const uint8_t*>(sqlite3_value_blob(argv[1])),
                                 static_cast<uint32_t>(sqlite3_value_bytes(argv[1])));
    sqlite3_result_int(ctx, !goOn);
    return;
  }
  WalkFilter* w = file.filter_;
  bool keep = true;
  if (!w) {
    // Stepped by no walk: nothing to test.
  } else if (w->skipped >= w->most) {
    w->untested = true;
  } else {
    const void* data = sqlite3_value_blob(argv[1]);
    keep = w->accept(w->context, static_cast<const uint8_t*>(data), static_cast<uint32_t>(sqlite3_value_bytes(argv[1])));
    if (!keep) {
      ++w->skipped;
      w->skippedLast = true;
      w->lastSkipped = static_cast<uint32_t>(sqlite3_value_int64(argv[0]));
    }
  }
  sqlite3_result_int(ctx, keep);
}

// Inlined into both walks, so that the one without a filter pays nothing for it.
[[gnu::always_inline]] inline int16_t RecordFile::WalkWith(const void* owner, int key, Seek how,
                                                           const std::string& from, uint32_t fromPos, Hit& hit,
                                                           WalkFilter* filter) {
  const bool physical = key < 0;
  const bool filtered = filter != nullptr;  // a physical walk's
  Stmt* s;
  if (Continues(owner, key, how, fromPos, filtered)) {
    s = active_;
  } else {
    Release();
    if (physical) {
      s = how == Seek::kGreater ? (filtered ? &recScanNextKept_ : &recScanNext_)
                                : (filtered ? &recScanPrevKept_ : &recScanPrev_);
      sqlite3_bind_int64(s->get(), 1, fromPos);
    } else {
      s = &KeyStmt(*keys_[key], how == Seek::kGreater ? kScanGt : kScanLt);
      if (!s->ready()) return kIoError;
      BindBlob(*s, 1, from.data(), from.size());
    }
    scan_.began = ScanClockNow();
  }
  if (filtered) filter_ = filter;
  const int16_t st = Step(*s, hit, 0, 1, nullptr);
  if (filtered) filter_ = nullptr;
  if (st != kOk) return st;  // Step released the statement
  scan_.owner = owner;
  scan_.key = key;
  scan_.how = how;
  scan_.filtered = filtered;
  scan_.changes = changes_;
  scan_.lastPos = hit.pos;
  return kOk;
}

int16_t RecordFile::Walk(const void* owner, int key, Seek how, const std::string& from, uint32_t fromPos,
                         Hit& hit) {
  return WalkWith(owner, key, how, from, fromPos, hit, nullptr);
}

int16_t RecordFile::WalkOn(Hit& hit) {
  const int16_t st = Step(*active_, hit, 0, 1, nullptr);
  if (st == kOk) scan_.lastPos = hit.pos;  // the rest of the scan stays as it was
  return st;
}

int16_t RecordFile::WalkInto(Seek how, uint32_t fromPos, const WalkSink& sink) {
  Release();
  // The filtered walk's statement, its function taking each record instead of testing it.
  Stmt& s = how == Seek::kGreater ? recScanNextKept_ : recScanPrevKept_;
  sqlite3_bind_int64(s.get(), 1, fromPos);
  sink_ = &sink;
  Hit stoppedOn;
  const int16_t st = Step(s, stoppedOn, 0, 1, nullptr);
  sink_ = nullptr;
  Release();
  return st;
}

int16_t RecordFile::WalkKept(const void* owner, Seek how, uint32_t fromPos, Hit& hit, WalkFilter& filter) {
  static const std::string none;
  return WalkWith(owner, -1, how, none, fromPos, hit, &filter);
}

int16_t RecordFile::Step(Stmt& s, Hit& hit, int posCol, int dataCol, std::string* image) {
  // A scan that runs on stays in the snapshot it began in: only a new one can meet
  // what another connection committed.
  const bool fresh = active_ != &s;
  active_ = &s;
  // Taken before the step begins the snapshot, so that the snapshot holds at least every
  // commit this header shows (see StillAt).
  if (fresh && !inWrite_) snapshotMark_ = watch_.Now();
  const int rc = sqlite3_step(s.get());
  const bool stepped = rc == SQLITE_ROW || rc == SQLITE_DONE;
  if (fresh && !inWrite_) {
    snapshotKnown_ = stepped && PagerVersion(snapshotVersion_);
    if (stepped && !watch_.attached()) watch_.Attach(db_);
    if (stepped && UndoPresentAt(snapshotKnown_ ? &snapshotVersion_ : nullptr)) {
      Release();
      return kRecoverFirst;
    }
  }
  // Outside a write the key images this read searched with may belong to a layout that
  // another connection has replaced since (a write reloads it when it begins). SQLite
  // prepares a statement again only at its first step, so a scan running on asks once.
  const bool schemaMoved = (fresh && s.Reprepared()) || !stepped;
  if (schemaMoved && !inWrite_ && LayoutMoved()) {
    Release();
    return kLayoutChanged;
  }
  if (rc == SQLITE_DONE) {
    Release();
    return kEndOfFile;
  }
  if (rc != SQLITE_ROW) {
    Release();
    return StatusOf(rc);
  }
  sqlite3_stmt* st = s.get();
  hit.pos = static_cast<uint32_t>(sqlite3_column_int64(st, posCol));
  // A blob column's bytes and length through one look-up of its value rather than two.
  // The value is one SQLite leaves unprotected by the connection's mutex: this
  // connection has none (opened without), and the engine's own mutex serialises all use.
  sqlite3_value* data = sqlite3_column_value(st, dataCol);
  hit.data = static_cast<const uint8_t*>(sqlite3_value_blob(data));
  hit.size = static_cast<size_t>(sqlite3_value_bytes(data));
  if (image) {
    sqlite3_value* entry = sqlite3_column_value(st, 0);
    image->assign(static_cast<const char*>(sqlite3_value_blob(entry)), static_cast<size_t>(sqlite3_value_bytes(entry)));
  }
  return kOk;
}

int16_t RecordFile::SeekKey(int key, Seek how, const std::string* bound, std::string& image,
                            Hit& hit) {
  Release();
  static constexpr int kBySeek[] = {kFirst, kLast, kGe, kGt, kLe, kLt};
  Stmt& s = KeyStmt(*keys_[key], kBySeek[static_cast<int>(how)]);
  if (!s.ready()) return kIoError;
  if (bound) BindBlob(s, 1, bound->data(), bound->size());
  return Step(s, hit, 1, 2, &image);
}

int16_t RecordFile::SeekUnique(int key, const std::string& image, Hit& hit) {
  Release();
  Key& k = *keys_[key];
  // The statement reads the value from the key's own copy, bound once (BindKept): a
  // lookup by another value of the key (of the same length, as every value of a key is)
  // only copies the value there.
  k.equalValue.assign(image);
  int16_t st;
  if (blob_ && ReadThroughBlob(k, hit, st)) return st;
  Stmt& s = KeyStmt(k, kEqual);
  if (!s.ready()) return kIoError;
  s.BindKept(k.equalValue.data(), k.equalValue.size());
  return Step(s, hit, 0, 1, nullptr);
}

int16_t RecordFile::NthByKey(int key, uint64_t n, std::string& image, Hit& hit) {
  Release();
  Stmt& s = KeyStmt(*keys_[key], kNth);
  if (!s.ready()) return kIoError;
  sqlite3_bind_int64(s.get(), 1, static_cast<int64_t>(n));
  return Step(s, hit, 1, 2, &image);
}

int16_t RecordFile::SeekPhysical(Seek how, uint32_t from, Hit& hit) {
  Release();
  Stmt* s = nullptr;
  switch (how) {
    case Seek::kFirst: s = &recFirst_; break;
    case Seek::kLast: s = &recLast_; break;
    case Seek::kGreater: s = &recNext_; break;
    case Seek::kLess: s = &recPrev_; break;
    default: return kInvalidOperation;
  }
  if (how == Seek::kGreater || how == Seek::kLess) sqlite3_bind_int64(s->get(), 1, from);
  return Step(*s, hit, 0, 1, nullptr);
}

int16_t RecordFile::ReadAt(uint32_t pos, Hit& hit) {
  Release();
  sqlite3_bind_int64(recGet_.get(), 1, pos);
  const int16_t st = Step(recGet_, hit, 0, 1, nullptr);
  return st == kEndOfFile ? kInvalidRecordAddress : st;
}

int16_t RecordFile::NthPhysical(uint64_t n, Hit& hit) {
  Release();
  sqlite3_bind_int64(recNth_.get(), 1, static_cast<int64_t>(n));
  return Step(recNth_, hit, 0, 1, nullptr);
}

namespace {
int16_t CountOf(Stmt& s, uint64_t& count) {
  const int rc = sqlite3_step(s.get());
  count = rc == SQLITE_ROW ? static_cast<uint64_t>(sqlite3_column_int64(s.get(), 0)) : 0;
  s.Reset();
  return rc == SQLITE_ROW ? kOk : StatusOf(rc);
}
}  // namespace

int16_t RecordFile::CountKey(int key, const std::string* below, uint64_t& count) {
  Release();
  Stmt& s = KeyStmt(*keys_[key], below ? kCountBelow : kCount);
  if (!s.ready()) return kIoError;
  if (below) BindBlob(s, 1, below->data(), below->size());
  return CountOf(s, count);
}

int16_t RecordFile::CountPhysical(const uint32_t* below, uint64_t& count) {
  Release();
  Stmt& s = below ? recCountBelow_ : recCount_;
  if (below) sqlite3_bind_int64(s.get(), 1, *below);
  return CountOf(s, count);
}

// ---------------------------------------------------------------- writes

bool RecordFile::HasUndo() {
  if (!undoProbe_.ready()) return false;
  Release();
  const bool found = sqlite3_step(undoProbe_.get()) == SQLITE_ROW;
  undoProbe_.Reset();
  return found;
}

int16_t RecordFile::BeginWrite() {
  Release();
  if (inWrite_) return kOk;
  if (readOnly_) return kAccessDenied;
  const int rc = sqlite3_step(begin_.get());
  begin_.Reset();
  if (rc != SQLITE_DONE) return StatusOf(rc);
  inWrite_ = true;
  ++view_;
  overwrites_ = 0;
  layoutChanged_ = false;
  ForgetAutoValues();  // other writers may have changed the file since the last write
  ClearTouches();
  committed_ = counts_;
  countsReady_ = false;
  pendingMark_ = pending_.size();
  pendingImagesMark_ = pendingImages_.size();
  pendingEpochMark_ = pendingEpoch_;
  if (int16_t st = RefreshLayout()) {
    Rollback();
    return st;
  }
  return kOk;
}

int16_t RecordFile::Commit() {
  Release();
  CloseBlob();
  if (!inWrite_) return kOk;
  if (countsReady_) {
    if (int16_t st = StoreCounts()) {
      Rollback();
      return st;
    }
  }
  const int rc = sqlite3_step(commit_.get());
  commit_.Reset();
  if (rc != SQLITE_DONE) {
    Rollback();
    return StatusOf(rc);
  }
  inWrite_ = false;
  layoutChanged_ = false;
  ++view_;
  ClearTouches();
  return kOk;
}

bool RecordFile::WriteUndone() const { return inWrite_ && sqlite3_get_autocommit(db_) != 0; }

void RecordFile::Rollback() {
  Release();
  CloseBlob();
  if (!inWrite_) return;
  sqlite3_step(rollback_.get());
  rollback_.Reset();
  inWrite_ = false;
  ClearTouches();
  ForgetAutoValues();
  ++changes_;
  ++view_;
  counts_ = committed_;
  // The changes pending from before the write still apply; unless they were settled or
  // given up meanwhile, which leaves the counts as they stood at its start unknown.
  if (counts_.known && pendingEpoch_ == pendingEpochMark_) {
    pending_.resize(pendingMark_);
    pendingImages_.resize(pendingImagesMark_);
  } else {
    ForgetCounts();
  }
  // A layout changed inside the undone transaction is read back as it was.
  if (layoutChanged_) LoadKeys();
  layoutChanged_ = false;
}

void RecordFile::NoteChange(uint32_t pos, const std::string* before) {
  ++changes_;
  ++view_;
  if (!track_) return;
  Touch t;
  t.pos = pos;
  if (before) {
    t.hadRecord = true;
    t.offset = oldImages_.size();
    t.size = before->size();
    oldImages_ += *before;
  }
  touches_.push_back(t);
}

void RecordFile::ClearTouches() {
  touches_.clear();
  oldImages_.clear();
}

void RecordFile::FirstTouches(std::vector<Touch>& out) const {
  out = touches_;
  // Stable, so that of several touches of one position the first stays in front.
  std::stable_sort(out.begin(), out.end(), [](const Touch& a, const Touch& b) { return a.pos < b.pos; });
  out.erase(std::unique(out.begin(), out.end(), [](const Touch& a, const Touch& b) { return a.pos == b.pos; }),
            out.end());
}

int16_t RecordFile::StoredLength(size_t length, size_t& stored) const {
  if (length < layout_.recordLength) return kDataBufferTooShort;
  stored = layout_.variableLength() ? length : layout_.recordLength;
  return kOk;
}

int16_t RecordFile::AssignAutoIncrement(uint8_t* data) {
  for (size_t k = 0; k < keys_.size(); ++k) {
    Key& key = *keys_[k];
    if (key.autoSegment < 0) continue;
    const SegmentSpec& seg = key.def.segments[static_cast<size_t>(key.autoSegment)];
    uint8_t* field = data + seg.position - 1;
    if (!AllZero(field, seg.length)) continue;
    if (!key.highestKnown) {
      Hit hit;
      const bool descending = seg.flags & kKeyDescending;
      int16_t st = SeekKey(static_cast<int>(k), descending ? Seek::kFirst : Seek::kLast, nullptr, probe_, hit);
      int64_t found = 0;
      if (st == kOk && hit.size >= size_t{seg.position} - 1 + seg.length)
        found = LoadSigned(hit.data + seg.position - 1, seg.length);
      Release();
      if (st != kOk && st != kEndOfFile) return st;
      key.highest = found;
      key.highestKnown = inWrite_;
    }
    const int64_t highest = key.highest;
    // Past the type's largest value there is no next one: wrapping round to the
    // smallest would put the record first in key order and make every later insert a
    // duplicate, so the insert is refused and nothing changes.
    if (highest >= LargestSigned(seg.length)) return kAutoIncrementExhausted;
    StoreSigned(field, seg.length, std::max<int64_t>(highest, 0) + 1);
  }
  return kOk;
}

void RecordFile::NoteAutoValue(int key, const uint8_t* data, size_t size, bool added) {
  Key& k = *keys_[static_cast<size_t>(key)];
  if (k.autoSegment < 0 || !k.highestKnown) return;
  const SegmentSpec& seg = k.def.segments[static_cast<size_t>(k.autoSegment)];
  if (size < size_t{seg.position} - 1 + seg.length) {
    k.highestKnown = false;
    return;
  }
  const int64_t value = LoadSigned(data + seg.position - 1, seg.length);
  if (added) k.highest = std::max(k.highest, value);
  else if (value >= k.highest) k.highestKnown = false;
}

void RecordFile::ForgetAutoValues() {
  for (auto& k : keys_) k->highestKnown = false;
  highestPosKnown_ = false;
}

int16_t RecordFile::CheckUnique(int key, const std::string& image, uint32_t self) {
  Key& k = *keys_[key];
  if (!k.unique) return kOk;
  Stmt& s = KeyStmt(k, kProbe);
  BindBlob(s, 1, image.data(), image.size());
  int16_t st = kOk;
  const int rc = sqlite3_step(s.get());
  if (rc == SQLITE_ROW) {
    if (SameValue(sqlite3_column_blob(s.get(), 0), static_cast<size_t>(sqlite3_column_bytes(s.get(), 0)), image, 0) &&
        static_cast<uint32_t>(sqlite3_column_int64(s.get(), 1)) != self)
      st = kDuplicateKey;
  } else if (rc != SQLITE_DONE) {
    st = StatusOf(rc);
  }
  s.Reset();
  return st;
}


// ---------------------------------------------------------------- rows

int16_t RecordFile::PrepareRowStatements() {
  updates_.clear();
  std::string columns = "pos,data", values = "?1,?2";
  for (size_t k = 0; k < keys_.size(); ++k) {
    columns += ',';
    columns += keys_[k]->column;
    values += ",?";
    values += std::to_string(k + 3);
  }
  std::string sql = "INSERT INTO rec(";
  sql += columns;
  sql += ") VALUES(";
  sql += values;
  sql += ')';
  if (recInsert_.Prepare(db_, sql)) return kOk;
  const int16_t st = StatusOf(sqlite3_errcode(db_));
  return st == kFileLocked ? st : kNotARecordFile;
}

bool RecordFile::StandBlobOn(uint32_t pos) {
  if (blob_ && blobStands_ && blobPos_ == pos) return true;
  const int rc = blob_ ? sqlite3_blob_reopen(blob_, pos) : sqlite3_blob_open(db_, "main", "rec", "data", pos, 1, &blob_);
  // A handle that cannot stand on the row is given up (a failed reopen leaves it aborted).
  if (rc != SQLITE_OK) {
    CloseBlob();
    return false;
  }
  blobStands_ = true;
  blobPos_ = pos;
  return true;
}

int16_t RecordFile::OverwriteRecord(uint32_t pos, const uint8_t* data, size_t size, bool& done) {
  done = false;
  if (!inWrite_ || (!blob_ && ++overwrites_ < 2) || !StandBlobOn(pos)) return kOk;
  // The size the row holds, not the one the caller's view says: a shorter write would
  // leave old bytes behind.
  if (static_cast<size_t>(sqlite3_blob_bytes(blob_)) != size) return kOk;
  const int rc = sqlite3_blob_write(blob_, data, static_cast<int>(size), 0);
  done = rc == SQLITE_OK;
  if (done) return kOk;
  CloseBlob();
  // Refused before writing anything when a statement changed the row since the handle
  // stood on it (SQLite then finalises the handle): the statement writes it.
  return rc == SQLITE_ABORT ? kOk : StatusOf(rc);
}

bool RecordFile::ReadThroughBlob(Key& key, Hit& hit, int16_t& status) {
  Stmt& s = KeyStmt(key, kEqualPos);
  if (!s.ready()) return false;
  s.BindKept(key.equalValue.data(), key.equalValue.size());
  const int rc = sqlite3_step(s.get());
  const int64_t pos = rc == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
  s.Reset();
  status = rc == SQLITE_DONE ? kEndOfFile : StatusOf(rc);
  if (rc != SQLITE_ROW) return true;
  if (pos < 0 || pos > 0xFFFFFFFFll || !StandBlobOn(static_cast<uint32_t>(pos))) return false;
  const int size = sqlite3_blob_bytes(blob_);
  blobRecord_.resize(static_cast<size_t>(size));
  const int read = sqlite3_blob_read(blob_, blobRecord_.data(), size, 0);
  if (read != SQLITE_OK) {
    CloseBlob();
    status = StatusOf(read);
    return read != SQLITE_ABORT;  // the row changed under the handle: the statement reads it
  }
  hit.pos = static_cast<uint32_t>(pos);
  hit.data = reinterpret_cast<const uint8_t*>(blobRecord_.data());
  hit.size = blobRecord_.size();
  status = kOk;
  return true;
}

void RecordFile::CloseBlob() {
  blobStands_ = false;
  if (!blob_) return;
  sqlite3_blob_close(blob_);
  blob_ = nullptr;
}

Stmt* RecordFile::UpdateStmt() {
  mask_.clear();
  for (char c : changed_) mask_ += c ? '1' : '0';
  auto it = updates_.find(mask_);
  if (it != updates_.end()) return it->second.get();
  std::string sql = "UPDATE rec SET data=?2";
  for (size_t k = 0; k < keys_.size(); ++k) {
    if (!changed_[k]) continue;
    sql += ',';
    sql += keys_[k]->column;
    sql += "=?";
    sql += std::to_string(k + 3);
  }
  sql += " WHERE pos=?1";
  auto stmt = std::make_unique<Stmt>();
  if (!stmt->Prepare(db_, sql)) return nullptr;
  return updates_.emplace(mask_, std::move(stmt)).first->second.get();
}

void RecordFile::RowImages(const uint8_t* data, size_t size, uint32_t pos, std::vector<std::string>& images,
                           std::vector<char>& present) {
  for (size_t k = 0; k < keys_.size(); ++k) {
    present[k] = RecordImage(static_cast<int>(k), data, size, pos, images[k]);
    if (!present[k]) images[k].clear();
  }
}

void RecordFile::BindImage(Stmt& s, int index, const std::string& image, bool present) {
  if (present) BindBlob(s, index, image.data(), image.size());
  else sqlite3_bind_null(s.get(), index);
}

int16_t RecordFile::InsertRow(uint32_t pos, const uint8_t* data, size_t size) {
  if (!recInsert_.ready()) return kIoError;  // the key list's statements could not be made
  sqlite3_bind_int64(recInsert_.get(), 1, pos);
  BindBlob(recInsert_, 2, data, size);
  for (size_t k = 0; k < keys_.size(); ++k) BindImage(recInsert_, static_cast<int>(k + 3), newImages_[k], hasNew_[k]);
  const int rc = sqlite3_step(recInsert_.get());
  recInsert_.Reset();
  if (rc != SQLITE_DONE) return StatusOf(rc);  // a unique key's value taken: 5, nothing stored
  if (highestPosKnown_) highestPos_ = std::max(highestPos_, pos);
  NoteChange(pos, nullptr);
  CountRecord(+1);
  NoteEntries(newImages_, hasNew_, data, size, true);
  SettleIfFull();
  return kOk;
}

void RecordFile::NoteEntries(const std::vector<std::string>& images, const std::vector<char>& present,
                             const uint8_t* data, size_t size, bool added, const std::vector<char>* only) {
  for (size_t k = 0; k < keys_.size(); ++k) {
    if (!present[k] || (only && !(*only)[k])) continue;
    NoteAutoValue(static_cast<int>(k), data, size, added);
    if (!counts_.known) continue;
    const int32_t delta = added ? +1 : -1;
    if (keys_[k]->unique) {
      counts_.unique[k] += static_cast<uint32_t>(delta);
      continue;
    }
    // Whether a key with duplicates gained or lost a value is asked once, at the next Stat.
    const std::string& entry = images[k];
    NotePending(static_cast<int>(k), std::string_view(entry).substr(0, entry.size() - kPositionSuffix), delta);
  }
}

int16_t RecordFile::NextPosition(uint32_t& pos) {
  if (!highestPosKnown_) {
    const int rc = sqlite3_step(recMaxPos_.get());
    const int64_t highest = rc == SQLITE_ROW ? sqlite3_column_int64(recMaxPos_.get(), 0) : 0;
    recMaxPos_.Reset();
    if (rc != SQLITE_ROW) return StatusOf(rc);
    if (highest < 0 || highest > 0xFFFFFFFFll) return kIoError;
    highestPos_ = static_cast<uint32_t>(highest);
    highestPosKnown_ = inWrite_;  // nobody else changes the file until the write ends
  }
  // Positions are 4-byte record addresses: past the largest there is none to give.
  if (highestPos_ == 0xFFFFFFFFu) return kIoError;
  pos = highestPos_ + 1;
  return kOk;
}

int16_t RecordFile::LoadRecord(uint32_t pos, std::string& out) {
  Hit hit;
  const int16_t st = ReadAt(pos, hit);
  if (st == kOk) out.assign(reinterpret_cast<const char*>(hit.data), hit.size);
  Release();
  return st;
}

int16_t RecordFile::Insert(uint8_t* data, size_t length, uint32_t& pos) {
  size_t size;
  if (int16_t st = StoredLength(length, size)) return st;
  if (int16_t st = AssignAutoIncrement(data)) return st;
  PrepareCounts();
  uint32_t next = 0;
  if (int16_t st = NextPosition(next)) return st;
  RowImages(data, size, next, newImages_, hasNew_);
  if (int16_t st = InsertRow(next, data, size)) return st;
  pos = next;
  return kOk;
}

size_t RecordFile::StoredSize(size_t length) const {
  size_t size = 0;
  return StoredLength(length, size) == kOk ? size : 0;
}

// The record as it stands before a change, in old_, checked against what the changer saw.
int16_t RecordFile::LoadForChange(uint32_t pos, const std::string* seen, uint64_t seenStamp,
                                  const ReadState* seenState) {
  if (seen && seenStamp && seenStamp == ViewStamp()) {
    old_ = *seen;  // read inside this write, and nothing changed since
    return kOk;
  }
  // Read outside a write in a snapshot that held every commit there was until this write
  // took the file: the log's header moved for none since, and this connection's own
  // changes (committed or not, undone or not) moved `changes_`.
  if (seen && seenState && inWrite_ && seenState->changes == changes_ && watch_.Unchanged(seenState->before)) {
    old_ = *seen;
    return kOk;
  }
  const int16_t st = LoadRecord(pos, old_);
  if (st == kInvalidRecordAddress) return seen ? kConflict : kInvalidPositioning;
  if (st) return st;
  return seen && old_ != *seen ? kConflict : kOk;
}

int16_t RecordFile::Update(uint32_t pos, const uint8_t* data, size_t length, const std::string* seen,
                           uint64_t seenStamp, const ReadState* seenState) {
  size_t size;
  if (int16_t st = StoredLength(length, size)) return st;
  if (int16_t st = LoadForChange(pos, seen, seenStamp, seenState)) return st;
  PrepareCounts();
  const auto* oldData = reinterpret_cast<const uint8_t*>(old_.data());
  size_t fixed = keys_.size();  // the first key that changed but may not
  for (size_t k = 0; k < keys_.size(); ++k) {
    // Only the entries of keys whose bytes changed are made and compared: the others
    // stay as they are, and nothing below reads their images.
    changed_[k] = !SameKeyBytes(keys_[k]->def, oldData, old_.size(), data, size);
    if (!changed_[k]) continue;
    const int key = static_cast<int>(k);
    hasOld_[k] = RecordImage(key, oldData, old_.size(), pos, oldKeyImages_[k]);
    hasNew_[k] = RecordImage(key, data, size, pos, newImages_[k]);
    changed_[k] = hasOld_[k] != hasNew_[k] || (hasOld_[k] && oldKeyImages_[k] != newImages_[k]);
    if (changed_[k] && !keys_[k]->modifiable && fixed == keys_.size()) fixed = k;
  }
  if (fixed < keys_.size()) {
    // Refused as the keys come: a taken value in a key before it answers first.
    for (size_t k = 0; k < fixed; ++k)
      if (changed_[k] && hasNew_[k])
        if (int16_t st = CheckUnique(static_cast<int>(k), newImages_[k], pos)) return st;
    return kKeyNotModifiable;
  }
  bool done = false;
  if (size == old_.size() && std::find(changed_.begin(), changed_.end(), 1) == changed_.end())
    if (int16_t st = OverwriteRecord(pos, data, size, done)) return st;
  if (!done) {
    Stmt* s = UpdateStmt();
    if (!s) return StatusOf(sqlite3_errcode(db_));
    sqlite3_bind_int64(s->get(), 1, pos);
    BindBlob(*s, 2, data, size);
    for (size_t k = 0; k < keys_.size(); ++k)
      if (changed_[k]) BindImage(*s, static_cast<int>(k + 3), newImages_[k], hasNew_[k]);
    const int rc = sqlite3_step(s->get());
    s->Reset();
    if (rc != SQLITE_DONE) return StatusOf(rc);  // a unique key's value taken: 5, nothing changed
  }
  NoteChange(pos, &old_);
  NoteEntries(oldKeyImages_, hasOld_, oldData, old_.size(), false, &changed_);
  NoteEntries(newImages_, hasNew_, data, size, true, &changed_);
  SettleIfFull();
  return kOk;
}

int16_t RecordFile::Delete(uint32_t pos, const std::string* seen, uint64_t seenStamp, const ReadState* seenState) {
  if (int16_t st = LoadForChange(pos, seen, seenStamp, seenState)) return st;
  PrepareCounts();
  sqlite3_bind_int64(recDelete_.get(), 1, pos);
  const int rc = sqlite3_step(recDelete_.get());
  recDelete_.Reset();
  if (rc != SQLITE_DONE) return StatusOf(rc);
  if (pos == highestPos_) highestPosKnown_ = false;
  NoteChange(pos, &old_);
  CountRecord(-1);
  const auto* oldData = reinterpret_cast<const uint8_t*>(old_.data());
  RowImages(oldData, old_.size(), pos, oldKeyImages_, hasOld_);
  NoteEntries(oldKeyImages_, hasOld_, oldData, old_.size(), false);
  SettleIfFull();
  return kOk;
}

int16_t RecordFile::RemoveAt(uint32_t pos) {
  const int16_t st = Delete(pos);
  return st == kInvalidPositioning ? kOk : st;
}

int16_t RecordFile::PutAt(uint32_t pos, const uint8_t* data, size_t size) {
  PrepareCounts();
  RowImages(data, size, pos, newImages_, hasNew_);
  return InsertRow(pos, data, size);  // put back where nothing stood
}

// ---------------------------------------------------------------- layout changes

int16_t RecordFile::StoreLayout() {
  const std::string tids = EncodeIds(columnIds_);
  const std::string bytes = EncodeLayout(layout_);
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, "UPDATE mrv_file SET layout=?1, tids=?2, owner=?3, owner_mode=?4 WHERE id=1",
                              -1, &s, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_blob(s, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    sqlite3_bind_blob(s, 2, tids.data(), static_cast<int>(tids.size()), SQLITE_STATIC);
    if (hasOwner_)
      sqlite3_bind_blob(s, 3, owner_.data(), static_cast<int>(owner_.size()), SQLITE_STATIC);
    sqlite3_bind_int(s, 4, ownerMode_);
    rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_);
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_OK) return StatusOf(rc);
  if (int16_t st = Exec("PRAGMA user_version=" + std::to_string(layoutVersion_ + 1))) return st;
  return LoadKeys();
}

int16_t RecordFile::AddKey(int number, const uint8_t* specs, size_t length) {
  layoutChanged_ = true;
  ForgetCounts();  // counted again for the new key list, and stored with it
  countsReady_ = true;
  if (number >= 0 && static_cast<size_t>(number) != keys_.size()) return kInvalidKeyNumber;
  FileLayout candidate = layout_;
  KeyLayout key;
  if (int16_t st = ParseKeyRecord(specs, length, candidate, key)) return st;
  // The new column id: one above every id in use.
  int64_t id = 0;
  for (int64_t t : columnIds_) id = std::max(id, t + 1);
  std::string sql = "ALTER TABLE rec ADD COLUMN ";
  sql += ColumnName(id);
  sql += " BLOB";
  if (int16_t st = Exec(sql)) return st;
  layout_.collations = candidate.collations;
  layout_.keys.push_back(key);
  columnIds_.push_back(id);
  keys_.push_back(std::make_unique<Key>());
  Key& added = *keys_.back();
  added.def = MakeKeyDef(key, layout_);
  added.FindSpan();
  added.column = ColumnName(id);
  added.unique = !added.def.duplicates();
  if (int16_t st = FillColumn(static_cast<int>(keys_.size() - 1))) return st;
  // Built once the column is filled; a unique index meeting a value twice refuses with 5.
  if (int16_t st = Exec(IndexSql(id, added.unique))) return st;
  return StoreLayout();
}

// Fills a new key's column from every record, a batch of positions at a time (a table is
// not changed under a statement still reading it).
int16_t RecordFile::FillColumn(int key) {
  std::string sql = "UPDATE rec SET ";
  sql += keys_[static_cast<size_t>(key)]->column;
  sql += "=?2 WHERE pos=?1";
  Stmt next, set;
  if (!next.Prepare(db_, "SELECT pos,data FROM rec WHERE pos>?1 ORDER BY pos LIMIT 256") ||
      !set.Prepare(db_, sql))
    return StatusOf(sqlite3_errcode(db_));
  std::vector<std::pair<uint32_t, std::string>> batch;
  uint32_t after = 0;
  do {
    batch.clear();
    sqlite3_bind_int64(next.get(), 1, after);
    int rc;
    while ((rc = sqlite3_step(next.get())) == SQLITE_ROW) {
      after = static_cast<uint32_t>(sqlite3_column_int64(next.get(), 0));
      const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(next.get(), 1));
      const auto size = static_cast<size_t>(sqlite3_column_bytes(next.get(), 1));
      if (RecordImage(key, data, size, after, image_)) batch.emplace_back(after, image_);
    }
    next.Reset();
    if (rc != SQLITE_DONE) return StatusOf(rc);
    for (const auto& [pos, image] : batch) {
      sqlite3_bind_int64(set.get(), 1, pos);
      BindBlob(set, 2, image.data(), image.size());
      rc = sqlite3_step(set.get());
      set.Reset();
      if (rc != SQLITE_DONE) return StatusOf(rc);
    }
  } while (!batch.empty());
  return kOk;
}

int16_t RecordFile::DropKey(int number) {
  if (!ValidKey(number)) return kInvalidKeyNumber;
  layoutChanged_ = true;
  ForgetCounts();  // counted again for the new key list, and stored with it
  countsReady_ = true;
  const int64_t id = columnIds_[static_cast<size_t>(number)];
  // Statements naming the column are finalised before it goes.
  keys_.erase(keys_.begin() + number);
  updates_.clear();
  recInsert_.Finalize();
  layout_.keys.erase(layout_.keys.begin() + number);
  columnIds_.erase(columnIds_.begin() + number);
  std::string sql = "DROP INDEX ";
  sql += IndexName(id);
  sql += "; ALTER TABLE rec DROP COLUMN ";
  sql += ColumnName(id);
  if (int16_t st = Exec(sql)) return st;
  return StoreLayout();
}

int16_t RecordFile::SetOwner(const std::string& owner, int mode) {
  if (hasOwner_) return kOwnerAlreadySet;
  if (owner.empty() || mode < 0 || mode > 3) return kInvalidOwner;
  layoutChanged_ = true;
  hasOwner_ = true;
  owner_ = owner;
  ownerMode_ = mode;
  return StoreLayout();
}

int16_t RecordFile::ClearOwner() {
  layoutChanged_ = true;
  hasOwner_ = false;
  owner_.clear();
  ownerMode_ = 0;
  return StoreLayout();
}

}  // namespace btrieve
