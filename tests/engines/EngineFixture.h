// Helpers for driving the record engine through its exported entry points, with
// record files in a temporary directory of their own.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engines/btrieve/BtrApi.h"
#include "engines/btrieve/BtrEngine.h"
#include "tests/platform/TempDir.h"
#include "tools/CreateRecord.h"

namespace enginetest {

using Seg = btrtools::Segment;
using Key = btrtools::Key;
using btrtools::Collation;
using btrtools::CreateRecord;

struct Pos {
  uint8_t block[btrieve::kPositionBlockSize] = {};
};

// The engine as one client sees it: the process client, or a BTRCALLID client.
class Station {
 public:
  explicit Station(int id = 0);  // 0: the process client (BTRCALL)
  int16_t Call(uint16_t op, Pos& pos, void* data, uint16_t& length, void* key, uint8_t keyLength,
               int8_t keyNumber);
  int16_t Call(uint16_t op, Pos& pos, std::string& data, std::string& key, int8_t keyNumber);

  int16_t Create(const std::string& path, const std::string& createRecord, int8_t mode = 0);
  int16_t Open(Pos& pos, const std::string& path, int8_t mode = 0, const std::string& owner = "");
  int16_t Close(Pos& pos);
  int16_t Insert(Pos& pos, std::string record, int8_t key = 0);
  // A read with the key buffer `key` (resized to 255 bytes); the record lands in `out`.
  int16_t Get(uint16_t op, Pos& pos, std::string& out, std::string& key, int8_t keyNumber,
              uint16_t capacity = 4096);
  int16_t Simple(uint16_t op, Pos& pos, int8_t keyNumber = 0);
  uint32_t Position(Pos& pos);
  uint32_t RecordCount(Pos& pos);
  // Stat's counts: records, then the distinct values of each key.
  std::vector<uint32_t> Counts(Pos& pos);
  // The id BTRCALLID is given, or null for the process client.
  void* clientId() { return process_ ? nullptr : id_; }

 private:
  bool process_;
  uint8_t id_[16] = {};
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Reads every record of `key` in key order (or physical order for -1) as strings.
  std::vector<std::string> Scan(Station& s, Pos& pos, int8_t key, bool backwards = false);

  test_support::TempDir temp_{"enginetest"};
  std::string dir_;
  Station process_;
};

// A record of `length` bytes: `text` from offset 0, the rest blanks.
std::string Rec(const std::string& text, size_t length);

// Opens `path` through `s` on `pos` and makes the reads `ops` on key `keyNumber` one after
// another, with the key buffer `key` (in and out), the last record read in `rec`: the
// first status that is not 0, or 0.
int16_t OpenAndRead(Station& s, Pos& pos, const std::string& path, std::initializer_list<uint16_t> ops,
                    int8_t keyNumber, std::string& rec, std::string& key);

// A child process that runs `body(up, down)` and talks to the test through two pipes:
// it writes lines to `up` (Say) and waits on `down` (Await) for the test to Tell it to
// go on. With `pauses`, the child's engine stops it at those pause points (BTRIEVE_PAUSE)
// so the test can act while it is held there, then let it go on or kill it.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  template <typename F>
  void Start(F body, const std::string& pauses = "") {
    if (!Fork(pauses)) return;
    body(up_, down_);
    ::_exit(0);
  }
  // The next line the child wrote, or "" at its end.
  std::string Line();
  void Tell();
  // Waits until the child is held at its next pause point (true) or has ended (false).
  bool Held();
  // Lets a held child go on to its next pause point (true) or its end (false).
  bool GoOn();
  // Lets a held child go on, without waiting for its next pause point or its end.
  void Resume();
  // Kills the child; its wait status.
  int Kill();
  // Waits for the child's end; its wait status.
  int Wait();
  // The exit code of a child that ended, or -signal.
  int ExitCode() const;

 private:
  bool Fork(const std::string& pauses);  // true in the child
  void Closed(int status);
  pid_t pid_ = -1;
  int up_ = -1, down_ = -1;  // the child's ends
  int fromChild_ = -1, toChild_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

void Say(int fd, const std::string& line);
void Await(int fd);

}  // namespace enginetest
