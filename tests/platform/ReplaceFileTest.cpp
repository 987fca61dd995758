// The durable replacement, with a second process acting while the first is held inside it:
// a reader sees the old file or the new one, never a part; a writer that may not overwrite
// loses to one that got there first; a write the disk refuses leaves the old file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ReplaceFile.h"
#include "tests/platform/TempDir.h"

namespace fs = std::filesystem;

namespace {

using platform_test::Contents;

class ReplaceFileTest : public platform_test::TempDir {
 protected:
  // Every file in the folder: a temporary one left behind shows up here.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Runs `body` in a child process; its exit status (0 = its checks held).
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(ReplaceFileTest, ReaderWhileTheNewFileIsWrittenSeesTheOldOneWhole) {
  const std::string target = Path("file");
  std::ofstream(target) << "old contents";
  const std::string fresh(200000, 'n');
  bool held = false;
  ASSERT_TRUE(platform::ReplaceFile(target, [&](int fd) {
    held = true;
    if (!platform::WriteAll(fd, fresh.data(), fresh.size() / 2)) return false;
    EXPECT_EQ(InChild([&] { return Contents(target) == "old contents" ? 0 : 1; }), 0);
    return platform::WriteAll(fd, fresh.data() + fresh.size() / 2, fresh.size() / 2);
  }));
  EXPECT_TRUE(held);
  EXPECT_EQ(Contents(target), fresh);
  EXPECT_EQ(Files(), std::vector<std::string>{"file"});
}

TEST_F(ReplaceFileTest, RefusalToOverwriteLosesToAWriterThatGotThereFirst) {
  const std::string target = Path("file");
  platform::ReplaceOptions refuse;
  refuse.refuseExisting = true;
  // The other process creates the target while this one is writing its own.
  EXPECT_FALSE(platform::ReplaceFile(
      target,
      [&](int fd) {
        EXPECT_EQ(InChild([&] {
                    return platform::ReplaceFileContents(target, "first", refuse) ? 0 : 1;
                  }),
                  0);
        return platform::WriteAll(fd, "second", 6);
      },
      refuse));
  EXPECT_EQ(Contents(target), "first");
  EXPECT_EQ(Files(), std::vector<std::string>{"file"});
  // Without the refusal the same replacement goes through.
  EXPECT_TRUE(platform::ReplaceFileContents(target, "second"));
  EXPECT_EQ(Contents(target), "second");
}

TEST_F(ReplaceFileTest, WriteTheDiskRefusesLeavesTheOldFileAndNoTemporaryOne) {
  const std::string target = Path("file");
  std::ofstream(target) << "old contents";
  // A file-size limit in a child process stands for a full disk: writes past it fail.
  EXPECT_EQ(InChild([&] {
              ::signal(SIGXFSZ, SIG_IGN);
              rlimit limit{4096, 4096};
              if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
              return platform::ReplaceFileContents(target, std::string(10000, 'n')) ? 1 : 0;
            }),
            0);
  EXPECT_EQ(Contents(target), "old contents");
  EXPECT_EQ(Files(), std::vector<std::string>{"file"});
  // So does a writer that reports it could not write everything.
  EXPECT_FALSE(platform::ReplaceFile(target, [](int fd) {
    platform::WriteAll(fd, "part", 4);
    return false;
  }));
  EXPECT_EQ(Contents(target), "old contents");
  EXPECT_EQ(Files(), std::vector<std::string>{"file"});
}

TEST_F(ReplaceFileTest, LinkedTargetIsReplacedWhereItLiesWithItsPermissions) {
  fs::create_directories(Path("shared"));
  const std::string real = Path("shared/file");
  std::ofstream(real) << "old";
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  fs::create_symlink(real, Path("link"));
  ASSERT_TRUE(platform::ReplaceFileContents(Path("link"), "new"));
  EXPECT_TRUE(fs::is_symlink(Path("link")));
  EXPECT_EQ(Contents(real), "new");
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A mode given by the caller wins over the replaced file's (less the umask).
  platform::ReplaceOptions options;
  options.mode = 0600;
  ASSERT_TRUE(platform::ReplaceFileContents(real, "newer", options));
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ReplaceFileTest, MissingFolderFailsCleanly) {
  EXPECT_FALSE(platform::ReplaceFileContents(Path("nowhere/file"), "x"));
  EXPECT_TRUE(Files().empty());
}

}  // namespace
