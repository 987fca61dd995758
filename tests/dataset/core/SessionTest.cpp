// The engine session: names resolved as directories or aliases, the parameter text, aliases
// as configuration records and in the registry, the configuration tree, code-page
// conversion, information records and the bounded copies into them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "EngineTestSupport.h"

namespace {

using testing_core::CodeOf;
using namespace testing_engine;

constexpr uint16_t kEOF = DBIERR_EOF;

class SessionTest : public ::testing::Test {
 protected:
  // The directory /data given here is what GetSessionCountAndDirectory copies out in the last
  // test.
  void SetUp() override { session_ = MakeObject<TTestSession>(nullptr, nullptr, "S", "/data"); }

  test_support::TempRegistry registry_;  // before the session: sessions read the registry
  TObjectPtr<TTestSession> session_;
};

// ---- names --------------------------------------------------------------------------------

TEST_F(SessionTest, APathNameResolvesAsADirectory) {
  const struct {
    const char* name;
    const char* physical;
  } cases[] = {
      {"C:\\DATA", "C:\\DATA\\"},  {"C:\\DATA\\", "C:\\DATA\\"}, {"/srv/data", "/srv/data\\"},
      {"/srv/data/", "/srv/data/"}, {"fees.dat", "fees.dat\\"},
  };
  for (const auto& c : cases) {
    TDatabaseDesc d;
    // The 0x55 fill makes any field left unwritten or unterminated fail the comparisons.
    std::memset(&d, 0x55, sizeof d);
    session_->ResolveName(c.name, d, 1);
    EXPECT_STREQ(d.Name, "PATH") << c.name;
    EXPECT_STREQ(d.Description, "PATH") << c.name;
    // A backslash is added unless the name already ends in a backslash or a slash. Even a bare
    // file name resolves as a directory.
    EXPECT_STREQ(d.PhysicalName, c.physical) << c.name;
    EXPECT_STREQ(d.DbType, "STANDARD") << c.name;  // a path always takes the base type
  }
}

TEST_F(SessionTest, AnAliasResolvesFromTheRegistryAndAnUnknownOneRaises) {
  registry_.Write(
      "[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\MVWIN]\r\n"
      "\"PhysicalName\"=\"/srv/mv\"\r\n"
      "\"Description\"=\"Marovell\"\r\n");
  TDatabaseDesc d = {};
  // The alias is looked up in any letter case and reported in the case of its key. Its physical
  // name gets a trailing backslash, as a path does.
  session_->ResolveName("mvwin", d, 0);
  EXPECT_STREQ(d.Name, "MVWIN");
  EXPECT_STREQ(d.Description, "Marovell");
  EXPECT_STREQ(d.PhysicalName, "/srv/mv\\");
  EXPECT_STREQ(d.DbType, "STANDARD");
  session_->ResolveName("MVWIN", d, 1);  // flag 1 leaves the type the list gave
  // The type kept with flag 1 is the session's driver name, the one DriverName returns in the last
  // test.
  EXPECT_STREQ(d.DbType, "QUELT");
  try {
    session_->ResolveName("NOSUCH", d, 0);
    // FAIL is reached only if ResolveName returns instead of raising.
    FAIL();
  } catch (const EQueltEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), DBIERR_UNKNOWNDB);
    // The error's context is the name as it was given.
    EXPECT_EQ(e.Context(), "NOSUCH");
  }
  EXPECT_EQ(CodeOf([&] { session_->ResolveName(nullptr, d, 0); }), DBIERR_INVALIDPARAM);
  // The alias lists were freed each time.
  EXPECT_EQ(session_->ListCursors().Count(), 0);
}

TEST_F(SessionTest, OpenDatabaseResolvesTheNameAndAsksTheDriver) {
  TBaseDatabase* db = nullptr;
  session_->AddAlias("Accounts", "STANDARD", "PATH:\"/srv/acc\";", 0);
  // The name matches the alias in another letter case. The descriptor keeps the case the alias was
  // added in, and Directory is the PATH value without an added separator.
  session_->OpenDatabase("ACCOUNTS", TDatabaseOpenArgs{}, db);
  ASSERT_NE(db, nullptr);
  EXPECT_STREQ(db->Descriptor().Name, "Accounts");
  EXPECT_STREQ(db->Directory(), "/srv/acc");
  // The opened database joins the session's Databases collection.
  EXPECT_EQ(session_->Databases().IndexOf(db), 0);
  EXPECT_EQ(CodeOf([&] { session_->OpenDatabase(nullptr, TDatabaseOpenArgs{}, db); }),
            DBIERR_INVALIDPARAM);
  // A refused open leaves db null, even after an earlier success.
  EXPECT_EQ(db, nullptr);
}

// ---- parameter text ------------------------------------------------------------------------

TEST(ParamTextTest, QuotedValuesAreKeptWholeAndUnfinishedPairsDropped) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* text;
    Pairs pairs;
  } cases[] = {
      {"PATH:\"C:\\a;b:c\";USER NAME:\"bob\";", {{"PATH", "C:\\a;b:c"}, {"USER NAME", "bob"}}},
      {"A:\"1\";B:\"2", {{"A", "1"}}},
      {"A:\"\";", {{"A", ""}}},
      {"A:\"x\"\"y\";", {{"A", "x"}, {"", "y"}}},
      {"", {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) {
    Pairs got;
    // Each pair is a name, a colon, a quoted value and a semicolon. Colons and semicolons inside
    // the quotes belong to the value, and a pair missing its closing quote and semicolon is
    // dropped. An empty value is kept, a quoted text right after a closed one becomes a pair with
    // an empty name, and empty or null text gives no pairs.
    for (const TParamPair& p : ParseParamText(c.text)) got.emplace_back(p.Name, p.Value);
    EXPECT_EQ(got, c.pairs) << (c.text ? c.text : "(null)");
  }
}

// ---- configuration records ----------------------------------------------------------------

TEST_F(SessionTest, AddAliasKeepsItsParametersAsAConfigurationRecord) {
  session_->AddAlias("ACC", "STANDARD", "PATH:\"/srv/a;b\";USER NAME:\"bob\";", -1);
  char values[kParamValuesMax] = {};
  TFieldDesc descriptors[4] = {};
  int32_t count = 0;
  // The record gets one field per pair, numbered from 1, with the values packed one after another.
  // /srv/a;b is 8 characters, so PATH spans 9 bytes from offset 0 and USER NAME starts at 9.
  session_->FindConfig("\\DATABASES\\ACC\\DB INFO", values, sizeof values, descriptors, 4, count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(descriptors[0].FieldNumber, 1);
  EXPECT_STREQ(descriptors[0].FieldName, "PATH");
  EXPECT_EQ(descriptors[0].FieldOffset, 0);
  EXPECT_EQ(descriptors[0].FieldLength, 9);
  EXPECT_STREQ(values, "/srv/a;b");
  EXPECT_EQ(descriptors[1].FieldNumber, 2);
  EXPECT_EQ(descriptors[1].FieldOffset, 9);
  EXPECT_STREQ(values + 9, "bob");
  // A second alias of the same name replaces the first's parameters: a database reopened
  // under it gets the new ones.
  session_->AddAlias("ACC", "STANDARD", "PATH:\"/other\";", -1);
  session_->FindConfig("\\DATABASES\\ACC\\DB INFO", values, sizeof values, descriptors, 4, count);
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(values, "/other");
  // The replacing alias leaves one record, not two.
  EXPECT_EQ(session_->ConfigRecords().Count(), 1);
}

TEST_F(SessionTest, AddAliasRefusesParametersThatDoNotFitTheirRecord) {
  const std::string longValue = "PATH:\"" + std::string(1100, 'v') + "\";";
  // A value of 1100 characters is refused, and so is a parameter name of 40.
  EXPECT_EQ(CodeOf([&] { session_->AddAlias("ACC", "", longValue.c_str(), 0); }),
            DBIERR_INVALIDPARAM);
  const std::string longName = std::string(40, 'N') + ":\"v\";";
  EXPECT_EQ(CodeOf([&] { session_->AddAlias("ACC", "", longName.c_str(), 0); }),
            DBIERR_INVALIDPARAM);
  // Neither refused call left a record behind.
  EXPECT_EQ(session_->ConfigRecords().Count(), 0);
  // Exactly full: 1024 characters and the terminator.
  const std::string fits = "PATH:\"" + std::string(1024, 'v') + "\";";
  session_->AddAlias("ACC", "", fits.c_str(), 0);
  EXPECT_EQ(session_->ConfigRecords().Count(), 1);
}

TEST_F(SessionTest, ConfigurationRecordsAreFoundModifiedAndDeletedByPath) {
  TFieldDesc d = {};
  std::strcpy(d.FieldName, "PATH");
  // Length 3 covers /a or /b plus a terminator.
  d.FieldLength = 3;
  session_->AddConfig("\\DATABASES\\A\\DB INFO", "/a", &d, 1);
  session_->AddConfig("\\DATABASES\\B\\DB INFO", "/b", &d, 1);
  session_->ConfigExists("\\B\\");
  EXPECT_EQ(CodeOf([&] { session_->ConfigExists("\\C\\"); }), kEOF);

  char values[8] = {};
  TFieldDesc out[1] = {};
  int32_t count = 0;
  // The path is compared exactly, letter case included.
  EXPECT_EQ(CodeOf([&] {
              session_->FindConfig("\\databases\\a\\db info", values, 8, out, 1, count);
            }),
            kEOF);
  session_->ModifyConfig("\\DATABASES\\A\\DB INFO", "/z", &d, 1);
  session_->FindConfig("\\DATABASES\\A\\DB INFO", values, 8, out, 1, count);
  // ModifyConfig replaced A's old value /a.
  EXPECT_STREQ(values, "/z");
  // A record larger than the caller's buffers is refused rather than cut.
  EXPECT_EQ(CodeOf([&] { session_->FindConfig("\\DATABASES\\A\\DB INFO", values, 2, out, 1, count); }),
            DBIERR_INVALIDPARAM);
  EXPECT_EQ(CodeOf([&] { session_->ModifyConfig("\\NONE", "/z", &d, 1); }), DBIERR_RECNOTFOUND);

  session_->DeleteConfig("\\DATABASES\\");  // every record whose path holds it
  EXPECT_EQ(session_->ConfigRecords().Count(), 0);
  EXPECT_EQ(CodeOf([&] { session_->DeleteConfig("\\DATABASES\\"); }), DBIERR_RECNOTFOUND);
}

// ---- registry -----------------------------------------------------------------------------

TEST_F(SessionTest, SaveAliasWritesTheRegistryAndDeleteAliasRemovesTheKey) {
  // The parameters become string values of the alias key; the semicolon inside the quoted
  // description stays in the value.
  session_->SaveAlias("NEWDB", "PhysicalName:\"/srv/new\";Description:\"New; one\";");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Quelt\\Btrieve\\Aliases\\NEWDB"));
  EXPECT_EQ(reg.ReadString("PhysicalName"), "/srv/new");
  EXPECT_EQ(reg.ReadString("Description"), "New; one");
  TDatabaseDesc d = {};
  session_->ResolveName("NEWDB", d, 0);
  // The saved alias resolves like any registry alias, with the separator added.
  EXPECT_STREQ(d.PhysicalName, "/srv/new\\");

  // Deleting matches the alias name in any letter case and removes only its key, keeping the
  // aliases key above it.
  session_->DeleteAlias("newdb");
  EXPECT_FALSE(reg.KeyExists("Software\\Quelt\\Btrieve\\Aliases\\NEWDB"));
  EXPECT_TRUE(reg.KeyExists("Software\\Quelt\\Btrieve\\Aliases"));
  session_->DeleteAlias("newdb");  // a missing alias is nothing to delete
}

TEST_F(SessionTest, SaveAliasReportsAKeyItCannotCreate) {
  registry_.MakeUnwritable();
  try {
    session_->SaveAlias("NEWDB", "PhysicalName:\"/srv/new\";");
    FAIL() << "a registry that cannot be written was reported as saved";
  } catch (const EQueltEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), DBIERR_CFGCANNOTWRITE);
    // The raised error's context names the alias that could not be saved.
    EXPECT_NE(e.Context().find("NEWDB"), std::string::npos);
  }
}

// Every row of a configuration tree as "node=value".
std::vector<std::string> Rows(TBaseTable& tree) {
  std::vector<std::string> rows;
  TConfigTreeRow row;
  try {
    for (;;) {
      tree.GetNextRecord(0, &row, nullptr);
      // Every row is expected to report data type 1, numbers included.
      EXPECT_EQ(row.iDataType, 1);
      rows.push_back(std::string(row.szNodeName) + "=" + row.szValue);
    }
  } catch (const EQueltEOFError&) {
  }
  return rows;
}

TEST_F(SessionTest, ConfigTreeShowsTheAliasValuesWithUserAsUserName) {
  registry_.Write(
      "[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\MVWIN]\r\n"
      "\"User\"=\"bob\"\r\n"
      "\"PhysicalName\"=\"/srv/mv\"\r\n"
      "\"Count\"=dword:0000001f\r\n"
      "\"Bin\"=hex:01,02\r\n"
      "\"Long\"=\"" + std::string(200, 'L') + "\"\r\n");
  TBaseTable* tree = nullptr;
  // The opened tree is held among the session's list cursors, and it is freed by hand below.
  session_->OpenConfigTree("\\DATABASES\\MVWIN\\DB OPEN", tree);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(session_->ListCursors().IndexOf(tree), 0);
  // User is shown as USER NAME, the dword 0x1f as 31, the binary value not at all, and the
  // 200-character value is cut to 127. The rows do not come in the order the values were written.
  EXPECT_EQ(Rows(*tree), (std::vector<std::string>{"Count=31", "Long=" + std::string(127, 'L'),
                                                   "PhysicalName=/srv/mv", "USER NAME=bob"}));
  FreeObject(tree);
}

TEST_F(SessionTest, ConfigTreeOfAPathOrAMissingAliasOrAnotherNode) {
  const struct {
    const char* path;
    std::vector<std::string> rows;
  } cases[] = {
      {"\\DATABASES\\/srv/x\\DB INFO", {"PATH=/srv/x", "USER NAME="}},
      {"\\DATABASES\\NOSUCH\\DB INFO", {}},
      {"\\DRIVERS\\BTRIEVE", {}},
  };
  // A path in the alias place gives a PATH row and an empty USER NAME. An unknown alias and a node
  // outside the databases give an empty tree rather than an error, and a tree is returned each
  // time.
  for (const auto& c : cases) {
    TBaseTable* tree = nullptr;
    session_->OpenConfigTree(c.path, tree);
    EXPECT_EQ(Rows(*tree), c.rows) << c.path;
    FreeObject(tree);
  }
  // An alias key without a user value still gets its empty USER NAME row.
  registry_.Write("[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\PLAIN]\r\n"
                  "\"PhysicalName\"=\"/p\"\r\n");
  TBaseTable* tree = nullptr;
  session_->OpenConfigTree("\\DATABASES\\PLAIN\\DB INFO", tree);
  EXPECT_EQ(Rows(*tree), (std::vector<std::string>{"PhysicalName=/p", "USER NAME="}));
  FreeObject(tree);
}

// ---- conversions and records --------------------------------------------------------------

TEST_F(SessionTest, CodePageConversionUnlessSwitchedOff) {
  const char oem[] = "caf\x82";  // e-acute in the OEM code page
  char out[5] = {};
  uint32_t result = 7;
  // On success, result is set to 0 from the 7 it held.
  session_->OemToAnsi(out, result, 4, oem);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(std::string(out, 4), "caf\xE9");
  // Source and target may be the same buffer.
  session_->AnsiToOem(out, result, 4, out);  // in place
  EXPECT_EQ(std::string(out, 4), "caf\x82");
  // Once switched off, each direction copies the bytes unchanged.
  session_->SetIgnoreOemToAnsi(true);
  session_->OemToAnsi(out, result, 4, oem);
  EXPECT_EQ(std::string(out, 4), "caf\x82");
  session_->SetIgnoreAnsiToOem(true);
  const char ansi[] = "caf\xE9";
  session_->AnsiToOem(out, result, 4, ansi);
  EXPECT_EQ(std::string(out, 4), "caf\xE9");
}

// Plain ASCII is copied as it stands; one byte past it anywhere in the length, also after a
// #0, makes the whole text go through the code pages.
TEST_F(SessionTest, ConversionLooksAtTheWholeLength) {
  uint32_t result = 0;
  struct Case {
    std::string oem;
    std::string ansi;
  };
  const Case cases[] = {{std::string("plain\0 text", 11), std::string("plain\0 text", 11)},
                        {std::string("ab\0\x82", 4), std::string("ab\0\xE9", 4)},
                        {std::string("\x82xyz", 4), std::string("\xE9xyz", 4)},
                        // The length is looked at eight bytes a time, then four, two and one:
                        // the byte in each of these, at either end of it.
                        {std::string("\x82", 1), std::string("\xE9", 1)},
                        {std::string("ab\x82", 3), std::string("ab\xE9", 3)},
                        {std::string("abc\x82" "ef", 6), std::string("abc\xE9" "ef", 6)},
                        {std::string("abcd\x82" "f", 6), std::string("abcd\xE9" "f", 6)},
                        {std::string("abcdefghijk\x82m", 13), std::string("abcdefghijk\xE9m", 13)},
                        {std::string("abcdefghijklm\x82", 14), std::string("abcdefghijklm\xE9", 14)},
                        {std::string("abcdefg\x82", 8), std::string("abcdefg\xE9", 8)},
                        {std::string("abcdefgh\x82jklmno", 15), std::string("abcdefgh\xE9jklmno", 15)},
                        {std::string("abcdefghijklmno\x82", 16), std::string("abcdefghijklmno\xE9", 16)},
                        {std::string("abcdefghijklmnop\x82", 17), std::string("abcdefghijklmnop\xE9", 17)},
                        {std::string("abcdefghijklmnopq", 17), std::string("abcdefghijklmnopq", 17)}};
  for (const Case& c : cases) {
    // The ? fill shows any byte left unwritten; each case is converted to ANSI and then back to
    // OEM.
    std::string out(c.oem.size(), '?');
    session_->OemToAnsi(out.data(), result, static_cast<uint16_t>(c.oem.size()), c.oem.data());
    EXPECT_EQ(out, c.ansi);
    std::string back(c.ansi.size(), '?');
    session_->AnsiToOem(back.data(), result, static_cast<uint16_t>(c.ansi.size()), c.ansi.data());
    EXPECT_EQ(back, c.oem);
  }
}

// One byte past ASCII at any place of a text of any length up to a few words converts, in
// place and into another buffer; a text without one is copied as it stands.
TEST_F(SessionTest, EveryPlaceOfAByteBeyondAsciiConverts) {
  uint32_t result = 0;
  // Lengths 1 to 40 pass through the eight, four, two and one byte steps many times over, with the
  // byte beyond ASCII at each place in turn.
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t at = 0; at <= length; ++at) {  // at == length: plain ASCII
      std::string oem(length, 'q');
      std::string ansi = oem;
      if (at < length) {
        oem[at] = '\x82';
        ansi[at] = '\xE9';
      }
      std::string out(length, '?');
      session_->OemToAnsi(out.data(), result, static_cast<uint16_t>(length), oem.data());
      EXPECT_EQ(out, ansi) << "length " << length << ", at " << at;
      std::string inPlace = oem;
      // Converting in place must give the same result as converting into a separate buffer.
      session_->OemToAnsi(inPlace.data(), result, static_cast<uint16_t>(length), inPlace.data());
      EXPECT_EQ(inPlace, ansi) << "length " << length << ", at " << at;
    }
  }
}

TEST_F(SessionTest, InformationRecordCopiesAreBounded) {
  const std::string longName(40, 'n');
  const std::string longDir(300, 'd');
  auto session = MakeObject<TTestSession>(nullptr, nullptr, longName.c_str(), longDir.c_str());
  TSessionInfo info;
  session->GetInfoEx(info);
  // Name keeps 31 characters and each directory keeps 260; the private directory starts as the
  // session directory.
  EXPECT_EQ(std::string(info.Name), longName.substr(0, 31));
  EXPECT_EQ(std::string(info.Directory), longDir.substr(0, 260));
  EXPECT_EQ(std::string(info.PrivateDirectory), longDir.substr(0, 260));
  // A longer private directory is cut the same way, and GetInfo reports it just as GetInfoEx does.
  session->SetPrivateDirectory(std::string(400, 'p').c_str());
  session->GetInfo(info);
  EXPECT_EQ(std::string(info.PrivateDirectory), std::string(260, 'p'));
  EXPECT_EQ(info.DatabaseCount, 0);
}

TEST_F(SessionTest, PropertiesAndFixedRecords) {
  char dir[261];
  uint16_t length = 0;
  session_->GetProp(TBaseSession::kPropDirectory, dir, sizeof dir, length);
  // The returned length counts the terminator.
  EXPECT_EQ(length, std::strlen(dir) + 1);
  // A buffer too small for the directory is refused rather than given a cut copy.
  EXPECT_EQ(CodeOf([&] { session_->GetProp(TBaseSession::kPropDirectory, dir, 2, length); }),
            DBIERR_INVALIDPARAM);
  session_->SetProp(TBaseSession::kPropValue, 42);
  int32_t value = 0;
  // A value set through kPropValue reads back through kPropValueToo.
  session_->GetProp(TBaseSession::kPropValueToo, &value, 4, length);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(CodeOf([&] { session_->GetProp(0x20009, &value, 4, length); }), DBIERR_NOTSUPPORTED);

  uint8_t record[346];
  std::memset(record, 0x55, sizeof record);
  session_->Record346(record);
  int16_t words[3];
  std::memcpy(words, record, sizeof words);
  // The first three 16-bit words come back as -1, 0 and -1.
  EXPECT_EQ(words[0], -1);
  EXPECT_EQ(words[1], 0);
  EXPECT_EQ(words[2], -1);
  std::memset(record, 0x55, sizeof record);
  session_->GetSessionCountAndDirectory(record);
  // The directory starts 2 bytes into the record, and byte 327 keeps its fill.
  EXPECT_STREQ(reinterpret_cast<char*>(record + 2), "/data");
  EXPECT_EQ(record[327], 0x55);
  EXPECT_EQ(CodeOf([&] { session_->Reserved45(); }), DBIERR_DRIVERLIMIT);
  EXPECT_EQ(CodeOf([&] { session_->RemoveAlias("A", 0, 0); }), DBIERR_NOTSUPPORTED);
  EXPECT_EQ(session_->DriverName(), "QUELT");
}

}  // namespace
