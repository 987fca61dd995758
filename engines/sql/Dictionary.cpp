/*
 * Loads the dictionary's tables and columns and looks up stored procedures. Each dictionary file
 * is read through Scan, which opens it with the dictionary owner, steps through every row and
 * hands each row to a callback that may stop the walk. Load must read FILE.DDF before FIELD.DDF,
 * because fields attach to tables already collected by file id. It then orders and renames each
 * table's columns and drops tables left without any. Find searches what Load kept, while Procedure
 * reads PROC.DDF anew on every call.
 */
#include "engines/sql/Dictionary.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engines/sql/SqlApi.h"

namespace sqlengine {
namespace {

// Large enough for any dictionary row, PROC.DDF's included.
constexpr size_t kRowBuffer = 4096;

uint16_t Word(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

std::string Slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Keeps SQL names unique within their scope: a repeated name gets "_2", "_3" ...
std::string UniqueName(const std::string& name, std::unordered_set<std::string>& taken) {
  std::string candidate = name;
  // Names compare in lower case, so "Code" then "CODE" give "Code" and "CODE_2"; if "CODE_2" is
  // already taken, the next try is "CODE_3".
  for (int n = 2; !taken.insert(Lower(candidate)).second; ++n) candidate = name + "_" + std::to_string(n);
  return candidate;
}

}  // namespace

template <typename RowFn>
int16_t Dictionary::Scan(RecordEngine& engine, const char* file, size_t rowSize, RowFn row) const {
  PositionBlock pos;
  if (int16_t st = engine.Open(pos, dictionaryDir_ + file, kDictionaryOwner)) return st;
  uint8_t buffer[kRowBuffer];
  int16_t st = kOk;
  for (uint16_t op = kOpStepFirst;; op = kOpStepNext) {
    uint16_t length = sizeof buffer;
    st = engine.Call(op, &pos, buffer, &length);
    if (st) break;
    // A row shorter than rowSize is zero-padded, so fixed offsets past the stored length read as
    // zero.
    if (length < rowSize) std::memset(buffer + length, 0, rowSize - length);
    if (!row(buffer)) break;
  }
  engine.Close(pos);
  // Reaching the end of the file counts as success; any other engine status is returned.
  return st == kEndOfRows ? kOk : st;
}

int16_t Dictionary::Load(RecordEngine& engine, const std::string& dictionaryDir,
                         const std::string& dataDir) {
  dictionaryDir_ = dictionaryDir;
  tables_.clear();
  std::unordered_set<std::string> tableNames;
  int16_t st = Scan(engine, "FILE.DDF", kFileRowSize, [&](const uint8_t* row) {
    if (row[kFileRowFlags] & kSystemFileFlag) return true;
    Table t;
    t.fileId = static_cast<int16_t>(Word(row));
    t.name = TrimmedText(row + kFileRowName, kFileRowNameSize);
    const std::string location = Slashes(TrimmedText(row + kFileRowLocation, kFileRowLocationSize));
    // Skipped: system files, rows without a name or location, and any later table whose name
    // matches an earlier one in any letter case.
    if (t.name.empty() || location.empty() || !tableNames.insert(Lower(t.name)).second) return true;
    // A location beginning with "/" is kept as it is; any other is appended to dataDir.
    t.path = location.front() == '/' ? location : dataDir + location;
    tables_.push_back(std::move(t));
    return true;
  });
  if (st) return st;
  st = Scan(engine, "FIELD.DDF", kFieldRowSize, [&](const uint8_t* row) {
    const int16_t fileId = static_cast<int16_t>(Word(row + kFieldRowFileId));
    Field f;
    f.id = Word(row);
    f.name = TrimmedText(row + kFieldRowName, kFieldRowNameSize);
    f.type = row[kFieldRowType];
    f.offset = Word(row + kFieldRowOffset);
    f.length = Word(row + kFieldRowLength);
    f.decimals = row[kFieldRowDecimals];
    if (f.length == 0 || f.name.empty()) return true;
    // Every table with this file id gets the field; a field whose id matches no table is dropped.
    for (Table& t : tables_)
      if (t.fileId == fileId) t.fields.push_back(f);
    return true;
  });
  if (st) return st;
  for (Table& t : tables_) {
    // Columns follow their field ids; the sort is stable, so equal ids keep FIELD.DDF's order
    // before duplicates are renamed.
    std::stable_sort(t.fields.begin(), t.fields.end(),
                     [](const Field& a, const Field& b) { return a.id < b.id; });
    // Seeding the set with the hidden column turns a field named "_record_" into "_record__2".
    std::unordered_set<std::string> names = {kRecordColumn};  // taken by every table
    for (Field& f : t.fields) f.name = UniqueName(f.name, names);
  }
  // A table without columns cannot be declared to SQL.
  std::erase_if(tables_, [](const Table& t) { return t.fields.empty(); });
  return kOk;
}

const Table* Dictionary::Find(const std::string& name) const {
  const std::string wanted = Lower(name);
  for (const Table& t : tables_)
    if (Lower(t.name) == wanted) return &t;
  return nullptr;
}

int16_t Dictionary::Procedure(RecordEngine& engine, const std::string& name, std::string& text) const {
  const std::string wanted = Lower(name);
  bool found = false;
  const int16_t st = Scan(engine, "PROC.DDF", kProcRowSize, [&](const uint8_t* row) {
    // The first row whose trimmed name matches ends the scan; its text runs to the first zero byte
    // or to the row's end.
    if (Lower(TrimmedText(row, kProcNameSize)) != wanted) return true;
    const uint8_t* body = row + kProcNameSize;
    const size_t size = kProcRowSize - kProcNameSize;
    const size_t end = std::find(body, body + size, 0) - body;
    text.assign(reinterpret_cast<const char*>(body), end);
    found = true;
    return false;
  });
  // A dictionary without PROC.DDF reports the procedure as absent rather than as a file error.
  if (st == btrieve::kFileNotFound) return kNoSuchProcedure;
  if (st) return st;
  return found ? kOk : kNoSuchProcedure;
}

}  // namespace sqlengine
