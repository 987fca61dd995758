#include "tests/engines_sql/SqlFixture.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "platform/Module.h"

namespace sqltest {
namespace {

using enginetest::CreateRecord;
using enginetest::Pos;
using enginetest::Seg;

constexpr uint16_t kModifiable = 0x0002;
constexpr uint16_t kDuplicates = 0x0001;
constexpr uint8_t kIntegerKey = 1, kAutoIncKey = 15;
constexpr uint16_t kVariableLength = 0x0001;
constexpr size_t kClientFixed = 52;
constexpr const char* kOwner = "..VX....";
constexpr uint16_t kSetOwner = 29;

template <typename T>
void Bind(platform::ModuleHandle module, const char* name, T& out) {
  out = reinterpret_cast<T>(platform::GetProcAddress(module, name));
  if (!out) ADD_FAILURE() << "missing entry point " << name;
}

void Put(std::string& rec, size_t offset, const void* data, size_t n) { std::memcpy(rec.data() + offset, data, n); }

std::string FileRow(int16_t id, const std::string& name, const std::string& location, uint8_t flags = 0) {
  std::string row(97, '\0');
  Put(row, 0, &id, 2);
  std::string n = name, l = location;
  n.resize(20, ' ');
  l.resize(64, ' ');
  Put(row, 2, n.data(), 20);
  Put(row, 22, l.data(), 64);
  row[86] = static_cast<char>(flags);
  return row;
}

std::string FieldRow(uint16_t id, int16_t file, const std::string& name, uint8_t type, uint16_t offset,
                     uint16_t length, uint8_t decimals = 0) {
  std::string row(32, '\0');
  std::string n = name;
  n.resize(20, ' ');
  Put(row, 0, &id, 2);
  Put(row, 2, &file, 2);
  Put(row, 4, n.data(), 20);
  row[24] = static_cast<char>(type);
  Put(row, 25, &offset, 2);
  Put(row, 27, &length, 2);
  row[29] = static_cast<char>(decimals);
  return row;
}

}  // namespace

const SqlApi& Api() {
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

std::string Row::Text(size_t column) const {
  std::string image = Image(column);
  image.resize(::strnlen(image.c_str(), image.size()));
  while (!image.empty() && image.back() == ' ') image.pop_back();
  return image;
}

int64_t Row::Int(size_t column) const {
  const std::string image = Image(column);
  int64_t v = 0;
  std::memcpy(&v, image.data(), std::min<size_t>(8, image.size()));
  const size_t n = image.size();
  if (n < 8 && (static_cast<uint8_t>(image[n - 1]) & 0x80)) v |= ~int64_t{0} << (8 * n);
  return v;
}

double Row::Float(size_t column) const {
  double d;
  std::memcpy(&d, Image(column).data(), 8);
  return d;
}

uint32_t Row::Position() const {
  uint32_t pos;
  std::memcpy(&pos, bytes.data() + bytes.size() - 4, 4);
  return pos;
}

std::string Packed(const std::string& text, size_t length) {
  const bool negative = !text.empty() && text[0] == '-';
  std::string digits = negative ? text.substr(1) : text;
  digits.insert(0, 2 * length - 1 - digits.size(), '0');
  std::string out(length, '\0');
  for (size_t i = 0; i + 1 < length; ++i)
    out[i] = static_cast<char>(((digits[2 * i] - '0') << 4) | (digits[2 * i + 1] - '0'));
  out[length - 1] = static_cast<char>(((digits.back() - '0') << 4) | (negative ? 0x0D : 0x0F));
  return out;
}

std::string SqlTest::ClientRecord(uint32_t id, const std::string& code, const std::string& name,
                                  const std::string& balance, int year, int month, int day, bool active, double rate,
                                  const std::string& notes) {
  std::string rec(kClientFixed, '\0');
  Put(rec, 0, &id, 4);
  Put(rec, 4, enginetest::Rec(code, 8).data(), 8);
  Put(rec, 12, name.data(), std::min<size_t>(name.size(), 20));
  Put(rec, 33, Packed(balance, 6).data(), 6);
  rec[39] = static_cast<char>(day);
  rec[40] = static_cast<char>(month);
  const uint16_t y = static_cast<uint16_t>(year);
  Put(rec, 41, &y, 2);
  rec[43] = active;
  Put(rec, 44, &rate, 8);
  return rec + notes + std::string(1, '\0');
}

std::string SqlTest::FeeRecord(uint32_t id, int32_t client, const std::string& amount, int16_t hours, int h, int m,
                               int s, int hundredths, const std::string& big) {
  std::string rec(39, '\0');
  Put(rec, 0, &id, 4);
  Put(rec, 4, &client, 4);
  Put(rec, 8, Packed(amount, 5).data(), 5);
  Put(rec, 13, &hours, 2);
  rec[15] = static_cast<char>(hundredths);
  rec[16] = static_cast<char>(s);
  rec[17] = static_cast<char>(m);
  rec[18] = static_cast<char>(h);
  Put(rec, 19, big.data(), 20);
  return rec;
}

void SqlTest::AddProcedure(const std::string& name, const std::string& text) {
  std::string row(sqlengine::kProcRowSize, '\0');
  std::string n = name;
  n.resize(sqlengine::kProcNameSize, ' ');
  Put(row, 0, n.data(), n.size());
  Put(row, sqlengine::kProcNameSize, text.data(), text.size());
  Pos pos;
  ASSERT_EQ(process_.Open(pos, dictionary_ + "PROC.DDF", 0, kOwner), 0);
  ASSERT_EQ(process_.Insert(pos, row), 0);
  process_.Close(pos);
}

void SqlTest::AddTable(int16_t id, const std::string& name, const std::string& file, const std::string& createRecord,
                       const std::vector<FieldDef>& fields, const std::vector<std::string>& records) {
  Pos pos;
  ASSERT_EQ(process_.Open(pos, dictionary_ + "FILE.DDF", 0, kOwner), 0);
  ASSERT_EQ(process_.Insert(pos, FileRow(id, name, file)), 0);
  process_.Close(pos);
  ASSERT_EQ(process_.Open(pos, dictionary_ + "FIELD.DDF", 0, kOwner), 0);
  uint16_t fieldId = static_cast<uint16_t>(id * 100);
  for (const FieldDef& f : fields)
    ASSERT_EQ(process_.Insert(pos, FieldRow(++fieldId, id, f.name, f.type, f.offset, f.length, f.decimals)), 0);
  process_.Close(pos);
  ASSERT_EQ(process_.Create(Path(file), createRecord), 0);
  ASSERT_EQ(process_.Open(pos, Path(file)), 0);
  for (const std::string& r : records) ASSERT_EQ(process_.Insert(pos, r), 0);
  process_.Close(pos);
}

void SqlTest::SetUp() {
  EngineTest::SetUp();
  ::unsetenv("MAROVELL_SQL_LOGIN_STATUS");
  ::setenv("MAROVELL_SQL_NAMES", Path("sqlnames.ini").c_str(), 1);
  dictionary_ = dir_ + "/dict/";
  std::filesystem::create_directories(dictionary_);
  // The dictionary files are protected by the dictionary owner name, as the product's are.
  auto make = [&](const std::string& path, const std::string& create, const std::vector<std::string>& rows) {
    ASSERT_EQ(process_.Create(path, create), 0) << path;
    Pos pos;
    ASSERT_EQ(process_.Open(pos, path), 0);
    for (const std::string& r : rows) ASSERT_EQ(process_.Insert(pos, r), 0) << path;
    if (path.compare(0, dictionary_.size(), dictionary_) == 0) {
      std::string owner = kOwner, key = kOwner;
      owner.push_back('\0');
      key.push_back('\0');
      ASSERT_EQ(process_.Call(kSetOwner, pos, owner, key, 0), 0) << path;
    }
    process_.Close(pos);
  };
  make(dictionary_ + "FILE.DDF", CreateRecord(97, {{Seg{1, 2, 0, kIntegerKey}}}),
       {FileRow(1, "clients", "clients.dat"), FileRow(2, "fees", dir_ + "/fees.dat"),
        FileRow(3, "X$File", "FILE.DDF", 0x10)});
  make(dictionary_ + "FIELD.DDF", CreateRecord(32, {{Seg{1, 2, 0, kIntegerKey}}, {Seg{3, 2, kDuplicates, kIntegerKey}}}),
       {FieldRow(1, 1, "ID", 15, 0, 4), FieldRow(2, 1, "CODE", 0, 4, 8), FieldRow(3, 1, "NAME", 11, 12, 21),
        FieldRow(4, 1, "BALANCE", 5, 33, 6, 2), FieldRow(5, 1, "OPENED", 3, 39, 4),
        FieldRow(6, 1, "ACTIVE", 7, 43, 1), FieldRow(7, 1, "RATE", 2, 44, 8), FieldRow(8, 1, "NOTES", 12, 52, 200),
        FieldRow(9, 1, "UNUSED", 0, 0, 0), FieldRow(10, 2, "ID", 15, 0, 4), FieldRow(11, 2, "CLIENT", 1, 4, 4),
        FieldRow(12, 2, "AMOUNT", 5, 8, 5, 2), FieldRow(13, 2, "HOURS", 1, 13, 2), FieldRow(14, 2, "SPENT", 4, 15, 4),
        FieldRow(15, 2, "BIG", 8, 19, 20, 2)});
  Pos probe;  // the engine must name the owner to read the dictionary
  ASSERT_EQ(process_.Open(probe, dictionary_ + "FILE.DDF"), 51);
  make(dictionary_ + "INDEX.DDF", CreateRecord(10, {{Seg{1, 2, kDuplicates, kIntegerKey}}}), {});
  make(dictionary_ + "PROC.DDF", CreateRecord(sqlengine::kProcRowSize, {{Seg{1, 29}}}), {});
  make(Path("clients.dat"),
       CreateRecord(kClientFixed, {{Seg{1, 4, 0, kAutoIncKey}}, {Seg{5, 8, kDuplicates | kModifiable}}},
                    kVariableLength),
       {ClientRecord(1, "C001", "Smith & Sons", "123450", 2024, 3, 5, true, 1.5, "First note"),
        ClientRecord(2, "C002", "Jones", "-2025", 2023, 12, 31, false, 2.25, ""),
        ClientRecord(3, "C001", "Smith Again", "10", 0, 0, 0, true, 0.5, "Third")});
  make(Path("fees.dat"),
       CreateRecord(39, {{Seg{1, 4, 0, kAutoIncKey}}, {Seg{5, 4, kDuplicates | kModifiable, kIntegerKey}}}),
       {FeeRecord(1, 1, "10000", 2, 9, 30, 0, 50, "0001234567890123456I"),
        FeeRecord(2, 1, "5050", 1, 0, 0, 0, 0, "0000000000000000000{"),
        FeeRecord(3, 2, "1000", 3, 17, 5, 59, 99, "0000000000000000012}")});
}

void SqlTest::TearDown() {
  for (uint16_t c : cursors_) Api().free(c);
  Api().logout();
  EngineTest::TearDown();
}

int16_t SqlTest::Login(const std::string& user, const std::string& password) {
  return Api().login(user.c_str(), password.c_str(), dir_.c_str(), dictionary_.c_str(), "", 0);
}

uint16_t SqlTest::Compile(const std::string& text, int16_t expect) {
  uint16_t cursor = 0xFFFF;
  EXPECT_EQ(Api().cursor(&cursor), 0);
  cursors_.push_back(cursor);
  uint16_t length = static_cast<uint16_t>(text.size());
  EXPECT_EQ(Api().compile(cursor, &length, text.c_str()), expect) << text;
  return cursor;
}

int16_t SqlTest::Subst(uint16_t cursor, const std::string& name, const std::string& value) {
  return Api().subst(cursor, 1, static_cast<uint16_t>(name.size() + 1), name.c_str(),
                     static_cast<uint16_t>(value.size() + 1), value.c_str());
}

std::vector<Column> SqlTest::Describe(uint16_t cursor) {
  std::vector<Column> columns;
  size_t offset = sqlengine::kRowPrefixSize;
  for (uint16_t i = 1;; ++i) {
    Column c;
    uint16_t width = 0, nameLength = 256;
    char name[256] = {};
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
  size_t rowSize = sqlengine::kRowPrefixSize + sqlengine::kRowSuffixSize;
  for (const Column& c : columns_) rowSize += c.length;
  std::string buffer(rowSize * count, '\xEE');
  uint16_t length = static_cast<uint16_t>(buffer.size());
  int32_t rows = count;
  status = Api().fetch(cursor, option, &length, buffer.data(), &rows, 0, 0);
  std::vector<Row> out;
  for (int32_t i = 0; i < rows; ++i) out.push_back(Row{buffer.substr(i * rowSize, rowSize), &columns_});
  return out;
}

Row SqlTest::FetchOne(uint16_t cursor, uint16_t option, int16_t expect) {
  int16_t st;
  std::vector<Row> rows = Fetch(cursor, option, 1, st);
  EXPECT_EQ(st, expect);
  return rows.empty() ? Row{std::string(), &columns_} : rows[0];
}

std::vector<Row> SqlTest::Query(const std::string& text) {
  const uint16_t cursor = Compile(text);
  EXPECT_EQ(Api().exec(cursor), 0) << text;
  Describe(cursor);
  std::vector<Row> rows;
  int16_t st;
  for (auto batch = Fetch(cursor, sqlengine::kFetchFirst, 1, st); st == 0; batch = Fetch(cursor, sqlengine::kFetchNext, 1, st))
    rows.insert(rows.end(), batch.begin(), batch.end());
  EXPECT_EQ(st, sqlengine::kEndOfRows) << text;
  return rows;
}

std::vector<std::string> SqlTest::Records(const std::string& file) {
  Pos pos;
  EXPECT_EQ(process_.Open(pos, Path(file)), 0);
  std::vector<std::string> out = Scan(process_, pos, 0);
  process_.Close(pos);
  return out;
}

}  // namespace sqltest
