// The stored procedures of a dictionary, listed and run, and the session's database list:
// registry aliases, then the engine's local and remote databases.
#include <cstring>
#include <fstream>
#include <vector>

#include "tests/dataset/sql/SqlDriverFixture.h"

namespace sqldriver {
namespace {

class SqlListTest : public SqlDriverTest {
 protected:
  std::vector<std::string> Procedures() {
    auto list = MakeObject<TBtrSqlProcTable>(nullptr, clientId_, 1, 2, 3, dictionary_, nullptr);
    list->OpenCursor();
    std::vector<std::string> names;
    char entry[TBtrSqlProcTable::kProcEntrySize + 8];
    try {
      for (;;) {
        std::memset(entry, 0x55, sizeof entry);
        list->GetRecord(0, entry, nullptr);
        EXPECT_EQ(entry[TBtrSqlProcTable::kProcEntrySize - 1], 0);
        EXPECT_EQ(entry[TBtrSqlProcTable::kProcEntrySize], 0x55);  // nothing past the entry
        names.emplace_back(entry);
      }
    } catch (const EQueltEOFError&) {
    }
    return names;
  }

};

TEST_F(SqlListTest, StoredProceduresAreListedAndRun) {
  EXPECT_TRUE(Procedures().empty());
  AddProcedure("RICHCLIENTS", "SELECT ID, NAME FROM clients WHERE BALANCE > @min ORDER BY ID");
  AddProcedure("ALLFEES", "SELECT ID FROM fees ORDER BY ID");
  EXPECT_EQ(Procedures(), (std::vector<std::string>{"ALLFEES", "RICHCLIENTS"}));

  auto stmt = Statement("EXEC richclients", 1);
  stmt->BindParams(0, nullptr, nullptr);
  ASSERT_EQ(sqlapi::XQLSubst(stmt->CursorId(), 1, 4, "min", 2, "5"), 0);
  auto cursor = Run(*stmt);
  TCursorProps props;
  cursor->GetCursorProps(props);
  EXPECT_EQ(+props.FieldCount, 2);
  std::vector<uint8_t> row(props.RecordBufferSize);
  cursor->GetNextRecord(0, row.data(), nullptr);
  int32_t id;
  std::memcpy(&id, row.data() + 2, 4);
  EXPECT_EQ(id, 1);
  EXPECT_THROW(cursor->GetNextRecord(0, row.data(), nullptr), EQueltEOFError);

  EXPECT_EQ(SqlStatusOf([&] { Statement("EXEC nosuch", 1); }), 211);
}

// Rows longer than the cursor reads are read in part: the name is at their start.
TEST_F(SqlListTest, ProceduresOfLongerRowsAreListed) {
  RemakeProcedures(1200);
  AddProcedure("RICHCLIENTS", "SELECT ID FROM clients");
  AddProcedure("ALLFEES", "SELECT ID FROM fees");
  EXPECT_EQ(Procedures(), (std::vector<std::string>{"ALLFEES", "RICHCLIENTS"}));
}

TEST_F(SqlListTest, DatabaseListHasAliasesThenLocalThenRemoteNames) {
  WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\MVWIN]\r\n"
                "\"Description\"=\"Marovell data\"\r\n\"PhysicalName\"=\"" + dir_ + "\"\r\n");
  std::ofstream(Path("sqlnames.ini")) << "[Remote]\nFAR=" << dir_ << "\n[Local]\nSALES=" << dir_
                                      << ";" << dictionary_ << "\nHR=" << dir_ << "\n";
  TQueltCollection config;
  auto list = MakeObject<TSSQLDatabaseTable>(nullptr, &registryRoot_, &config, nullptr);
  std::vector<TDatabaseDesc> all;
  TDatabaseDesc d;
  try {
    for (;;) {
      std::memset(&d, 0x55, sizeof d);
      list->GetNextRecord(0, &d, nullptr);
      all.push_back(d);
    }
  } catch (const EQueltEOFError&) {
  }
  ASSERT_EQ(all.size(), 4u);
  EXPECT_STREQ(all[0].Name, "MVWIN");
  EXPECT_STREQ(all[0].PhysicalName, (dir_ + "\\").c_str());  // a directory, as aliases give it
  struct Expected {
    const char* name;
    const char* description;
  } sql[] = {{"@SALES", "LOCAL"}, {"@HR", "LOCAL"}, {"@FAR", "REMOTE"}};
  for (int i = 0; i < 3; ++i) {
    const TDatabaseDesc& e = all[i + 1];
    EXPECT_STREQ(e.Name, sql[i].name);
    EXPECT_STREQ(e.PhysicalName, sql[i].name);
    EXPECT_STREQ(e.Description, sql[i].description);
    EXPECT_STREQ(e.DbType, "BTRIEVE");
    EXPECT_EQ(+e.Name[31], 0);  // the descriptor is zero-filled around the texts
  }
  // The list is made once: the list cursor does not rewind.
  EXPECT_THROW(list->GetNextRecord(0, &d, nullptr), EQueltEOFError);
}

}  // namespace
}  // namespace sqldriver
