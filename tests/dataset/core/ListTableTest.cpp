/*
 * Checks the database list tables, the configuration record and the index list by reading each of
 * them to the end. The DBListTest fixture holds a temporary registry, a registry root and a
 * configuration collection. A test adds configuration records with AddConfig and registry sections
 * with WriteRegistry before calling Open, which builds a list over both and opens its cursor. All
 * then drains any table with GetNextRecord until the EOF error, and the tests compare the
 * collected descriptors field by field.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataset/core/BseCfgrecord.h"
#include "dataset/core/BseListTable.h"
#include "dataset/core/IndexDesc.h"
#include "tests/dataset/core/CoreTestSupport.h"
#include "tests/dataset/support/FieldDescs.h"
#include "tests/dataset/support/TestSession.h"
#include "tests/platform/TempRegistry.h"

namespace {

using testing_core::CodeOf;

// The code of EQueltEOFError.
constexpr uint16_t kEOF = DBIERR_EOF;

// A configuration record with text values, laid out one after the other.
TBaseCfgrecord* AddConfig(TQueltCollection& config, const char* node,
                          std::vector<std::pair<std::string, std::string>> values) {
  std::vector<TFieldDesc> descriptors;
  std::string buffer;
  for (auto& [name, value] : values) {
    // Each field is numbered from 1 in order, starts where the buffer ends so far, and spans its
    // value plus the terminator appended below. For {TYPE, STANDARD} then {PATH, /data/alpha},
    // TYPE gets offset 0 and length 9, and PATH gets offset 9 and length 12.
    descriptors.push_back(dataset_test::FieldDesc(name.c_str())
                              .Number(static_cast<uint16_t>(descriptors.size() + 1))
                              .Place(static_cast<uint16_t>(buffer.size()),
                                     static_cast<uint16_t>(value.size() + 1)));
    buffer += value;
    buffer += '\0';
  }
  // The record is made with config as its collection, which is where the list tables look for
  // configuration databases.
  return NewObject<TBaseCfgrecord>(nullptr, buffer.data(), descriptors.data(),
                                   static_cast<int32_t>(descriptors.size()), node, &config);
}

class DBListTest : public ::testing::Test {
 protected:
  void WriteRegistry(const std::string& sections) { registry_.Write(sections); }

  TObjectPtr<TRegDBListTable> Open() {
    // Every delivered record carries the type string passed here as its DbType, for aliases and
    // configuration databases alike. A null root makes OpenCursor raise DBIERR_NOSUCHTABLE, as the
    // last list test shows.
    auto list = MakeObject<TRegDBListTable>(nullptr, &root_, "BTRIEVE", &config_, nullptr);
    list->OpenCursor();
    return list;
  }

  // Every record the list delivers.
  static std::vector<TDatabaseDesc> All(TBaseTable& list) {
    std::vector<TDatabaseDesc> all;
    TDatabaseDesc d;
    try {
      for (;;) {
        // The EOF error is the only way out of the loop, so any other error escapes to the test. d
        // is reused, and push_back keeps a copy of each record.
        list.GetNextRecord(0, &d, nullptr);
        all.push_back(d);
      }
    } catch (const EQueltEOFError&) {
    }
    return all;
  }

  test_support::TempRegistry registry_;
  TRegistryRoot root_ = dataset_test::LibraryRegistryRoot();
  TQueltCollection config_;
};

TEST_F(DBListTest, ConfigurationDatabasesComeFirstThenTheRegistryAliases) {
  // A DB OPEN node gives no entry of its own and its PATH is not taken: ALPHA appears once, with
  // the path of its DB INFO record.
  AddConfig(config_, "\\DATABASES\\ALPHA\\DB OPEN", {{"PATH", "/not/this"}});
  AddConfig(config_, "\\DATABASES\\ALPHA\\DB INFO", {{"TYPE", "STANDARD"}, {"PATH", "/data/alpha"}});
  // Gamma\Deeper is a key below an alias and yields no record. The list therefore holds four
  // entries: the configuration database first, then the three alias keys, each named in the letter
  // case of its key.
  WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\Beta]\r\n"
      "\"Description\"=\"Beta data\"\r\n"
      "\"PhysicalName\"=\"/data/beta\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\Gamma]\r\n"
      "\"PhysicalName\"=\"C:\\\\gamma\\\\\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\Gamma\\Deeper]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\Zeta]\r\n"
      "\"PhysicalName\"=\"/data/zeta/\"\r\n"
      "\"Description\"=dword:00000001\r\n");
  auto list = Open();
  EXPECT_EQ(list->State(), csOpened);
  std::vector<TDatabaseDesc> all = All(*list);
  // ASSERT rather than EXPECT, so the loop below never indexes want past its four entries.
  ASSERT_EQ(all.size(), 4u);
  struct Want {
    const char* name;
    const char* description;
    const char* path;
  } want[] = {
      {"ALPHA", "", "/data/alpha"},
      {"Beta", "Beta data", "/data/beta\\"},  // a separator follows the directory
      {"Gamma", "", "C:\\gamma\\"},          // already there: unchanged; no description
      {"Zeta", "", "/data/zeta/"},           // a description of another type reads empty
  };
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_STREQ(all[i].Name, want[i].name);
    EXPECT_STREQ(all[i].Description, want[i].description) << want[i].name;
    EXPECT_STREQ(all[i].PhysicalName, want[i].path) << want[i].name;
    EXPECT_STREQ(all[i].DbType, "BTRIEVE");
  }
  list->CloseCursor();
  EXPECT_EQ(list->State(), csClosed);
}

TEST_F(DBListTest, NamesLongerThanTheirFieldAreCutAndTerminated) {
  // The Name field holds 31 characters and a terminator, so a 40-character alias keeps its first
  // 31. The empty Description after it shows that the copy did not spill over.
  const std::string longAlias(40, 'A');
  AddConfig(config_, ("\\DATABASES\\" + longAlias + "\\DB INFO").c_str(), {});
  const std::string longKey(45, 'K');
  // The key name is cut the same way, and so is the 50-character description. With no path value,
  // the physical name stays empty.
  WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\" + longKey + "]\r\n"
                "\"Description\"=\"" + std::string(50, 'D') + "\"\r\n");
  auto list = Open();
  std::vector<TDatabaseDesc> all = All(*list);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(std::string(all[0].Name), longAlias.substr(0, 31));
  EXPECT_EQ(all[0].Description[0], '\0') << "the name ran into the description";
  EXPECT_EQ(std::string(all[1].Name), longKey.substr(0, 31));
  EXPECT_EQ(std::string(all[1].Description), std::string(31, 'D'));
  EXPECT_EQ(all[1].PhysicalName[0], '\0');
}

TEST_F(DBListTest, ThePathIsTheFirstFieldNamedPathOrPhysicalName) {
  AddConfig(config_, "\\DATABASES\\ONE\\DB INFO", {{"PhysicalName", "/one"}, {"PATH", "/late"}});
  AddConfig(config_, "\\DATABASES\\TWO\\DB INFO", {{"User", "x"}});
  AddConfig(config_, "DB INFO", {{"Path", "/short"}});
  // A base list with no registry root delivers only the configuration databases, and it reads them
  // without OpenCursor. The path is the first field named PATH or PhysicalName in any letter case,
  // so ONE takes /one and not the later PATH.
  auto list = MakeObject<TBaseDBListTable>(nullptr, nullptr, "STANDARD", &config_, nullptr);
  std::vector<TDatabaseDesc> all = All(*list);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_STREQ(all[0].Name, "ONE");
  EXPECT_STREQ(all[0].PhysicalName, "/one");
  EXPECT_STREQ(all[1].Name, "TWO");
  EXPECT_STREQ(all[1].PhysicalName, "");
  EXPECT_STREQ(all[2].Name, "");  // no alias after the prefix
  EXPECT_STREQ(all[2].PhysicalName, "/short");
  EXPECT_STREQ(all[2].DbType, "STANDARD");
}

TEST_F(DBListTest, MissingKeysEndTheListAndNoRootCannotOpen) {
  AddConfig(config_, "\\DATABASES\\ALPHA\\DB INFO", {});
  // A registry without the aliases key ends the list after the single configuration database, with
  // no error.
  WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n");
  auto list = Open();
  EXPECT_EQ(All(*list).size(), 1u);
  auto noRoot = MakeObject<TRegDBListTable>(nullptr, nullptr, "BTRIEVE", &config_, nullptr);
  EXPECT_EQ(CodeOf([&] { noRoot->OpenCursor(); }), DBIERR_NOSUCHTABLE);
  // A list with a root but no configuration collection still opens. Here it delivers nothing,
  // since the registry holds no aliases either.
  auto noConfig = MakeObject<TRegDBListTable>(nullptr, &root_, "BTRIEVE", nullptr, nullptr);
  noConfig->OpenCursor();
  EXPECT_TRUE(All(*noConfig).empty());
}

TEST(CfgrecordTest, KeepsDescriptorsAndTheValuesTheyReach) {
  TFieldDesc d[2] = {};
  std::strcpy(d[0].FieldName, "A");
  d[0].FieldOffset = 0;
  d[0].FieldLength = 3;
  std::strcpy(d[1].FieldName, "B");
  d[1].FieldOffset = 6;  // apart from the first: the values reach byte 9
  d[1].FieldLength = 3;
  // The literal is ten bytes with its terminator. A's three bytes are ab and a terminator, bytes 3
  // to 5 are dots, and B's three bytes are xyz.
  const char values[] = "ab\0...xyz";  // B's value fills its field, unterminated
  auto record = MakeObject<TBaseCfgrecord>(nullptr, values, d, 2, "\\NODE", nullptr);
  EXPECT_EQ(record->NodeName(), "\\NODE");
  EXPECT_EQ(record->FieldCount(), 2);
  // The record keeps the values up to the furthest field end, 6 + 3 = 9 bytes, not the array's
  // ten.
  EXPECT_EQ(record->Values().size(), 9u);
  // Field names match in any letter case, and A's text ends at its terminator.
  EXPECT_EQ(record->TextOf("a", "none"), "ab");
  EXPECT_EQ(record->TextOf("B", "none"), "xyz");  // read no further than the field
  // An unknown field name gives an empty string here, not the second argument.
  EXPECT_EQ(record->TextOf("C", "D"), "");
  // A count of zero drops every descriptor and value. A count of one with no values keeps the
  // descriptor, but its text is then empty.
  record->SetData(0, d, values);
  EXPECT_EQ(record->FieldCount(), 0);
  EXPECT_TRUE(record->Values().empty());
  record->SetData(1, d, nullptr);
  EXPECT_EQ(record->FieldCount(), 1);
  EXPECT_EQ(record->TextOf("A", "A"), "");
}

TEST(IndexListTest, DeliversEachDescriptorOnceThenEOF) {
  TIndexDesc rows[3] = {};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(rows[i].Name, sizeof rows[i].Name, "Index%d", i);
    rows[i].IndexNumber = static_cast<uint16_t>(i);
  }
  auto list = MakeObject<TIndexListTable>(nullptr, 3, rows, nullptr);
  // Each row is one TIndexDesc, copied whole. The memcmp over the full struct below also covers
  // padding, which is why rows was zero-initialised.
  EXPECT_EQ(list->GetRecordBufferSize(), sizeof(TIndexDesc));
  // A null buffer is refused without using up a row: the loop below still gets all three.
  EXPECT_EQ(CodeOf([&] { list->GetNextRecord(0, nullptr, nullptr); }), DBIERR_INVALIDPARAM);
  TIndexDesc d;
  for (int i = 0; i < 3; ++i) {
    list->GetNextRecord(0, &d, nullptr);
    EXPECT_EQ(std::memcmp(&d, &rows[i], sizeof d), 0) << i;
  }
  EXPECT_EQ(CodeOf([&] { list->GetNextRecord(0, &d, nullptr); }), kEOF);
  // The list does not rewind.
  list->SetToBegin();
  EXPECT_EQ(CodeOf([&] { list->GetNextRecord(0, &d, nullptr); }), kEOF);
}

}  // namespace
