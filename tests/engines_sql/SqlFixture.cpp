/*
 * Loads the SQL engine's two libraries once per process and binds their entry points by name into
 * an SqlApi. It also supplies SqlTest, a fixture that builds the test database with the engine's
 * own record calls before each test. Compile records every cursor it opens so TearDown can free
 * them before logging out. Describe computes each column's offset in a fetched row and keeps the
 * columns in columns_. Fetch sizes its buffer from columns_, and every Row it returns decodes
 * through a pointer to that member. Describe must therefore run for a cursor before its rows are
 * fetched.
 */
#include "tests/engines_sql/SqlFixture.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "platform/Module.h"

namespace sqltest {
namespace {

using enginetest::Pos;

constexpr uint16_t kSetOwner = 29;

// A missing name only adds a failure and leaves `out` null, so every later name is still bound.
template <typename T>
void Bind(platform::ModuleHandle module, const char* name, T& out) {
  out = reinterpret_cast<T>(platform::GetProcAddress(module, name));
  if (!out) ADD_FAILURE() << "missing entry point " << name;
}

// The database's files made through the engine's entry points, as the process client.
class StationFiles : public RecordFiles {
 public:
  explicit StationFiles(enginetest::Station& station) : station_(station) {}
  void Create(const std::string& path, const std::string& createRecord) override {
    ASSERT_EQ(station_.Create(path, createRecord), 0) << path;
  }
  void Insert(const std::string& path, const std::string& owner,
              const std::vector<std::string>& rows) override {
    enginetest::Pos pos;
    ASSERT_EQ(station_.Open(pos, path, 0, owner), 0) << path;
    for (const std::string& r : rows) ASSERT_EQ(station_.Insert(pos, r), 0) << path;
    station_.Close(pos);
  }
  // The owner is passed with a terminating zero in both the data and key buffers, under operation
  // kSetOwner.
  void Protect(const std::string& path, const std::string& owner) override {
    enginetest::Pos pos;
    ASSERT_EQ(station_.Open(pos, path), 0) << path;
    std::string name = owner + std::string(1, '\0'), key = name;
    ASSERT_EQ(station_.Call(kSetOwner, pos, name, key, 0), 0) << path;
    station_.Close(pos);
  }

 private:
  enginetest::Station& station_;
};

}  // namespace

const SqlApi& Api() {
  // The lambda runs once, on the first call; later calls return the same bound table.
  static SqlApi api = [] {
    SqlApi a{};
    const platform::ModuleHandle sql = platform::LoadLibrary("WSSQL32.DLL");
    const platform::ModuleHandle names = platform::LoadLibrary("WDBNM32.DLL");
    EXPECT_GT(sql, 32u);
    EXPECT_GT(names, 32u);
    Bind(sql, "_XQLCursor", a.cursor);
    Bind(sql, "_XQLCompile", a.compile);
    Bind(sql, "_XQLFree", a.free);
    Bind(sql, "XQLExec", a.exec);
    Bind(sql, "_XQLFetch", a.fetch);
    Bind(sql, "XQLDescribe", a.describe);
    Bind(sql, "XQLSubst", a.subst);
    Bind(sql, "XQLVersion", a.version);
    Bind(sql, "xFetch", a.xfetch);
    Bind(sql, "xInsert", a.insert);
    Bind(sql, "xUpdate", a.update);
    Bind(sql, "xRemove", a.remove);
    Bind(sql, "xReset", a.reset);
    Bind(sql, "_XQLLogin", a.login);
    Bind(sql, "_XQLLogout", a.logout);
    Bind(names, "SQLGetCountDatabaseNames", a.countLocal);
    Bind(names, "SQLGetCountRemoteDatabaseNames", a.countRemote);
    Bind(names, "SQLGetDatabaseNames", a.nextLocal);
    Bind(names, "SQLGetRemoteDatabaseNames", a.nextRemote);
    return a;
  }();
  return api;
}

void* EntryIn(const std::string& path, const char* name) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle ? ::dlsym(handle, name) : nullptr;
}

std::string Row::Image(size_t column) const {
  const Column& c = (*columns)[column];
  return bytes.substr(c.offset, c.length);
}

// Cuts at the first zero byte, then trims trailing blanks: "ab\0zz" and "ab  " both give "ab".
std::string Row::Text(size_t column) const {
  std::string image = Image(column);
  image.resize(::strnlen(image.c_str(), image.size()));
  while (!image.empty() && image.back() == ' ') image.pop_back();
  return image;
}

// The memcpy fills the low-order bytes on a little-endian host. Images shorter than 8 bytes are
// then sign-extended.
int64_t Row::Int(size_t column) const {
  const std::string image = Image(column);
  int64_t v = 0;
  std::memcpy(&v, image.data(), std::min<size_t>(8, image.size()));
  const size_t n = image.size();
  // Example: the two-byte image FF FF gives 0xFFFF, and since the top bit of byte 1 is set, ORing
  // ~0 << 16 makes it -1. The image must not be empty.
  if (n < 8 && (static_cast<uint8_t>(image[n - 1]) & 0x80)) v |= ~int64_t{0} << (8 * n);
  return v;
}

// Always reads 8 bytes, so the column must be 8 bytes long.
double Row::Float(size_t column) const {
  double d;
  std::memcpy(&d, Image(column).data(), 8);
  return d;
}

// Reads the final 4 bytes of the row image, past all columns.
uint32_t Row::Position() const {
  uint32_t pos;
  std::memcpy(&pos, bytes.data() + bytes.size() - 4, 4);
  return pos;
}

std::string SqlTest::ClientRecord(uint32_t id, const std::string& code, const std::string& name,
                                  const std::string& balance, int year, int month, int day, bool active, double rate,
                                  const std::string& notes) {
  return ClientRow(id, code, name, balance, year, month, day, active, rate, notes);
}

std::string SqlTest::FeeRecord(uint32_t id, int32_t client, const std::string& amount, int16_t hours, int h, int m,
                               int s, int hundredths, const std::string& big) {
  return FeeRow(id, client, amount, hours, h, m, s, hundredths, big);
}

void SqlTest::AddProcedure(const std::string& name, const std::string& text) {
  // PROC.DDF is protected, so the insert must name the dictionary owner.
  StationFiles(process_).Insert(dictionary_ + "PROC.DDF", kDictionaryOwner, {ProcRow(name, text)});
}

void SqlTest::AddTable(int16_t id, const std::string& name, const std::string& file, const std::string& createRecord,
                       const std::vector<FieldDef>& fields, const std::vector<std::string>& records) {
  StationFiles files(process_);
  files.Insert(dictionary_ + "FILE.DDF", kDictionaryOwner, {FileRow(id, name, file)});
  std::vector<std::string> fieldRows;
  // Field ids start after id*100, so table 9's fields are 901, 902 and so on. They stay clear of
  // the base rows 1 to 15.
  uint16_t fieldId = static_cast<uint16_t>(id * 100);
  for (const FieldDef& f : fields)
    fieldRows.push_back(FieldRow(++fieldId, id, f.name, f.type, f.offset, f.length, f.decimals));
  files.Insert(dictionary_ + "FIELD.DDF", kDictionaryOwner, fieldRows);
  // The dictionary rows go in first; the record file is then created in the data directory and
  // filled without an owner.
  files.Create(Path(file), createRecord);
  files.Insert(Path(file), "", records);
}

void SqlTest::SetUp() {
  EngineTest::SetUp();
  ::unsetenv("MAROVELL_SQL_LOGIN_STATUS");
  ::setenv("MAROVELL_SQL_NAMES", Path("sqlnames.ini").c_str(), 1);
  // Ends with "/" because BuildSqlDatabase appends the dictionary file names directly.
  dictionary_ = dir_ + "/dict/";
  std::filesystem::create_directories(dictionary_);
  StationFiles files(process_);
  BuildSqlDatabase(files, dir_, dictionary_);
  // An ASSERT inside StationFiles ends only that helper, so fatal failures are checked here.
  if (HasFatalFailure()) return;
  enginetest::Pos probe;  // the engine must name the owner to read the dictionary
  ASSERT_EQ(process_.Open(probe, dictionary_ + "FILE.DDF"), 51);
}

void SqlTest::TearDown() {
  // Covers only cursors made by Compile. The logout comes after they are freed.
  for (uint16_t c : cursors_) Api().free(c);
  Api().logout();
  EngineTest::TearDown();
}

int16_t SqlTest::Login(const std::string& user, const std::string& password) {
  return Api().login(user.c_str(), password.c_str(), dir_.c_str(), dictionary_.c_str(), "", 0);
}

uint16_t SqlTest::Compile(const std::string& text, int16_t expect) {
  // The cursor id is recorded even when the cursor call fails or the compile returns an unexpected
  // status.
  uint16_t cursor = 0xFFFF;
  EXPECT_EQ(Api().cursor(&cursor), 0);
  cursors_.push_back(cursor);
  uint16_t length = static_cast<uint16_t>(text.size());
  EXPECT_EQ(Api().compile(cursor, &length, text.c_str()), expect) << text;
  return cursor;
}

int16_t SqlTest::Subst(uint16_t cursor, const std::string& name, const std::string& value) {
  // Both lengths count the terminating zero: name "id" is sent as 3 bytes.
  return Api().subst(cursor, 1, static_cast<uint16_t>(name.size() + 1), name.c_str(),
                     static_cast<uint16_t>(value.size() + 1), value.c_str());
}

std::vector<Column> SqlTest::Describe(uint16_t cursor) {
  std::vector<Column> columns;
  // Offsets accumulate after the row prefix: columns of lengths 4 and 8 get kRowPrefixSize and
  // kRowPrefixSize + 4.
  size_t offset = sqlengine::kRowPrefixSize;
  for (uint16_t i = 1;; ++i) {
    Column c;
    uint16_t width = 0, nameLength = 256;
    char name[256] = {};
    // Columns are numbered from 1. nameLength goes in as the buffer size and comes back as the
    // name's length.
    const int16_t st = Api().describe(cursor, i, &c.type, &c.length, &c.decimals, &width, &nameLength, name);
    if (st == sqlengine::kNoSuchColumn) break;
    EXPECT_EQ(st, 0);
    if (st) break;
    c.name.assign(name, nameLength);
    c.offset = offset;
    offset += c.length;
    columns.push_back(c);
  }
  columns_ = columns;
  return columns;
}

std::vector<Row> SqlTest::Fetch(uint16_t cursor, uint16_t option, int32_t count, int16_t& status) {
  // Example: two 4-byte columns and count 1 need kRowPrefixSize + kRowSuffixSize + 8 bytes.
  size_t rowSize = sqlengine::kRowPrefixSize + sqlengine::kRowSuffixSize;
  for (const Column& c : columns_) rowSize += c.length;
  std::string buffer(rowSize * count, '\xEE');
  uint16_t length = static_cast<uint16_t>(buffer.size());
  int32_t rows = count;
  status = Api().fetch(cursor, option, &length, buffer.data(), &rows, 0, 0);
  std::vector<Row> out;
  // Only as many rows as the call reports are cut from the buffer. Each Row points at columns_, so
  // a later Describe changes how earlier rows decode.
  for (int32_t i = 0; i < rows; ++i) out.push_back(Row{buffer.substr(i * rowSize, rowSize), &columns_});
  return out;
}

Row SqlTest::FetchOne(uint16_t cursor, uint16_t option, int16_t expect) {
  int16_t st;
  std::vector<Row> rows = Fetch(cursor, option, 1, st);
  EXPECT_EQ(st, expect);
  // With no row fetched, an empty Row is returned, still tied to columns_.
  return rows.empty() ? Row{std::string(), &columns_} : rows[0];
}

std::vector<Row> SqlTest::Query(const std::string& text) {
  const uint16_t cursor = Compile(text);
  EXPECT_EQ(Api().exec(cursor), 0) << text;
  Describe(cursor);
  std::vector<Row> rows;
  int16_t st;
  // Rows are read one per fetch until any nonzero status, which is then expected to be kEndOfRows.
  for (auto batch = Fetch(cursor, sqlengine::kFetchFirst, 1, st); st == 0; batch = Fetch(cursor, sqlengine::kFetchNext, 1, st))
    rows.insert(rows.end(), batch.begin(), batch.end());
  EXPECT_EQ(st, sqlengine::kEndOfRows) << text;
  return rows;
}

std::vector<std::string> SqlTest::Records(const std::string& file) {
  Pos pos;
  EXPECT_EQ(process_.Open(pos, Path(file)), 0);
  // The file is opened without an owner and read along key 0.
  std::vector<std::string> out = Scan(process_, pos, 0);
  process_.Close(pos);
  return out;
}

}  // namespace sqltest
