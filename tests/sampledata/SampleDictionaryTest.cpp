// The sample data set through its data dictionary: every field of every table read through
// the dataset library's table component is what the record-file layer reads from the same
// record, and the SQL engine answers over the data set through the names file it comes with.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "binding/BtrIntrf.h"
#include "classlib/SysUtils.h"
#include "dataset/components/BseMain.h"
#include "dataset/btrieve/BtrDatabase.h"
#include "dataset/components/BtrMain.h"
#include "dataset/core/BseEngine.h"
#include "dataset/core/BseDatabase.h"
#include "dataset/core/BseStmt.h"
#include "dataset/core/BseTable.h"
#include "dataset/core/CursorProps.h"
#include "recfiles/LayoutCatalogue.h"
#include "tests/platform/TempDir.h"
#include "tests/platform/TempRegistry.h"
#include "tools/SampleData.h"
#include "tools/SampleDictionary.h"

namespace fs = std::filesystem;
using namespace sampledata;

namespace {

std::string TrimmedRight(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// The record-file layer's reading of one record: the fields of its file's catalogue layout.
using LayerRecord = std::vector<std::shared_ptr<TFieldInfo>>;

class SampleDictionaryTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = std::make_unique<test_support::TempDir>("sampledict_test");
    registry_ = std::make_unique<test_support::TempRegistry>(temp_->File("hklm.reg"));
    Options options = DefaultOptions();
    options.registryFile = temp_->File("hklm.reg");
    // Beside the registry file, where the SQL engine looks for it by default.
    options.sqlNamesFile = temp_->File("sqlnames.ini");
    BuildDataSet(Dir(), options);
    for (const btrtools::DictTable& t : SampleTables()) layer_[t.name] = LayerRead(t);
    // The sessions load and start the record engine themselves.
    while (BtrieveLoaded()) UnloadBtrieveEngine();
  }
  static void TearDownTestSuite() {
    registry_.reset();
    temp_.reset();
  }
  void SetUp() override {
    StartupBseMain(TModuleKind::Program);
    StartupBtrMain();
  }
  void TearDown() override {
    ShutdownBtrMain();
    ShutdownBseMain();
    while (BtrieveLoaded()) UnloadBtrieveEngine();
  }

  static std::string Dir() { return temp_->File("data"); }

  // Every record of a table's file in key 0 order, through the record-file layer.
  static std::vector<LayerRecord> LayerRead(const btrtools::DictTable& table) {
    std::vector<std::string> records = ReadAllRecords((fs::path(Dir()) / table.location).string());
    std::vector<LayerRecord> out;
    for (const std::string& r : records) {
      auto layout = BuildCatalogueLayout(
          static_cast<uint8_t>(FindFileCode(ProductFile(table.location).layout)));
      layout->Buffer.assign(r.begin(), r.end());
      layout->UnpackFields();
      LayerRecord fields;
      for (int i = 0; i < layout->FieldCount; ++i) fields.push_back(layout->GetField(i));
      out.push_back(std::move(fields));
    }
    return out;
  }

  static inline std::unique_ptr<test_support::TempDir> temp_;
  static inline std::unique_ptr<test_support::TempRegistry> registry_;
  static inline std::map<std::string, std::vector<LayerRecord>> layer_;
};

TEST_F(SampleDictionaryTest, EveryCatalogueFileIsATableWithEveryFieldOfItsLayout) {
  std::vector<std::string> names;
  for (const btrtools::DictTable& t : SampleTables()) {
    names.push_back(t.name);
    const FileSpec& file = ProductFile(t.location);
    ASSERT_NE(file.layout, nullptr) << t.name;
    const auto layout = BuildCatalogueLayout(static_cast<uint8_t>(FindFileCode(file.layout)));
    ASSERT_EQ(t.fields.size(), static_cast<size_t>(layout->FieldCount)) << t.name;
    EXPECT_EQ(t.recordLength, file.recordLength) << t.name;
    for (const btrtools::DictField& f : t.fields)
      EXPECT_LE(f.offset + f.size, t.recordLength) << t.name << "." << f.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"YClient", "YCase", "CaseAddr", "Fee", "HFee", "Cal",
                                             "TrDesc"}));
}

TEST_F(SampleDictionaryTest, EveryFieldReadsThroughTheTableAsTheRecordFileLayerReadsIt) {
  for (const btrtools::DictTable& t : SampleTables()) {
    SCOPED_TRACE(t.name);
    const std::vector<LayerRecord>& expected = layer_[t.name];
    ASSERT_FALSE(expected.empty());
    TObjectPtr<TqbTable> table(NewObject<TqbTable>(nullptr));
    table->SetDatabaseName("MVWIN");  // the registry file's alias of the data directory
    table->SetTableName(t.name);
    table->Open();
    EXPECT_EQ(table->FieldCount(), static_cast<int>(t.fields.size()));
    table->First();
    for (size_t row = 0; row < expected.size(); ++row, table->Next()) {
      ASSERT_FALSE(table->Eof()) << "row " << row;
      for (size_t i = 0; i < t.fields.size(); ++i) {
        const btrtools::DictField& d = t.fields[i];
        const TFieldInfo& layer = *expected[row][i];
        TField* field = table->FieldByName(d.name);
        ASSERT_NE(field, nullptr) << d.name;
        SCOPED_TRACE(d.name + " of row " + std::to_string(row));
        switch (d.type) {
          case btrieve::kAutoIncrement: {
            int32_t number;
            std::memcpy(&number, layer.Value.data(), sizeof number);
            EXPECT_EQ(field->AsInteger(), number);
            break;
          }
          case btrieve::kDecimal:
            EXPECT_DOUBLE_EQ(field->AsFloat(), layer.GetAsFloat());
            break;
          default:
            // Text and dates as they stand: a string field without its padding, a text too
            // long for one (a memo) whole.
            EXPECT_EQ(field->AsString(), d.size > 255 ? layer.Value : TrimmedRight(layer.Value));
        }
      }
    }
    EXPECT_TRUE(table->Eof()) << "more rows than the file has";
  }
}

// The dictionary describes its own files too, as system tables that a table list shows only
// when asked for them.
TEST_F(SampleDictionaryTest, TheTableListNamesTheTablesAndTheDictionaryFilesOnlyWhenAsked) {
  std::vector<std::string> tables;
  for (const btrtools::DictTable& t : SampleTables()) tables.push_back(t.name);
  TqlDatabase* database = QbDefaultSession()->OpenDatabase("MVWIN");
  ASSERT_NE(database, nullptr);
  const auto names = [&](bool system) {
    TBaseTable* list = nullptr;
    database->Handle()->OpenTableList(false, nullptr, system, list);
    std::vector<uint8_t> record(TBtrTblListTable::kDescSize);
    std::vector<std::string> out;
    while (QbEngine()->GetNextRecord(list, 0, record.data(), nullptr) == 0)
      out.emplace_back(reinterpret_cast<const char*>(record.data()));
    QbEngine()->CloseCursor(list);
    return out;
  };
  EXPECT_EQ(names(false), tables);
  std::vector<std::string> all = tables;
  for (const char* own : {"X$File", "X$Field", "X$Index"}) all.push_back(own);
  EXPECT_EQ(names(true), all);
  QbDefaultSession()->CloseDatabase(database);
}

TEST_F(SampleDictionaryTest, AnSqlQueryRunsOverTheDataSetThroughItsNamesFile) {
  // What the record-file layer reads: fees per client and their sum.
  btrtools::DictTable fee;
  for (const btrtools::DictTable& t : SampleTables())
    if (t.name == "Fee") fee = t;
  double acme = 0;
  int acmeRows = 0;
  for (const LayerRecord& fields : layer_["Fee"]) {
    if (Trim(fields[1]->GetAsString()) != "ACME" || Trim(fields[3]->GetAsString()) != "F") continue;
    ++acmeRows;
    acme += fields[12]->GetAsFloat();
  }
  ASSERT_GT(acmeRows, 0);
  ASSERT_EQ(fee.fields[1].name, "ClientCode");
  ASSERT_EQ(fee.fields[12].name, "ActAmt");

  TqlDatabase* database = QbDefaultSession()->OpenDatabase("@MVWIN");
  ASSERT_NE(database, nullptr);
  TSqlStmt* statement = nullptr;
  database->Handle()->TextStatement(
      "SELECT COUNT(*), SUM(ActAmt) FROM Fee WHERE ClientCode = 'ACME' AND TrType = 'F'",
      statement);
  TBaseTable* executed = nullptr;
  statement->Execute(&executed);
  ASSERT_NE(executed, nullptr);
  TObjectPtr<TBaseTable> result(executed);
  TCursorProps props;
  result->GetCursorProps(props);
  std::vector<uint8_t> record(props.RecordBufferSize);
  result->GetNextRecord(0, record.data(), nullptr);
  int64_t count = 0;  // COUNT is a 64-bit integer, SUM of decimals a double
  double sum = 0;
  bool blank = true;
  result->GetField(1, record.data(), &count, blank);
  EXPECT_FALSE(blank);
  result->GetField(2, record.data(), &sum, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(count, acmeRows);
  EXPECT_DOUBLE_EQ(sum, acme);
  result.reset();
  FreeObject(statement);
  QbDefaultSession()->CloseDatabase(database);
}

}  // namespace
