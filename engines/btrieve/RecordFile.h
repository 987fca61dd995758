// One record file as one client sees it: a SQLite connection to the file, the file's
// layout, and the prepared statements every operation reuses.
//
// Storage: table `rec` holds each record under its position (the rowid, a stable 4-byte
// record address), and beside it one column per key with the record's key image (NULL
// where the record has no entry in that key), each column with an index of its own. A
// key with duplicates follows each image with the record's position in big-endian order,
// so that duplicates keep the order in which their records were inserted (a new position
// is always above every live one) and every entry is unique; a unique key stores the
// image alone and its unique index refuses a taken value. Searching, stepping and
// comparing work on these images only. Keeping the images in the record's own row makes
// an insert, update or delete one statement, whatever the number of keys.
//
// The format is recorded in the file's magic text. A file of the first format (one table
// per key) is rebuilt into this one by the first open that can write it (FormatUpgrade.cpp).
// The schema's names are in RecordSchema.h, the Stat counts' protocol in StoredCounts.cpp.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engines/btrieve/BatchRead.h"
#include "engines/btrieve/BtrLayout.h"
#include "engines/btrieve/CommitWatch.h"
#include "engines/btrieve/KeyCodec.h"
#include "engines/btrieve/LockFile.h"

namespace btrieve {

// A prepared statement, finalised with its owner.
class Stmt {
 public:
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(stmt_); }
  bool Prepare(sqlite3* db, const std::string& sql);
  bool ready() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  void Reset() {
    if (stmt_) sqlite3_reset(stmt_);
  }
  void Finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    keptData_ = nullptr;
  }
  // Binds the `size` bytes at `data` as parameter 1, unless they are bound there already:
  // SQLite reads a static binding's bytes at each step, so a caller that keeps its value
  // in one place (the bytes outliving the statement or the next binding) only writes the
  // new value there. Parameter 1 of a statement bound this way is bound here only.
  void BindKept(const void* data, size_t size);

  // True once after SQLite prepared the statement again, as it does after a change of
  // the database schema (by this connection or another one).
  bool Reprepared() {
    const int n = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (n == reprepares_) return false;
    reprepares_ = n;
    return true;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int reprepares_ = 0;
  const void* keptData_ = nullptr;  // what BindKept bound last, null for nothing
  size_t keptSize_ = 0;
};

// Returned by a read that met a key layout newer than the connection's own (another
// connection created or dropped an index): the caller reloads the layout and reads again.
constexpr int16_t kLayoutChanged = -2;
// Returned by a read (or Stat) that found undo rows of a multi-file commit in the state
// it reads: the caller settles them and reads again, so a commit that died half-way
// never shows.
constexpr int16_t kRecoverFirst = -3;
// A multi-file commit still running holds what the call needs (its undo rows stand in
// the file, so what it changed may yet be undone), or settling a dead one (or reading a
// file's schema at its open) met another writer, or an exclusive transaction's first use
// of a file met another client's single write of it: the call changed nothing and is
// asked again within the engine's lock wait; past it the caller gets 85.
constexpr int16_t kWaitForCommit = -4;

// The engine's status for a SQLite result code: busy and locked are 85, never an I/O error.
int16_t StatusOf(int sqliteResult);
// Milliseconds of a monotonic clock.
int64_t NowMs();

enum class Seek : uint8_t { kFirst, kLast, kGreaterOrEqual, kGreater, kLessOrEqual, kLess };

// A record found by a read; `data` stays valid until the next read or Release.
struct Hit {
  uint32_t pos = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

constexpr size_t kPositionSuffix = 4;  // big-endian position after a duplicate key's image

class RecordFile {
 public:
  ~RecordFile();

  static int16_t Create(const std::string& path, const FileLayout& layout, bool replace);
  static int16_t Open(const std::string& path, std::unique_ptr<RecordFile>& out);

  const std::string& path() const { return path_; }
  const FileLayout& layout() const { return layout_; }
  size_t keyCount() const { return keys_.size(); }
  bool ValidKey(int key) const { return key >= 0 && static_cast<size_t>(key) < keys_.size(); }
  // Moves whenever the key list is loaded anew; key numbers of another version may name
  // other keys.
  int64_t LayoutVersion() const { return layoutVersion_; }
  bool readOnly() const { return readOnly_; }
  LockFile& locks() { return locks_; }
  sqlite3* db() const { return db_; }

  // Owner name check for an open: 0, or the status that refuses it; `readOnly` tells
  // whether the owner's mode leaves the opener read access only.
  int16_t CheckOwner(const std::string& given, bool& readOnly) const;

  // Key images. False when the record is null in the key's sense (no entry).
  bool RecordImage(int key, const uint8_t* record, size_t size, uint32_t pos, std::string& out);
  // The image of a caller's key value, without position suffix. False: buffer too short.
  bool BufferImage(int key, const uint8_t* keyBuffer, size_t available, std::string& out);
  // The image of the entry a record at `pos` has when it holds the caller's key value
  // (with the position suffix where the key has one). False: buffer too short.
  bool EntryImage(int key, const uint8_t* keyBuffer, size_t available, uint32_t pos, std::string& out);
  size_t KeyLength(int key) const;
  // Bytes after the value in the key's entries: the position for a key with duplicates.
  size_t SuffixLength(int key) const;
  size_t ExtractKey(int key, const uint8_t* record, size_t size, uint8_t* out, size_t cap) const;

  // Reads. `bound` is a full or partial image as the seek needs it.
  int16_t SeekKey(int key, Seek how, const std::string* bound, std::string& image, Hit& hit);
  int16_t SeekPhysical(Seek how, uint32_t from, Hit& hit);
  // The record whose entry on a unique key (no position suffix) is `image` exactly:
  // the entry is the image searched, so it is not read back. kEndOfFile: none.
  int16_t SeekUnique(int key, const std::string& image, Hit& hit);
  // The entry after (kGreater) or before (kLess) the entry at `fromPos` on `key` (-1:
  // physical order), for the reader `owner`. A reader that walks on from where its last
  // step ended continues the running scan instead of searching again (Continues); else
  // the search starts from `from`, the entry's image (unused in physical order). The scan
  // is given up once it has run for kScanFreshMs at most (AgeScan), so it never shows an
  // older state of the file than that. Only a walk that begins a scan reads the clock,
  // and none reads the entry's image: a reader that needs it derives it from the record
  // (RecordImage).
  //
  // A physical walk may take a filter (the batch read's, BatchRead.h) that SQLite applies
  // as it steps, so that the records it fails never come out of the statement; the caller
  // clears its `untested` and `skippedLast` before each walk.
  struct WalkFilter {
    bool (*accept)(void* context, const uint8_t* record, uint32_t length) = nullptr;
    void* context = nullptr;
    uint32_t skipped = 0;   // the records it failed
    uint32_t most = 0;      // once it failed this many, the next record comes out untested
    bool untested = false;  // the record found came out untested
    bool skippedLast = false;  // the walk's last step ended past a record it failed,
    uint32_t lastSkipped = 0;  // this one
    bool passedOver = false;   // the reader's position moved onto a record it failed
  };
  int16_t Walk(const void* owner, int key, Seek how, const std::string& from, uint32_t fromPos, Hit& hit);
  // The physical walk with `filter`.
  int16_t WalkKept(const void* owner, Seek how, uint32_t fromPos, Hit& hit, WalkFilter& filter);
  // Whether a Walk with these arguments continues the running scan: the owner's last
  // step ended on the entry at `fromPos` of `key`, with a filter or without as before,
  // and nothing read or changed the file through this connection since (any other read or
  // change gives the scan up). Then the reader's position is the one the scan stands on,
  // whatever its image.
  bool Continues(const void* owner, int key, Seek how, uint32_t fromPos, bool filtered = false) const {
    return owner && scan_.owner == owner && scan_.key == key && scan_.how == how && scan_.changes == changes_ &&
           scan_.lastPos == fromPos && scan_.filtered == filtered;
  }
  // The Walk that Continues vouched for: the running scan's next step.
  int16_t WalkOn(Hit& hit);
  // A physical walk from `fromPos` that hands every record it passes to `take` inside
  // SQLite's own step, rather than one step and one read of its columns a record, until
  // `take` answers false (the walk stops on that record, whether `take` kept it or not) or
  // the file ends (kEndOfFile). `take`'s bytes are valid during the call only. The scan is
  // given up once the walk ends. Any other status: a walk that did not go through, or one
  // to be asked again (kRecoverFirst, kLayoutChanged): what `take` was given is not to be
  // used, and the caller goes on from `fromPos` as a single read would.
  struct WalkSink {
    bool (*take)(void* context, uint32_t pos, const uint8_t* record, uint32_t length) = nullptr;
    void* context = nullptr;
  };
  int16_t WalkInto(Seek how, uint32_t fromPos, const WalkSink& sink);
  // Whether a scan runs that a Walk may continue.
  bool scanning() const { return scan_.owner != nullptr; }
  // Gives up the scan `owner` runs, if any (its owner goes away).
  void EndScanOf(const void* owner) {
    if (scan_.owner == owner) Release();
  }
  // Gives up the running scan unless the state it reads is still fresh (ScanFresh) at the
  // scan clock's reading `at`: a call asks at its own reading before it reads, so that
  // it never goes on in a state older than kScanFreshMs; a timer asks at the reading of
  // its next pass, so that no scan outlives the bound while its reader makes no call.
  void AgeScan(uint32_t at) {
    if (scan_.owner && !ScanFresh(scan_.began, at)) Release();
  }
  // Names the state of the file that the last read saw, for StillAt.
  struct ReadState {
    bool known = false;
    uint64_t view = 0;     // view_ then
    unsigned version = 0;  // outside a write: the pager's data version of the read's snapshot
    CommitWatch::Mark before;  // outside a write: the log's header just before the snapshot began
    uint64_t changes = 0;      // changes_ then
  };
  ReadState LastReadState() const {
    return {inWrite_ || snapshotKnown_, view_, inWrite_ ? 0 : snapshotVersion_,
            inWrite_ ? CommitWatch::Mark{} : snapshotMark_, changes_};
  }
  // Whether the file still is in `state` as a new read would find it: this connection
  // changed nothing since (view_), and outside a write nobody else committed. Inside a
  // write nobody else can. Outside one, the log's header still as it stood before the
  // read's snapshot began tells it without a read (the snapshot then holds every commit
  // there is); else the pager's data version, asked in a new read transaction, does.
  bool StillAt(const ReadState& state);
  int16_t ReadAt(uint32_t pos, Hit& hit);
  int16_t NthByKey(int key, uint64_t n, std::string& image, Hit& hit);
  int16_t NthPhysical(uint64_t n, Hit& hit);
  int16_t CountKey(int key, const std::string* below, uint64_t& count);
  int16_t CountPhysical(const uint32_t* below, uint64_t& count);
  void Release();

  // Whether the file holds undo rows of a multi-file commit (settled or not), asked in a
  // state of its own (or the open write's).
  bool HasUndo();

  // Writes run between BeginWrite and Commit/Rollback.
  int16_t BeginWrite();
  int16_t Commit();
  void Rollback();
  bool inWrite() const { return inWrite_; }
  // Whether SQLite ended the open write on its own: a change that fails on an I/O error
  // or for want of room or memory undoes the whole write, with what came before it. Until
  // the write is rolled back nothing more may be written in it: a statement would commit
  // alone.
  bool WriteUndone() const;
  // Positions changed by the open write, recorded while tracking is on, each with the
  // record as it stood before the write first touched it (none for a position the write
  // inserted). The write holds the file's lock, so that first image is also the last
  // committed one: a multi-file commit writes its undo rows from it without reading the
  // file again.
  struct Touch {
    uint32_t pos = 0;
    bool hadRecord = false;
    size_t offset = 0;  // of the old record in the write's image store
    size_t size = 0;
  };
  void TrackChanges(bool on) { track_ = on; }
  // The first touch of every changed position, in position order, into `out`.
  void FirstTouches(std::vector<Touch>& out) const;
  const uint8_t* OldImage(const Touch& t) const {
    return reinterpret_cast<const uint8_t*>(oldImages_.data()) + t.offset;
  }

  int16_t Insert(uint8_t* data, size_t length, uint32_t& pos);
  // With `seen`, the record must still hold exactly those bytes, or nothing changes and
  // the answer is 80 (another client changed or deleted it since the caller read it).
  // `seenStamp` is ViewStamp() as it stood when the caller read `seen`: while it still
  // holds, the file is as the caller read it and the record is not read again. So it is
  // when `seenState` (the read's LastReadState) shows a read outside a write after which
  // nobody committed and this connection changed nothing (the write now holds the file,
  // so nobody else commits until it ends).
  int16_t Update(uint32_t pos, const uint8_t* data, size_t length, const std::string* seen = nullptr,
                 uint64_t seenStamp = 0, const ReadState* seenState = nullptr);
  int16_t Delete(uint32_t pos, const std::string* seen = nullptr, uint64_t seenStamp = 0,
                 const ReadState* seenState = nullptr);
  // Names the file's state inside the open write: it moves with every change this
  // connection makes and at each begin and end of a write, and nobody else changes the
  // file while the write holds its lock. 0 outside a write (no state can be vouched for).
  uint64_t ViewStamp() const { return inWrite_ ? view_ : 0; }
  // How many of `length` caller bytes a record keeps (0 when too short).
  size_t StoredSize(size_t length) const;
  // Undoing a change: removes whatever record stands at `pos`, or puts a record back
  // there under its old position.
  int16_t RemoveAt(uint32_t pos);
  int16_t PutAt(uint32_t pos, const uint8_t* data, size_t size);

  int16_t AddKey(int number, const uint8_t* specs, size_t length);
  int16_t DropKey(int number);
  int16_t SetOwner(const std::string& owner, int mode);
  int16_t ClearOwner();

  // The Stat image into `out` (at most `capacity` bytes); `full` = its whole size. May
  // answer kRecoverFirst, as a read does.
  int16_t Stat(uint8_t* out, size_t capacity, size_t& full);
  // Checks whether another connection changed the layout; reloads it when so.
  int16_t RefreshLayout();

 private:
  struct Key;
  RecordFile() = default;
  int16_t Load();
  int16_t LoadKeys();
  Stmt& KeyStmt(Key& key, int which);
  int16_t Exec(const std::string& sql);
  int16_t StoreLayout();
  int16_t StoredLength(size_t length, size_t& stored) const;
  int16_t AssignAutoIncrement(uint8_t* data);  // a zero autoincrement value becomes highest + 1
  // Keeps a key's highest autoincrement value, where known, as an entry for the record
  // `data` joins (`added`) or leaves the key.
  void NoteAutoValue(int key, const uint8_t* data, size_t size, bool added);
  void ForgetAutoValues();
  int16_t CheckUnique(int key, const std::string& image, uint32_t self);
  // Rebuilds a file of the first format (one table per key) into this one, in one
  // transaction: the records keep their positions, undo rows stay as they are (they hold
  // whole records by position, whatever stores the keys) for the open to settle.
  int16_t UpgradeFormat1();
  void StoreFirstCounts();
  // Fills the column of a key just added from every record.
  int16_t FillColumn(int key);
  // The statements that write a whole row, for the key list loaded.
  int16_t PrepareRowStatements();
  // The key images of a record into `images` (`present[k]` false: no entry in key k).
  void RowImages(const uint8_t* data, size_t size, uint32_t pos, std::vector<std::string>& images,
                 std::vector<char>& present);
  // Binds a key image, or NULL for no entry.
  void BindImage(Stmt& s, int index, const std::string& image, bool present);
  // Stores a record under `pos` with its key images in newImages_.
  int16_t InsertRow(uint32_t pos, const uint8_t* data, size_t size);
  // Keeps the counts and autoincrement maxima as the entries of a record join (`added`)
  // or leave every key (`only`: the keys whose entry changed, all when null).
  void NoteEntries(const std::vector<std::string>& images, const std::vector<char>& present,
                   const uint8_t* data, size_t size, bool added, const std::vector<char>* only = nullptr);
  // The position a new record gets: one above the highest in the file.
  int16_t NextPosition(uint32_t& pos);
  // The update statement that writes the record and the key columns marked in changed_.
  Stmt* UpdateStmt();
  // A change that keeps every key entry and the record's size writes the record's new
  // bytes over the old ones in place, through a blob handle kept open for the rest of the
  // write (SQLite rebuilds no row for it); `done` false: not written, the update statement
  // writes it. The first such change of a write goes through the statement, so that a
  // write of one change does not pay for the handle.
  int16_t OverwriteRecord(uint32_t pos, const uint8_t* data, size_t size, bool& done);
  // While the handle is open, a read of a unique entry (the key's equalValue) finds the
  // position in the index alone and reads the record through the handle, which then
  // stands on the row for the change that usually follows. False: not read so, the
  // statement reads it; else the read's status in `status`.
  bool ReadThroughBlob(Key& key, Hit& hit, int16_t& status);
  // Puts the handle (opened when none is) on the row at `pos`; false when it cannot be.
  bool StandBlobOn(uint32_t pos);
  // The handle is an unfinished write statement: it is closed before the write commits
  // or rolls back, and before the schema changes. A handle closed after a failed write
  // halts with that error, and SQLite undoes what it undoes for a failed UPDATE.
  void CloseBlob();
  // How many entries of a key with duplicates hold `value`, counted up to `limit`.
  bool ValueEntries(Key& key, std::string_view value, int64_t limit, int64_t& count);
  // A change of a key with duplicates whose effect on the distinct count is not asked yet.
  void NotePending(int key, std::string_view value, int32_t delta);
  int16_t SettlePending();
  void NoteHeld(Key& key, std::string_view value, int64_t entries);
  void SettleIfFull();
  void ForgetCounts();
  int16_t BringCounts(int64_t dataVersion);
  // Inside a write, before its first change: the counts of the state it changes, from
  // memory or from the file, so that the change can keep them.
  void PrepareCounts();
  // The counts stored in the file, as those of the state at data version `dv` (unknown
  // when none are stored, or for another key list).
  void LoadStoredCounts(int64_t dv);
  int16_t StoreCounts();
  void CountRecord(int delta);
  int16_t DataVersion(int64_t& out);
  int16_t Recount(int64_t dataVersion);
  int16_t RecountSettled();
  int16_t LoadRecord(uint32_t pos, std::string& out);
  int16_t LoadForChange(uint32_t pos, const std::string* seen, uint64_t seenStamp, const ReadState* seenState);
  int16_t Step(Stmt& s, Hit& hit, int posCol, int dataCol, std::string* image);
  // Whether the stored layout is another than the one loaded (asked inside a read).
  bool LayoutMoved();
  // Whether undo rows stand in the state a read is reading. Asked again only when the
  // file changed since the last time (the pager's data version, read without a
  // statement) or rows stood there then: inside a read this costs one comparison until
  // another connection commits, and rows once seen are looked at until they are gone
  // (their committer's death changes nothing in the file).
  bool UndoPresent();
  // The same with the data version already read (null: it could not be).
  bool UndoPresentAt(const unsigned* version);
  // The pager's data version: moves when a read transaction begins on a file another
  // connection changed. False when it cannot be read.
  bool PagerVersion(unsigned& version);
  // `before`: the record as it stood before this change, null where there was none.
  void NoteChange(uint32_t pos, const std::string* before);
  void ClearTouches();

  sqlite3* db_ = nullptr;
  std::string path_;
  FileLayout layout_;
  std::vector<int64_t> columnIds_;  // by key: the number in its column's and index's names
  std::vector<std::unique_ptr<Key>> keys_;
  std::string owner_;
  int ownerMode_ = 0;
  bool hasOwner_ = false;
  bool readOnly_ = false;
  int64_t layoutVersion_ = 0;
  int64_t undoCheckedVersion_ = -1;  // data version at the last look for undo rows (-1: none yet)
  bool undoSeen_ = false;            // rows stood there at that look
  // The pager's data version of the snapshot the last read outside a write stepped in.
  bool snapshotKnown_ = false;
  unsigned snapshotVersion_ = 0;
  CommitWatch watch_;
  CommitWatch::Mark snapshotMark_;  // the log's header as it stood before that snapshot began
  LockFile locks_;

  Stmt begin_, beginRead_, commit_, rollback_, version_, dataVersion_, undoProbe_;
  Stmt recInsert_, recDelete_, recGet_, recMaxPos_, countsGet_, countsPut_;
  // Update statements by the set of key columns they write ('1' per changed key).
  std::unordered_map<std::string, std::unique_ptr<Stmt>> updates_;
  // The open write's blob handle on the record column (OverwriteRecord), null while none
  // is open; `overwrites_` counts the changes of the write that could use it.
  sqlite3_blob* blob_ = nullptr;
  uint32_t overwrites_ = 0;
  bool blobStands_ = false;  // the handle stands on the row at blobPos_
  uint32_t blobPos_ = 0;
  std::string blobRecord_;   // the record ReadThroughBlob read
  // The highest position in the file, kept inside a write transaction like the
  // autoincrement maxima; forgotten when its record leaves.
  bool highestPosKnown_ = false;
  uint32_t highestPos_ = 0;
  Stmt recFirst_, recLast_, recNext_, recPrev_, recNth_, recCount_, recCountBelow_;
  Stmt* active_ = nullptr;
  // The scan a Walk may continue: who walked, along what, and where it stopped.
  struct Scan {
    const void* owner = nullptr;
    int key = 0;
    Seek how = Seek::kGreater;
    uint64_t changes = 0;
    uint32_t began = 0;  // the scan clock's reading before it began
    uint32_t lastPos = 0;
    bool filtered = false;
  } scan_;
  Stmt recScanNext_, recScanPrev_;
  // The physical walks with a filter, and the filter of the step running (null between steps).
  Stmt recScanNextKept_, recScanPrevKept_;
  WalkFilter* filter_ = nullptr;
  const WalkSink* sink_ = nullptr;  // of the WalkInto running, if any
  static void Keep(sqlite3_context* ctx, int argc, sqlite3_value** argv);
  int16_t WalkWith(const void* owner, int key, Seek how, const std::string& from, uint32_t fromPos, Hit& hit,
                   WalkFilter* filter);
  bool inWrite_ = false;
  bool layoutChanged_ = false;  // the open write changed the layout in memory
  bool track_ = false;
  bool countsReady_ = false;  // the open write keeps the counts and stores them at commit
  std::vector<Touch> touches_;  // every change of the open write, in order
  std::string oldImages_;       // the old records touches_ point into

  // Scratch kept across calls so the hot paths do not allocate.
  std::string image_, old_, probe_;
  std::vector<std::string> newImages_, oldKeyImages_;
  std::vector<char> hasNew_, hasOld_, changed_;
  std::string mask_;

  uint64_t changes_ = 0;
  uint64_t view_ = 1;  // see ViewStamp

  // The Stat counts as this connection sees the file, kept by the protocol described at
  // the top of StoredCounts.cpp. While they are not known, changes skip the bookkeeping.
  struct Counts {
    bool known = false;
    int64_t dataVersion = 0;
    uint32_t records = 0;
    std::vector<uint32_t> unique;  // by key number
  };
  Counts counts_;
  Counts committed_;  // as they stood when the open write began; an abort returns to them
  // Entries that joined (+1) or left (-1) a key with duplicates since its distinct count
  // was last settled, by value: whether a value is new or gone is asked once per value
  // at the next Stat, not at every change (a record deleted and inserted again with the
  // same value asks nothing). Kept only while the counts are known.
  struct Pending {
    uint32_t key = 0;
    int32_t delta = 0;
    size_t offset = 0;  // of the value image in pendingImages_
    size_t size = 0;
  };
  static constexpr size_t kPendingLimit = 1 << 16;
  static constexpr size_t kHeldLimit = 1 << 16;
  static constexpr int64_t kProbeEntries = 16;
  size_t heldValues_ = 0;
  std::vector<Pending> pending_;
  std::string pendingImages_;
  size_t pendingMark_ = 0, pendingImagesMark_ = 0;  // where the open write began
  uint64_t pendingEpoch_ = 0;      // moves when pending_ is settled or given up
  uint64_t pendingEpochMark_ = 0;  // as it stood when the open write began
};

}  // namespace btrieve
