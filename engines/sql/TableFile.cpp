#include "engines/sql/TableFile.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engines/sql/FieldCodec.h"
#include "engines/sql/SqlApi.h"

namespace sqlengine {
namespace {

constexpr size_t kStatBufferSize = 8192;
constexpr size_t kMaxRecord = 65535;

}  // namespace

TableFile::~TableFile() {
  if (ready_) engine_.Close(writer_);
  for (auto& scan : opened_) engine_.Close(scan->pos);
}

int16_t TableFile::Stat(uint16_t& length, int64_t& layout) {
  // The Stat loads the newest keys: the version asked before it is theirs when it is also
  // the version after it. A Stat that loaded newer keys is made again, once; should the
  // keys move again, the version before it stands, older than the keys, and the first
  // walk's read that checks it reads them again.
  for (int attempt = 0;; ++attempt) {
    int64_t after = kNoLayout;
    if (!engine_.KeyLayout(&writer_, layout)) layout = kNoLayout;
    stat_.resize(kStatBufferSize);
    length = static_cast<uint16_t>(stat_.size());
    char key[256] = {};
    if (int16_t st = engine_.Call(kOpStat, &writer_, stat_.data(), &length, key, sizeof key - 1, 0)) return st;
    if (!engine_.KeyLayout(&writer_, after)) after = kNoLayout;
    if (after == layout || attempt == 1) return kOk;
  }
}

void TableFile::TakeKeys(uint16_t length) {
  auto set = std::make_unique<KeySet>();
  set->firstId = keySets_.empty() ? 0 : keySets_.back()->firstId + keySets_.back()->paths.size();
  // A Stat record is laid out as a Create record. A file whose keys cannot be read back
  // is still scanned, only never along a key; so is one read again too often to name its
  // keys in a plan.
  segmentCount_ = 0;
  if (btrieve::ParseCreateRecord(reinterpret_cast<const uint8_t*>(stat_.data()), length, set->layout) == kOk) {
    for (const btrieve::KeyLayout& key : set->layout.keys) segmentCount_ += key.segments.size();
    set->paths = FindKeyPaths(table_, set->layout);
    if (set->firstId + set->paths.size() > kPlanIds) set->paths.clear();
  }
  ClearCounts(length);
  keysImage_.assign(stat_.data(), length);
  keySets_.push_back(std::move(set));
}

void TableFile::ClearCounts(uint16_t length) {
  auto clear = [&](size_t at) {
    if (at + 4 <= length) std::memset(stat_.data() + at, 0, 4);
  };
  clear(offsetof(btrieve::FileSpecImage, recordCount));
  for (size_t s = 0; s < segmentCount_; ++s)
    clear(sizeof(btrieve::FileSpecImage) + s * sizeof(btrieve::KeySpecImage) + offsetof(btrieve::KeySpecImage, uniqueValues));
}

bool TableFile::SameKeys(uint16_t length) {
  // The counts stand where the keys taken last put them: in a Stat of other keys those
  // places hold other things, which TakeKeys must read as they are.
  if (length != keysImage_.size()) return false;
  ClearCounts(length);
  return std::memcmp(stat_.data(), keysImage_.data(), length) == 0;
}

int16_t TableFile::CheckKeys() {
  if (!ready_) return Prepare();
  uint16_t length = 0;
  int64_t layout = kNoLayout;
  if (int16_t st = Stat(length, layout)) return st;
  if (!SameKeys(length)) TakeKeys(length);
  keysLayout_ = layout;
  return kOk;
}

const KeyPath* TableFile::PlannedPath(int id) const {
  if (id < 0) return nullptr;
  const size_t at = static_cast<size_t>(id);
  for (auto set = keySets_.rbegin(); set != keySets_.rend(); ++set)
    if (at >= (*set)->firstId) return at - (*set)->firstId < (*set)->paths.size() ? &(*set)->paths[at - (*set)->firstId] : nullptr;
  return nullptr;
}

const KeyPath* TableFile::Current(const KeyPath& path) const {
  const std::vector<KeyPath>& now = keyPaths();
  if (!now.empty() && &path >= now.data() && &path < now.data() + now.size()) return &path;
  for (const KeyPath& p : now)
    if (SameKey(p, path)) return &p;
  return nullptr;
}

int16_t TableFile::Prepare() {
  if (int16_t st = engine_.Open(writer_, table_.path, "")) return st;
  uint16_t length = 0;
  int64_t layout = kNoLayout;
  if (int16_t st = Stat(length, layout)) {
    engine_.Close(writer_);
    return st;
  }
  btrieve::FileSpecImage spec;
  std::memcpy(&spec, stat_.data(), sizeof spec);
  recordLength_ = spec.recordLength;
  recordCount_ = spec.recordCount;
  variable_ = spec.fileFlags & btrieve::kFileVariableLength;
  size_t fieldsEnd = 0;
  for (const Field& f : table_.fields) fieldsEnd = std::max<size_t>(fieldsEnd, f.offset + f.length);
  // The engine keeps a fixed-length record's own length: a field past it would take values
  // that are never stored.
  if (!variable_ && fieldsEnd > recordLength_) {
    engine_.Close(writer_);
    return kBadDictionary;
  }
  blankSize_ = std::max<size_t>(recordLength_, fieldsEnd);
  bufferSize_ = variable_ ? kMaxRecord : std::max<size_t>(recordLength_, fieldsEnd);
  TakeKeys(length);
  keysLayout_ = layout;
  ready_ = true;
  return kOk;
}

int16_t TableFile::Acquire(ScanBlock*& scan) {
  if (!free_.empty()) {
    scan = free_.back();
    free_.pop_back();
    return kOk;
  }
  auto fresh = std::make_unique<ScanBlock>();
  if (int16_t st = engine_.Open(fresh->pos, table_.path, "")) return st;
  scan = fresh.get();
  opened_.push_back(std::move(fresh));
  return kOk;
}

void TableFile::Release(ScanBlock* scan) {
  if (scan) free_.push_back(scan);
}

int16_t TableFile::Position(PositionBlock& block, uint32_t pos, std::string& record, uint16_t lockBias) {
  record.resize(std::max<size_t>(bufferSize_, 4));
  std::memcpy(record.data(), &pos, 4);
  uint16_t length = static_cast<uint16_t>(std::min(record.size(), kMaxRecord));
  const int16_t st = engine_.Call(kOpGetDirect + lockBias, &block, record.data(), &length, nullptr, 0, -1);
  record.resize(st == kOk ? length : 0);
  return st;
}

int16_t TableFile::ReadAt(uint32_t pos, std::string& record, uint16_t lockBias) {
  if (int16_t st = Ready()) return st;
  return Position(writer_, pos, record, lockBias);
}

int16_t TableFile::ReadToChange(uint32_t pos, std::string& record) {
  const int16_t st = ReadAt(pos, record);
  return st == btrieve::kInvalidRecordAddress ? btrieve::kConflict : st;
}

void TableFile::Blank(std::string& record) const { record.assign(blankSize_, '\0'); }

size_t TableFile::StoredSize(const std::string& record) const {
  if (!variable_) return std::min<size_t>(record.size(), std::max<size_t>(recordLength_, 1));
  size_t size = recordLength_;
  if (!table_.fields.empty() && table_.fields.back().type == kNote) {
    const Field& note = table_.fields.back();
    if (record.size() > note.offset) {
      const size_t available = std::min<size_t>(record.size() - note.offset, note.length);
      const size_t text = NoteLength(reinterpret_cast<const uint8_t*>(record.data()) + note.offset, available);
      size = std::max<size_t>(size, note.offset + std::min<size_t>(text + 1, note.length));
    }
  } else {
    size = std::max(size, record.size());
  }
  return std::min(size, record.size());
}

int16_t TableFile::Insert(std::string& record, uint32_t& pos) {
  if (int16_t st = Ready()) return st;
  NoteChange();
  record.resize(StoredSize(record));
  uint16_t length = static_cast<uint16_t>(record.size());
  if (int16_t st = engine_.Call(kOpInsert, &writer_, record.data(), &length, key_, sizeof key_ - 1, 0)) return st;
  uint16_t four = 4;
  return engine_.Call(kOpGetPosition, &writer_, &pos, &four);
}

int16_t TableFile::Update(PositionBlock& block, std::string& record) {
  if (int16_t st = Ready()) return st;
  NoteChange();
  // The block stands on the record since it was read: reading it again here would
  // hide from the engine a change another client made since, which the update would
  // then overwrite.
  record.resize(StoredSize(record));
  uint16_t length = static_cast<uint16_t>(record.size());
  return engine_.Call(kOpUpdate, &block, record.data(), &length, key_, sizeof key_ - 1, -1);
}

int16_t TableFile::Delete(PositionBlock& block) {
  if (int16_t st = Ready()) return st;
  NoteChange();
  return engine_.Call(kOpDelete, &block, nullptr, nullptr, nullptr, 0, -1);
}

}  // namespace sqlengine
