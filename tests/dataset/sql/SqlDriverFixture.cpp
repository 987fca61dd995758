/*
 * Builds the SQL test database and gives SQL driver tests a fixture over the real engines. Small
 * helpers call the record engine directly through a position block. BindingFiles uses them to
 * create, fill and owner-protect the database's files. SetUp first loads the record engine, then
 * builds the database, then loads the SQL engine and optionally logs in; TearDown undoes this in
 * reverse. Tests make statements with the fixture's client id, read result rows as cursors, dump
 * files, probe locks from a forked child, and turn raised engine errors into SQL statuses.
 */
#include "tests/dataset/sql/SqlDriverFixture.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "binding/BseUtils.h"
#include "binding/BtrIntrf.h"
#include "engines/sql/SqlApi.h"
#include "tools/CreateRecord.h"

namespace sqldriver {
namespace {

using btrieve::kPositionBlockSize;
// The operation code that Protect sends to give an opened file an owner name.
constexpr uint16_t kSetOwner = 29;
// The buffer size that Records and LockedElsewhere read a record into.
constexpr uint16_t kMaxRecord = 4096;

// Each open file needs its own zero-filled block, and every later call on that file must pass the
// same Position.
struct Position {
  uint8_t block[kPositionBlockSize] = {};
};

// The key is taken by value and zero-padded to the whole key buffer, with one byte fewer declared,
// so a trailing zero always remains. The length is a local copy, so any length the engine writes
// back is lost; Records calls CallBtrieve itself for that reason.
int16_t Call(uint16_t op, Position& pos, void* data, uint16_t length, std::string key,
             int8_t keyNumber = 0) {
  key.resize(btrieve::kKeyBufferSize, '\0');
  return CallBtrieve(op, pos.block, data, &length, key.data(), btrieve::kKeyBufferSize - 1,
                     keyNumber, nullptr);
}

// The owner goes in the data buffer with its terminator counted: an empty owner sends one zero
// byte. The path goes in the key buffer.
int16_t Open(Position& pos, const std::string& path, const std::string& owner) {
  std::string name = owner;
  name.push_back('\0');
  return Call(btrieve::ops::kOpen, pos, name.data(), static_cast<uint16_t>(name.size()), path);
}

void Close(Position& pos) {
  char none = 0;
  Call(btrieve::ops::kClose, pos, &none, 0, "");
}

// The test database's files made through the library's binding of the record engine.
class BindingFiles : public sqltest::RecordFiles {
 public:
  // The create record is copied because the engine takes a writable buffer.
  void Create(const std::string& path, const std::string& createRecord) override {
    Position pos;
    std::string record = createRecord;
    ASSERT_EQ(Call(btrieve::ops::kCreate, pos, record.data(),
                   static_cast<uint16_t>(record.size()), path),
              0)
        << path;
  }
  // Each row is copied for the same reason. EXPECT lets the remaining rows be tried after one
  // fails. A failed Open returns before Close.
  void Insert(const std::string& path, const std::string& owner,
              const std::vector<std::string>& rows) override {
    Position pos;
    ASSERT_EQ(Open(pos, path, owner), 0) << path;
    for (std::string row : rows)
      EXPECT_EQ(Call(btrieve::ops::kInsert, pos, row.data(), static_cast<uint16_t>(row.size()),
                     ""),
                0)
          << path;
    Close(pos);
  }
  // The file is opened without an owner, then the owner name is passed as both the data buffer and
  // the key buffer, with its terminator counted.
  void Protect(const std::string& path, const std::string& owner) override {
    Position pos;
    ASSERT_EQ(Open(pos, path, ""), 0) << path;
    std::string name = owner;
    name.push_back('\0');
    ASSERT_EQ(Call(kSetOwner, pos, name.data(), static_cast<uint16_t>(name.size()), name), 0);
    Close(pos);
  }
};

}  // namespace

// BuildSqlDatabase decides which files to make; BindingFiles only carries out the engine calls, so
// the record engine must already be loaded.
void BuildTestDatabase(const std::string& dir, const std::string& dictionary) {
  BindingFiles files;
  sqltest::BuildSqlDatabase(files, dir, dictionary);
}

void SqlDriverTest::SetUp() {
  ASSERT_FALSE(temp_.path().empty());
  dir_ = temp_.path();
  // Both choices end with '/', so file names append directly: a directory "/t" gives "/t/dict/" or
  // "/t/".
  dictionary_ = dictionaryFolder_ ? dir_ + "/dict/" : dir_ + "/";
  std::filesystem::create_directories(dictionary_);
  ::unsetenv("MAROVELL_SQL_LOGIN_STATUS");
  ::setenv("MAROVELL_SQL_NAMES", Path("sqlnames.ini").c_str(), 1);
  registryRoot_ = dataset_test::LibraryRegistryRoot();
  const int16_t status = LoadBtrieveEngine(nullptr, nullptr);
  // The already-initialized status is accepted, so a record engine left loaded still passes.
  ASSERT_TRUE(status == 0 || status == kStatusAlreadyInitialized) << status;
  BuildTestDatabase(dir_, dictionary_);
  // An ASSERT inside the build returns only from its helper, so the fatal failure is checked here
  // before the SQL engine is loaded.
  if (HasFatalFailure()) return;
  ASSERT_EQ(LoadSqlEngine(), 0);
  if (logIn_) {
    ASSERT_EQ(sqlapi::XQLLogin("", "", dir_.c_str(), dictionary_.c_str(), "", 0), 0);
  }
}

// Logout runs even when logIn_ is false or SetUp stopped early.
void SqlDriverTest::TearDown() {
  sqlapi::XQLLogout();
  UnloadSqlEngine();
  UnloadBtrieveEngine();
  ::unsetenv("MAROVELL_SQL_LOGIN_STATUS");
}

TObjectPtr<TSSQLSqlStmt> SqlDriverTest::Statement(const std::string& text, int16_t value) {
  return MakeObject<TSSQLSqlStmt>(nullptr, clientId_, value, text.c_str(), nullptr);
}

// The cursor Execute leaves, whatever it is, is wrapped and owned by the returned pointer.
TObjectPtr<TBaseTable> SqlDriverTest::Run(TSqlStmt& stmt) {
  TBaseTable* cursor = nullptr;
  stmt.Execute(&cursor);
  return TObjectPtr<TBaseTable>(cursor);
}

// Rows are read until GetNextRecord raises EQueltEOFError, so an empty result gives an empty
// vector. Other exceptions propagate. Each id is the 4 bytes at offset 2 of the row buffer.
std::vector<int32_t> SqlDriverTest::Ids(TSqlStmt& stmt) {
  TObjectPtr<TBaseTable> cursor = Run(stmt);
  TCursorProps props;
  cursor->GetCursorProps(props);
  std::vector<uint8_t> row(props.RecordBufferSize);
  std::vector<int32_t> ids;
  try {
    for (;;) {
      cursor->GetNextRecord(0, row.data(), nullptr);
      ids.push_back(Load<int32_t>(row.data() + 2));
    }
  } catch (const EQueltEOFError&) {
  }
  return ids;
}

void SqlDriverTest::AddProcedure(const std::string& name, const std::string& text) {
  std::string row = sqltest::ProcRow(name, text);
  // The row is padded to procRowLength_, which RemakeProcedures can change, for example to 1200.
  row.resize(procRowLength_, '\0');
  // The dictionary owner is required because PROC.DDF is protected with it.
  BindingFiles().Insert(dictionary_ + "PROC.DDF", sqltest::kDictionaryOwner, {row});
}

void SqlDriverTest::RemakeProcedures(uint16_t rowLength) {
  const std::string path = dictionary_ + "PROC.DDF";
  std::filesystem::remove(path);
  BindingFiles files;
  // One key segment starts at byte 1 and spans the procedure name's size.
  files.Create(path, btrtools::CreateRecord(rowLength, {{btrtools::Segment{1, sqlengine::kProcNameSize}}}));
  files.Protect(path, sqltest::kDictionaryOwner);
  // Later AddProcedure calls pad rows to the new length.
  procRowLength_ = rowLength;
}

void SqlDriverTest::WriteRegistry(const std::string& sections) { registry_.Write(sections); }

std::vector<std::string> SqlDriverTest::Records(const std::string& file) {
  Position pos;
  std::vector<std::string> out;
  EXPECT_EQ(Open(pos, Path(file), ""), 0);
  std::string record(kMaxRecord, '\0');
  // The loop uses GetFirst once, then GetNext, on key 0; any nonzero status, end of file included,
  // ends it.
  for (uint16_t op = btrieve::ops::kGetFirst;; op = btrieve::ops::kGetNext) {
    // The length is reset before each read because the engine replaces it with the length it read;
    // substr keeps only those bytes.
    uint16_t length = kMaxRecord;
    std::string key(btrieve::kKeyBufferSize, '\0');
    if (CallBtrieve(op, pos.block, record.data(), &length, key.data(), btrieve::kKeyBufferSize - 1,
                    0, nullptr) != 0)
      break;
    out.push_back(record.substr(0, length));
  }
  Close(pos);
  return out;
}

int SqlDriverTest::LockedElsewhere(const std::string& file, uint32_t id) {
  const pid_t pid = ::fork();
  // The child opens the file with its own position and exits with the engine's status, or 100 if
  // Open fails. _exit skips the copied process's exit handlers.
  if (pid == 0) {
    Position pos;
    if (Open(pos, Path(file), "")) ::_exit(100);
    char record[kMaxRecord];
    // The key is the 4 bytes of id in host byte order.
    std::string key(reinterpret_cast<const char*>(&id), 4);
    ::_exit(Call(btrieve::ops::kGetEqual + btrieve::bias::kSingleNoWait, pos, record, kMaxRecord,
                 key));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that did not exit normally gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Catch clauses are tried in order, so an exception matching an earlier clause never reaches a
// later one. Exceptions matching none of them propagate.
int16_t SqlStatusOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQueltEOFError&) {
    return 9;
  } catch (const EScalableSQLEngineError& e) {
    return static_cast<int16_t>(e.NativeCode());
  } catch (const EQueltEngineError& e) {
    ADD_FAILURE() << "an engine error of code " << e.ErrorCode() << ", not an SQL status";
    return 0;
  }
  ADD_FAILURE() << "no error";
  return 0;
}

}  // namespace sqldriver
