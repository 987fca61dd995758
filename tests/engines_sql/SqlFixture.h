// The SQL engine's libraries loaded as the dataset library loads them, over the SQL test
// database (SqlDatabase.h) built in a temporary directory with the record engine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engines/sql/SqlApi.h"
#include "tests/engines_sql/SqlDatabase.h"
#include "tests/engines/EngineFixture.h"

namespace sqltest {

// The entry points the tests call, bound by name from the loaded libraries.
struct SqlApi {
  decltype(&_XQLCursor) cursor;
  decltype(&_XQLCompile) compile;
  decltype(&_XQLFree) free;
  decltype(&XQLExec) exec;
  decltype(&_XQLFetch) fetch;
  decltype(&XQLDescribe) describe;
  decltype(&XQLSubst) subst;
  decltype(&XQLVersion) version;
  decltype(&xFetch) xfetch;
  decltype(&xInsert) insert;
  decltype(&xUpdate) update;
  decltype(&xRemove) remove;
  decltype(&xReset) reset;
  decltype(&_XQLLogin) login;
  decltype(&_XQLLogout) logout;
  decltype(&SQLGetCountDatabaseNames) countLocal;
  decltype(&SQLGetCountRemoteDatabaseNames) countRemote;
  decltype(&SQLGetDatabaseNames) nextLocal;
  decltype(&SQLGetRemoteDatabaseNames) nextRemote;
};

// Binds the libraries once per process; fails the test when a name is missing.
const SqlApi& Api();
// The address of `name` in the SQL library at `path` (dlopen), or nullptr.
void* EntryIn(const std::string& path, const char* name);

struct Column {
  uint16_t type = 0, length = 0, decimals = 0;
  std::string name;
  size_t offset = 0;
};

// A fetched row and its columns.
struct Row {
  std::string bytes;
  const std::vector<Column>* columns = nullptr;
  std::string Text(size_t column) const;  // the image up to #0, trailing blanks cut
  int64_t Int(size_t column) const;       // little-endian signed integer image
  double Float(size_t column) const;      // 8-byte double image
  std::string Image(size_t column) const;
  uint32_t Position() const;              // the 4 bytes after the columns
};

class SqlTest : public enginetest::EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  int16_t Login(const std::string& user = "", const std::string& password = "");
  // Compiles `text` on a new cursor; the cursor id is kept for Free at tear-down.
  uint16_t Compile(const std::string& text, int16_t expect = 0);
  int16_t Subst(uint16_t cursor, const std::string& name, const std::string& value);
  std::vector<Column> Describe(uint16_t cursor);
  // One fetch of `count` rows; `status` gets the result.
  std::vector<Row> Fetch(uint16_t cursor, uint16_t option, int32_t count, int16_t& status);
  Row FetchOne(uint16_t cursor, uint16_t option, int16_t expect = 0);
  // Compiles, runs and reads every row of `text`.
  std::vector<Row> Query(const std::string& text);

  // Record images of the fixture's files, read with BTRCALL in key 0 order.
  std::vector<std::string> Records(const std::string& file);
  std::string ClientRecord(uint32_t id, const std::string& code, const std::string& name, const std::string& balance,
                           int year, int month, int day, bool active, double rate, const std::string& notes);
  std::string FeeRecord(uint32_t id, int32_t client, const std::string& amount, int16_t hours, int h, int m, int s,
                        int hundredths, const std::string& big);
  void AddProcedure(const std::string& name, const std::string& text);
  struct FieldDef {
    const char* name;
    uint8_t type;
    uint16_t offset, length;
    uint8_t decimals = 0;
  };
  // One more dictionary table over the record file `file` in the data directory.
  void AddTable(int16_t id, const std::string& name, const std::string& file, const std::string& createRecord,
                const std::vector<FieldDef>& fields, const std::vector<std::string>& records);

  std::string dictionary_;
  std::vector<uint16_t> cursors_;
  std::vector<Column> columns_;  // of the last Describe
};

}  // namespace sqltest
