#include "engines/sql/Session.h"

#include "engines/sql/RecordTable.h"
#include "engines/sql/SqlApi.h"

namespace sqlengine {
Session::~Session() {
  // The virtual tables go first: their cursors hold blocks of the files.
  if (db_) sqlite3_close_v2(db_);
  files_.clear();
}

int16_t Session::Open(const std::string& dataDir, const std::string& dictionaryDir) {
  if (int16_t st = dictionary_.Load(engine_, dictionaryDir, dataDir))
    return st == btrieve::kFileNotFound ? kUnknownDatabase : kBadDictionary;
  for (const Table& t : dictionary_.tables()) {
    auto file = std::make_unique<TableFile>(engine_, t);
    for (const auto& other : files_)
      if (other->table().path == t.path) {
        file->ShareChanges(*other);
        break;
      }
    files_.push_back(std::move(file));
  }
  // Every use of the connection runs under the SQL interface's one mutex, so the
  // connection takes no mutex of its own on each call.
  if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    return kStatementFailed;
  if (RegisterRecordTables(*this) != SQLITE_OK) return kStatementFailed;
  const auto& tables = dictionary_.tables();
  for (size_t i = 0; i < tables.size(); ++i) {
    const std::string sql = "CREATE VIRTUAL TABLE " + QuotedName(tables[i].name) + " USING " +
                            kRecordTableModule + "(" + std::to_string(i) + ")";
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return kBadDictionary;
  }
  return kOk;
}

TableFile* Session::FileOf(const std::string& name) {
  const std::string wanted = Lower(name);
  for (auto& f : files_)
    if (Lower(f->table().name) == wanted) return f.get();
  return nullptr;
}

int16_t Session::Begin() {
  if (userTransaction_ || changeDepth_) return btrieve::kTransactionActive;
  if (int16_t st = engine_.Call(kOpBeginTransaction, nullptr, nullptr, nullptr)) return st;
  userTransaction_ = true;
  return kOk;
}

int16_t Session::Commit() {
  if (!userTransaction_) return btrieve::kNoTransaction;
  userTransaction_ = false;
  const int16_t st = engine_.Call(kOpEndTransaction, nullptr, nullptr, nullptr);
  if (st) NoteRollback();  // a commit that fails may have taken the changes back
  return st;
}

int16_t Session::Rollback() {
  if (!userTransaction_) return btrieve::kNoTransaction;
  userTransaction_ = false;
  const int16_t st = engine_.Call(kOpAbortTransaction, nullptr, nullptr, nullptr);
  NoteRollback();
  return st;
}

void Session::NoteRollback() {
  for (auto& f : files_) f->NoteChange();
}

int16_t Session::EnterChange() {
  if (changeDepth_++ > 0 || userTransaction_) return kOk;
  if (int16_t st = engine_.Call(kOpBeginTransaction, nullptr, nullptr, nullptr)) {
    changeDepth_ = 0;
    return st;
  }
  changeTransaction_ = true;
  return kOk;
}

int16_t Session::LeaveChange(bool commit) {
  if (changeDepth_ == 0 || --changeDepth_ > 0 || !changeTransaction_) return kOk;
  changeTransaction_ = false;
  const int16_t st = engine_.Call(commit ? kOpEndTransaction : kOpAbortTransaction, nullptr, nullptr, nullptr);
  if (!commit || st) NoteRollback();  // a commit that fails may have taken the changes back
  return st;
}

}  // namespace sqlengine
