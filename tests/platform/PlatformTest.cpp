#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/CodePages.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RegistryFile.h"
#include "platform/Threads.h"
#include "platform/TickCount.h"
#include "tests/platform/TempDir.h"

namespace fs = std::filesystem;

namespace {

using platform_test::TempDir;

using PathsTest = TempDir;

TEST_F(PathsTest, BackslashesAndCaseAreMapped) {
  fs::create_directories(Path("Data/CmData"));
  Touch("Data/YClient.lf");
  EXPECT_EQ(platform::MapPath(dir_ + "\\Data\\YClient.lf"), Path("Data/YClient.lf"));
  EXPECT_EQ(platform::MapPath(dir_ + "/data/Yclient.LF"), Path("Data/YClient.lf"));
  EXPECT_EQ(platform::MapPath(dir_ + "\\DATA\\cmdata"), Path("Data/CmData"));
}

TEST_F(PathsTest, MissingComponentsKeepTheirSpelling) {
  fs::create_directories(Path("Data"));
  // A file yet to be created keeps its name; the existing directory is matched.
  EXPECT_EQ(platform::MapPath(dir_ + "/DATA/New.lf"), Path("Data/New.lf"));
  EXPECT_EQ(platform::MapPath(dir_ + "/nothere/x/y"), Path("nothere/x/y"));
}

TEST_F(PathsTest, ExactSpellingWinsOverOtherCase) {
  Touch("a.lf");
  Touch("A.lf");
  EXPECT_EQ(platform::MapPath(Path("A.lf")), Path("A.lf"));
  EXPECT_EQ(platform::MapPath(Path("a.lf")), Path("a.lf"));
}

using RegistryTest = TempDir;

TEST_F(RegistryTest, ReadsExportFormatWithoutRegardToCase) {
  std::ofstream(Path("hklm.reg"))
      << "Windows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\MVWIN]\r\n"
         "\"PhysicalName\"=\"/data/mv \\\"x\\\"\\\\y\"\r\n"
         "\"Count\"=dword:0000001f\r\n";
  platform::RegistryFile reg;
  ASSERT_TRUE(reg.Load(Path("hklm.reg")));
  EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\quelt\\btrieve\\aliases\\mvwin"));
  EXPECT_TRUE(reg.KeyExists("Software\\Quelt"));  // parents exist too
  auto v = reg.GetValue("\\Software\\Quelt\\Btrieve\\Aliases\\MVWIN", "physicalname");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text, "/data/mv \"x\"\\y");
  auto d = reg.GetValue("Software\\Quelt\\Btrieve\\Aliases\\MVWIN", "COUNT");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->type, platform::RegValue::kDword);
  EXPECT_EQ(d->dword, 31u);
  EXPECT_FALSE(reg.GetValue("Software\\Quelt\\Btrieve\\Aliases\\MVWIN", "Other"));
}

TEST_F(RegistryTest, SaveRoundTripsAndReplacesAtomically) {
  platform::RegistryFile reg;
  ASSERT_TRUE(reg.Load(Path("new.reg")));  // missing file: empty registry
  platform::RegValue v;
  v.text = "C:\\odd \"quoted\" path";
  reg.SetValue("\\Software\\Qorvane\\Marovell\\Host", "ModNum", v);
  ASSERT_TRUE(reg.Save(Path("new.reg")));
  platform::RegistryFile again;
  ASSERT_TRUE(again.Load(Path("new.reg")));
  EXPECT_EQ(again.GetValue("software\\qorvane\\marovell\\host", "modnum")->text, v.text);
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(RegistryTest, ForeignFileIsRefused) {
  std::ofstream(Path("bad.reg")) << "not a registry\n[HKEY_LOCAL_MACHINE\\X]\n";
  platform::RegistryFile reg;
  EXPECT_FALSE(reg.Load(Path("bad.reg")));
  EXPECT_FALSE(reg.KeyExists("X"));
}

// Threads that take the word mutex by turns, each adding to a counter it guards: no
// addition is lost, whether a thread finds the mutex free or waits for it.
TEST(WordMutex, ExcludesEveryOtherThread) {
  platform::WordMutex mutex;
  constexpr int kThreads = 4, kRounds = 20000;
  volatile int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<platform::WordMutex> lock(mutex);
        const int64_t seen = counter;
        if (i % 64 == 0) std::this_thread::yield();  // holds it a while, so that others wait
        counter = seen + 1;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
}

TEST(RegistryPath, EnvironmentVariableNamesTheFile) {
  ::setenv(platform::kRegistryFileVariable, "/tmp/x.reg", 1);
  EXPECT_EQ(platform::RegistryFile::DefaultPath(), "/tmp/x.reg");
  ::unsetenv(platform::kRegistryFileVariable);
  EXPECT_EQ(platform::RegistryFile::DefaultPath(), platform::kDefaultRegistryFile);
}

TEST(TickCount, InjectableSource) {
  platform::SetTickSource([] { return 0xFFFFFFF0u; });
  EXPECT_EQ(platform::GetTickCount(), 0xFFFFFFF0u);
  platform::SetTickSource({});
  uint32_t a = platform::GetTickCount();
  uint32_t b = platform::GetTickCount();
  EXPECT_LE(b - a, 1000u);
}

TEST(TickCount, StepFromTheEnvironmentMovesOnByExactlyTheStep) {
  struct Case {
    const char* value;
    bool used;
    std::vector<uint32_t> readings;
  };
  const Case cases[] = {
      {"3001", true, {0, 3001, 6002}},
      {"0", true, {0, 0, 0}},
      {"4294967295", true, {0, 0xFFFFFFFFu, 0xFFFFFFFEu}},  // wraps as the tick count does
      {"", false, {}},
      {"12ms", false, {}},
      {"4294967296", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv(platform::kTickStepVariable, c.value, 1);
    EXPECT_EQ(platform::UseTickStepFromEnvironment(), c.used);
    for (uint32_t expected : c.readings) EXPECT_EQ(platform::GetTickCount(), expected);
    platform::SetTickSource({});
  }
  ::unsetenv(platform::kTickStepVariable);
  EXPECT_FALSE(platform::UseTickStepFromEnvironment());
}

TEST(CodePages, ConvertsBetweenAnsiOemAndUtf8) {
  const std::string ansi = "Caf\xE9 \xA3";  // "Café £" in Windows-1252
  EXPECT_EQ(platform::AnsiToUtf8(ansi), "Caf\xC3\xA9 \xC2\xA3");
  EXPECT_EQ(platform::Utf8ToAnsi("Caf\xC3\xA9 \xC2\xA3"), ansi);
  EXPECT_EQ(platform::AnsiToOem(ansi), "Caf\x82 \x9C");
  EXPECT_EQ(platform::OemToAnsi("Caf\x82 \x9C"), ansi);
  EXPECT_EQ(platform::Utf8ToAnsi("\xE2\x98\x83!"), "?!");  // no ANSI form
  EXPECT_EQ(platform::AnsiToOem("plain"), "plain");
}

}  // namespace

namespace {

TEST_F(RegistryTest, WhatTheSystemDoesNotReadIsWrittenBackUnchanged) {
  // Binary and expandable values (one continued over two lines) and another root's
  // section, as regedit exports them.
  const std::string binary = "hex:01,02,03,\\\r\n  04,05";
  const std::string expandable = "hex(2):25,00,50,00,00,00";
  const std::string otherRoot =
      "[HKEY_CURRENT_USER\\Software\\X]\r\n\"Keep\"=\"me\"\r\n\r\n";
  std::ofstream(Path("full.reg"), std::ios::binary)
      << "Windows Registry Editor Version 5.00\r\n\r\n" << otherRoot
      << "[HKEY_LOCAL_MACHINE\\Software\\X]\r\n\"Blob\"=" << binary << "\r\n"
      << "\"Path\"=" << expandable << "\r\n\"Name\"=\"value\"\r\n";
  platform::RegistryFile reg;
  ASSERT_TRUE(reg.Load(Path("full.reg")));
  EXPECT_FALSE(reg.KeyExists("HKEY_CURRENT_USER\\Software\\X"));
  const auto blob = reg.GetValue("Software\\X", "Blob");
  ASSERT_TRUE(blob) << "a binary value is kept";
  EXPECT_EQ(blob->type, platform::RegValue::kRaw);
  platform::RegValue v;
  v.text = "new";
  reg.SetValue("Software\\X", "Added", v);
  ASSERT_TRUE(reg.Save(Path("full.reg")));

  std::ifstream in(Path("full.reg"), std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("\"Blob\"=" + binary + "\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"Path\"=" + expandable + "\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find(otherRoot), std::string::npos) << saved;
  EXPECT_EQ(saved.find("HKEY_LOCAL_MACHINE\\HKEY_CURRENT_USER"), std::string::npos) << saved;
  platform::RegistryFile again;
  ASSERT_TRUE(again.Load(Path("full.reg")));
  for (const auto& [name, text] : {std::pair<const char*, std::string>{"Blob", binary},
                                   {"Added", "new"}, {"Name", "value"}}) {
    const auto value = again.GetValue("Software\\X", name);
    ASSERT_TRUE(value) << name;
    EXPECT_EQ(value->text, text) << name;
  }
}

// A binary value whose last line ends the file on its continuation mark continues onto
// nothing: it reads without the mark, and the registry saves (before another key, the mark
// would take that key's blank line into the value) and reads back the same.
TEST_F(RegistryTest, ContinuationMarkAtTheEndOfTheFileLeavesTheRegistrySavable) {
  const std::string head =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Z]\r\n"
      "\"Kept\"=\"1\"\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"Blob\"=";
  const struct {
    std::string tail, value;
  } cases[] = {
      {"hex:01,\\", "hex:01,"},
      {"hex:01,\\\r\n", "hex:01,"},                   // the last line has its line break
      {"hex:01,\\\r\n  02,\\", "hex:01,\\\r\n  02,"},  // on a continued line
      {"hex:01,\\\\", "hex:01,"},                     // every mark continues onto nothing
      {"\\", ""},
  };
  for (const auto& c : cases) {
    std::ofstream(Path("cut.reg"), std::ios::binary | std::ios::trunc) << head << c.tail;
    platform::RegistryFile reg;
    ASSERT_TRUE(reg.Load(Path("cut.reg"))) << c.tail;
    ASSERT_TRUE(reg.GetValue("Software\\A", "Blob")) << c.tail;
    EXPECT_EQ(reg.GetValue("Software\\A", "Blob")->text, c.value) << c.tail;
    reg.SetValue("Software\\A", "Added", {platform::RegValue::kString, "new"});
    ASSERT_TRUE(reg.Save(Path("cut.reg"))) << c.tail;
    platform::RegistryFile again;
    ASSERT_TRUE(again.Load(Path("cut.reg"))) << c.tail;
    for (const auto& [key, name, text] :
         {std::tuple<const char*, const char*, std::string>{"Software\\A", "Blob", c.value},
          {"Software\\A", "Added", "new"},
          {"Software\\Z", "Kept", "1"}}) {
      const auto value = again.GetValue(key, name);
      ASSERT_TRUE(value) << c.tail << ' ' << name;
      EXPECT_EQ(value->text, text) << c.tail << ' ' << name;
    }
  }
}

// What the reader would not give back as it is, is not written: the save fails and the file
// stays as it was.
TEST_F(RegistryTest, SaveRefusesWhatWouldNotReadBackAsItIs) {
  platform::RegValue text, raw;
  text.text = "two\r\nlines";
  raw.type = platform::RegValue::kRaw;
  const struct {
    std::string key, name;
    platform::RegValue value;
  } cases[] = {
      {std::string("Software\\A\0B", 12), "v", {}},  // a NUL in a key
      {"Software\\A\rB", "v", {}},                    // a line break in a key
      {"Software\\\\A", "v", {}},                      // an empty part of a key
      {"Software\\A", "two\nlines", {}},             // a line break in a name
      {"Software\\A", "v", text},                      // a line break in a text
      {"Software\\A", "v", {platform::RegValue::kRaw, "hex:01,\\"}},
      {"Software\\A", "v", {platform::RegValue::kRaw, "hex:01,\r\n02"}},  // no continuation mark
      {"Software\\A", "v", {platform::RegValue::kRaw, "\"quoted\""}},  // would read as a text
  };
  int i = 0;
  for (const auto& c : cases) {
    platform::RegistryFile one;
    one.SetValue("Software\\Good", "v", {});
    one.SetValue(c.key, c.name, c.value);
    EXPECT_FALSE(one.Save(Path("case.reg"))) << "case " << i++;
    EXPECT_FALSE(fs::exists(Path("case.reg")));
  }
  // A continued binary value and plain values still go and come back.
  platform::RegistryFile good;
  good.SetValue("Software\\A", "Blob", {platform::RegValue::kRaw, "hex:01,\\\r\n  02"});
  good.SetValue("Software\\A", "Name", {platform::RegValue::kString, "a \"b\" \\c"});
  ASSERT_TRUE(good.Save(Path("good.reg")));
  platform::RegistryFile again;
  ASSERT_TRUE(again.Load(Path("good.reg")));
  EXPECT_EQ(again.GetValue("Software\\A", "Blob")->text, "hex:01,\\\r\n  02");
  EXPECT_EQ(again.GetValue("Software\\A", "Name")->text, "a \"b\" \\c");
}

// A key below the root may be called as the root is, or start so: it keeps its values
// through every load and save, and the root's values stay the root's.
TEST_F(RegistryTest, KeyNamedLikeTheRootKeepsItsValuesThroughSaves) {
  const struct {
    std::string section, key;
  } cases[] = {
      {"HKEY_LOCAL_MACHINE\\HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE"},
      {"HKEY_LOCAL_MACHINE\\HKEY_LOCAL_MACHINEX\\y", "HKEY_LOCAL_MACHINEX\\y"},
      {"hkey_local_machine\\Hkey_Local_Machine\\z", "HKEY_LOCAL_MACHINE\\Z"},
  };
  for (const auto& c : cases) {
    std::ofstream(Path("twice.reg"), std::ios::binary | std::ios::trunc)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE]\r\n\"r\"=\"0\"\r\n\r\n["
        << c.section << "]\r\n\"a\"=\"1\"\r\n";
    std::string saved;
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(c.section + " round " + std::to_string(round));
      platform::RegistryFile reg;
      ASSERT_TRUE(reg.Load(Path("twice.reg")));
      const auto a = reg.GetValue(c.key, "a");
      ASSERT_TRUE(a);
      EXPECT_EQ(a->text, "1");
      const auto root = reg.Values("");
      ASSERT_EQ(root.size(), 1u);
      EXPECT_EQ(root[0].first, "r");
      ASSERT_TRUE(reg.Save(Path("twice.reg")));
      std::ifstream in(Path("twice.reg"), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Written once as it was read; after that, every save writes the same file.
      EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\" + c.section.substr(19) + "]\r\n\"a\"=\"1\"\r\n"),
                std::string::npos)
          << text;
      if (round > 0) {
        EXPECT_EQ(text, saved);
      }
      saved = text;
    }
  }
}

TEST_F(RegistryTest, HeaderAfterAByteOrderMarkIsAccepted) {
  std::ofstream(Path("bom.reg")) << "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                                    "[HKEY_LOCAL_MACHINE\\Software\\X]\r\n\"A\"=\"1\"\r\n";
  platform::RegistryFile reg;
  ASSERT_TRUE(reg.Load(Path("bom.reg")));
  ASSERT_TRUE(reg.GetValue("Software\\X", "a"));
}

TEST_F(RegistryTest, SaveThroughALinkReplacesTheFileItPointsTo) {
  fs::create_directories(Path("shared"));
  platform::RegistryFile reg;
  ASSERT_TRUE(reg.Save(Path("shared/hklm.reg")));
  fs::create_symlink(Path("shared/hklm.reg"), Path("link.reg"));
  platform::RegValue v;
  v.text = "x";
  reg.SetValue("Software\\X", "A", v);
  ASSERT_TRUE(reg.Save(Path("link.reg")));
  EXPECT_TRUE(fs::is_symlink(Path("link.reg")));
  platform::RegistryFile shared;
  ASSERT_TRUE(shared.Load(Path("shared/hklm.reg")));
  EXPECT_TRUE(shared.GetValue("Software\\X", "A"));
}

TEST_F(RegistryTest, SaveKeepsThePermissionsOfTheFileItReplaces) {
  platform::RegistryFile reg;
  ASSERT_TRUE(reg.Save(Path("shared.reg")));
  ASSERT_EQ(::chmod(Path("shared.reg").c_str(), 0640), 0);
  platform::RegValue v;
  v.text = "x";
  reg.SetValue("Software\\X", "A", v);
  ASSERT_TRUE(reg.Save(Path("shared.reg")));
  struct stat st;
  ASSERT_EQ(::stat(Path("shared.reg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace

#include "platform/Locale.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// glibc's newlocale keeps the LOCPATH search list it builds; that is the C library's own
// allocation, so the leak checker is told to look away while the facts are read.
const platform::LocaleFacts& FreshFacts() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();
#endif
  platform::ResetLocaleFacts();
  const platform::LocaleFacts& facts = platform::GetLocaleFacts();
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  return facts;
}

// Compiles a locale into the test's directory and names it through the environment, as a
// user's LANG would; skipped where the system has no locale sources to compile from.
class UserLocaleTest : public TempDir {
 protected:
  void TearDown() override {
    ::unsetenv("LOCPATH");
    ::unsetenv("LC_ALL");
    platform::ResetLocaleFacts();
    TempDir::TearDown();
  }
  bool Compile(const std::string& name, const std::string& source) {
    const std::string command = "localedef -i " + source + " -f UTF-8 " + Path(name) +
                                " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 || fs::exists(Path(name + "/LC_TIME"));
  }
};

TEST_F(UserLocaleTest, DateOrderAndSeparatorsComeFromTheUsersLocale) {
  if (!Compile("de_DE.UTF-8", "de_DE")) GTEST_SKIP() << "no locale sources to compile";
  ::setenv("LOCPATH", dir_.c_str(), 1);
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  const platform::LocaleFacts& facts = FreshFacts();
  EXPECT_EQ(facts.shortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(facts.dateSeparator, '.');
  EXPECT_EQ(facts.decimalSeparator, ',');
  EXPECT_EQ(facts.thousandSeparator, '.');
}

TEST(LocaleDateFormat, StrftimeFormatsBecomeShortDateFormats) {
  struct Case {
    const char* strftime;
    const char* shortDate;
    char separator;
  } cases[] = {
      {"%m/%d/%y", "MM/dd/yy", '/'},       {"%d.%m.%Y", "dd.MM.yyyy", '.'},
      {"%-d/%-m/%y", "d/M/yy", '/'},       {"%Y-%m-%d", "yyyy-MM-dd", '-'},
      {"%d %b, %Y", "dd MMM, yyyy", ','},  {"%D", "MM/dd/yy", '/'},
      {"%A %d %b %Y", "dddd dd MMM yyyy", '/'},  // no separator: the default stays
      {"%Y. %m. %d.", "yyyy. MM. dd.", '.'},     {"%d de %B", "dd 'd''e' MMMM", '/'},
  };
  for (const Case& c : cases) {
    platform::LocaleFacts f;
    platform::ReadDateFormat(c.strftime, f);
    EXPECT_EQ(f.shortDateFormat, c.shortDate) << c.strftime;
    EXPECT_EQ(f.dateSeparator, c.separator) << c.strftime;
  }
}

TEST_F(UserLocaleTest, ALocaleThatIsNotInstalledReadsAsC) {
  ::setenv("LOCPATH", dir_.c_str(), 1);
  ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  const platform::LocaleFacts& facts = FreshFacts();
  EXPECT_EQ(facts.shortDateFormat, "MM/dd/yy");
  EXPECT_EQ(facts.dateSeparator, '/');
  EXPECT_EQ(facts.decimalSeparator, '.');
}

using CopyFileTest = TempDir;

using platform_test::Contents;

TEST_F(CopyFileTest, CopiesWholeAndLeavesNoTemporaryFile) {
  std::string big(300000, 'x');
  big[123457] = 'y';
  std::ofstream(Path("from"), std::ios::binary) << big;
  ASSERT_TRUE(platform::CopyFile(Path("from"), Path("to"), true));
  EXPECT_EQ(Contents(Path("to")), big);
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

TEST_F(CopyFileTest, FailIfExistsKeepsTheTarget) {
  std::ofstream(Path("from")) << "new";
  std::ofstream(Path("to")) << "old";
  EXPECT_FALSE(platform::CopyFile(Path("from"), Path("to"), true));
  EXPECT_EQ(Contents(Path("to")), "old");
  EXPECT_TRUE(platform::CopyFile(Path("from"), Path("to"), false));
  EXPECT_EQ(Contents(Path("to")), "new");
}

TEST_F(CopyFileTest, FailedCopyLeavesNothingBehind) {
  EXPECT_FALSE(platform::CopyFile(Path("missing"), Path("to"), true));
  fs::create_directories(Path("dir"));
  EXPECT_FALSE(platform::CopyFile(Path("dir"), Path("to"), true)) << "a directory is not copied";
  std::ofstream(Path("from")) << "x";
  EXPECT_FALSE(platform::CopyFile(Path("from"), Path("nodir/to"), true));
  EXPECT_FALSE(fs::exists(Path("to")));
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace
