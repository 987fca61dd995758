/*
 * Implements the test helpers. Station sends each operation through BTRCALL for the process
 * client, or through BTRCALLID with its own 16-byte id; its string overload pads the key buffer
 * and trims the data to the length the engine gives back, and the other calls build on it.
 * EngineTest gives each test a temporary directory and stops the engine after it. Child forks a
 * process that talks over two pipes, one each way. It names pause points in BTRIEVE_PAUSE, sees
 * the child stopped through waitpid with WUNTRACED, and then lets it go on with SIGCONT or ends it
 * with SIGKILL.
 */
#include "tests/engines/EngineFixture.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstring>

#include "engines/btrieve/BtrLayout.h"

namespace enginetest {

// An id of 0 makes the process client; any other id is copied into the first bytes of the 16-byte
// client id, whose last byte is set to 0x5A.
Station::Station(int id) : process_(id == 0) {
  std::memcpy(id_, &id, sizeof id);
  id_[15] = 0x5A;
}

int16_t Station::Call(uint16_t op, Pos& pos, void* data, uint16_t& length, void* key,
                      uint8_t keyLength, int8_t keyNumber) {
  return process_ ? BTRCALL(op, pos.block, data, &length, key, keyLength, keyNumber)
                  : BTRCALLID(op, pos.block, data, &length, key, keyLength, keyNumber, id_);
}

int16_t Station::Call(uint16_t op, Pos& pos, std::string& data, std::string& key, int8_t keyNumber) {
  uint16_t length = static_cast<uint16_t>(data.size());
  // A shorter key grows to 255 bytes, so the engine may write back a key of any length into the
  // buffer; a longer key is left as it is.
  if (key.size() < 255) key.resize(255, '\0');
  const int16_t st = Call(op, pos, data.data(), length, key.data(), 255, keyNumber);
  // The data only ever shrinks: a Get with capacity 4096 that reads a 12-byte record leaves `data`
  // 12 bytes long.
  if (length < data.size()) data.resize(length);
  return st;
}

int16_t Station::Create(const std::string& path, const std::string& createRecord, int8_t mode) {
  Pos scratch;
  std::string data = createRecord, key = path;
  // The path goes to the engine in the key buffer, ended by a NUL.
  key.push_back('\0');
  return Call(btrieve::ops::kCreate, scratch, data, key, mode);
}

int16_t Station::Open(Pos& pos, const std::string& path, int8_t mode, const std::string& owner) {
  std::string data = owner, key = path;
  // The owner is NUL-ended only when one is given, so an empty owner sends a data length of 0.
  if (!owner.empty()) data.push_back('\0');
  key.push_back('\0');
  uint16_t length = static_cast<uint16_t>(data.size());
  return Call(btrieve::ops::kOpen, pos, data.data(), length, key.data(), 255, mode);
}

int16_t Station::Close(Pos& pos) {
  std::string data, key;
  return Call(btrieve::ops::kClose, pos, data, key, 0);
}

int16_t Station::Insert(Pos& pos, std::string record, int8_t key) {
  std::string k;
  return Call(btrieve::ops::kInsert, pos, record, k, key);
}

int16_t Station::Get(uint16_t op, Pos& pos, std::string& out, std::string& key, int8_t keyNumber,
                     uint16_t capacity) {
  // Filling `out` to `capacity` sets the buffer length the engine is told it may fill.
  out.assign(capacity, '\0');
  return Call(op, pos, out, key, keyNumber);
}

int16_t Station::Simple(uint16_t op, Pos& pos, int8_t keyNumber) {
  std::string data, key;
  return Call(op, pos, data, key, keyNumber);
}

uint32_t Station::Position(Pos& pos) {
  std::string data(4, '\0'), key;
  // A failed call gives 0, the same as a real position of 0.
  if (Call(btrieve::ops::kGetPosition, pos, data, key, 0) != 0) return 0;
  uint32_t p;
  std::memcpy(&p, data.data(), 4);
  return p;
}

uint32_t Station::RecordCount(Pos& pos) {
  std::string data(4096, '\0'), key;
  EXPECT_EQ(Call(btrieve::ops::kStat, pos, data, key, 0), 0);
  uint32_t n;
  // The record count is taken from bytes 6 to 9 of the stat buffer.
  std::memcpy(&n, data.data() + 6, 4);
  return n;
}

std::vector<uint32_t> Station::Counts(Pos& pos) {
  std::string data(4096, '\0'), key;
  EXPECT_EQ(Call(btrieve::ops::kStat, pos, data, key, 0), 0);
  btrieve::FileSpecImage spec;
  std::memcpy(&spec, data.data(), sizeof spec);
  std::vector<uint32_t> out = {+spec.recordCount};
  // One key descriptor per segment; a key's count stands in its first segment.
  bool first = true;
  // Stops once there is one count per key after the record count, or at the end of the buffer.
  for (size_t at = sizeof spec; out.size() <= spec.keyCount && at + 16 <= data.size(); at += 16) {
    btrieve::KeySpecImage seg;
    std::memcpy(&seg, data.data() + at, sizeof seg);
    if (first) out.push_back(+seg.uniqueValues);
    // A segmented flag means the next descriptor continues this key. With two keys, the first of
    // two segments, descriptors d0 (segmented), d1, d2 give counts from d0 and d2.
    first = !(seg.flags & btrieve::kKeySegmented);
  }
  return out;
}

void EngineTest::SetUp() {
  ASSERT_FALSE(temp_.path().empty());
  dir_ = temp_.path();
}

void EngineTest::TearDown() { WBTRVSTOP(); }

std::vector<std::string> EngineTest::Scan(Station& s, Pos& pos, int8_t key, bool backwards) {
  std::vector<std::string> out;
  std::string rec, k;
  const bool physical = key < 0;
  uint16_t first = physical ? (backwards ? 34 : 33) : (backwards ? 13 : 12);
  uint16_t next = physical ? (backwards ? 35 : 24) : (backwards ? 7 : 6);
  for (int16_t st = s.Get(first, pos, rec, k, key); st == 0; st = s.Get(next, pos, rec, k, key))
    out.push_back(rec);
  return out;
}

std::string Rec(const std::string& text, size_t length) {
  std::string r = text;
  r.resize(length, ' ');
  return r;
}

int16_t OpenAndRead(Station& s, Pos& pos, const std::string& path, std::initializer_list<uint16_t> ops,
                    int8_t keyNumber, std::string& rec, std::string& key) {
  int16_t st = s.Open(pos, path);
  // Once a status is not 0, the remaining reads are skipped and that status is returned.
  for (const uint16_t op : ops)
    if (st == 0) st = s.Get(op, pos, rec, key, keyNumber);
  return st;
}

bool Child::Fork(const std::string& pauses) {
  int up[2], down[2];
  if (::pipe(up) != 0 || ::pipe(down) != 0) {
    ADD_FAILURE() << "pipe";
    return false;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(up[0]);
    ::close(down[1]);
    up_ = up[1];
    down_ = down[0];
    // Only the child's environment changes, so the pauses reach only the child's engine.
    if (pauses.empty()) ::unsetenv("BTRIEVE_PAUSE");
    else ::setenv("BTRIEVE_PAUSE", pauses.c_str(), 1);
    return true;
  }
  ::close(up[1]);
  ::close(down[0]);
  fromChild_ = up[0];
  toChild_ = down[1];
  // Marking a failed fork as ended stops later calls from waiting on or signalling the pid -1.
  if (pid_ < 0) {
    ADD_FAILURE() << "fork";
    ended_ = true;
  }
  return false;
}

Child::~Child() {
  // A child still running when its Child is destroyed is killed and reaped.
  if (!ended_) Kill();
  if (fromChild_ >= 0) ::close(fromChild_);
  if (toChild_ >= 0) ::close(toChild_);
}

std::string Child::Line() {
  std::string s;
  char c;
  while (::read(fromChild_, &c, 1) == 1 && c != '\n') s.push_back(c);
  return s;
}

void Child::Tell() { (void)!::write(toChild_, "x", 1); }

void Child::Closed(int status) {
  ended_ = true;
  status_ = status;
}

bool Child::Held() {
  if (ended_) return false;
  int status = 0;
  // With WUNTRACED, waitpid returns when the child stops at a pause point as well as when it ends.
  if (::waitpid(pid_, &status, WUNTRACED) != pid_) {
    Closed(-1);
    return false;
  }
  if (WIFSTOPPED(status)) return true;
  Closed(status);
  return false;
}

bool Child::GoOn() {
  if (ended_) return false;
  ::kill(pid_, SIGCONT);
  return Held();
}

void Child::Resume() {
  if (!ended_) ::kill(pid_, SIGCONT);
}

int Child::Kill() {
  if (ended_) return status_;
  ::kill(pid_, SIGKILL);
  ::kill(pid_, SIGCONT);  // a stopped process ends on SIGKILL as well; this is harmless
  int status = 0;
  // Reports of a stop are skipped until the child has really ended.
  while (::waitpid(pid_, &status, 0) == pid_ && WIFSTOPPED(status)) {
  }
  Closed(status);
  return status;
}

int Child::Wait() {
  while (!ended_) {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) Closed(-1);
    else if (!WIFSTOPPED(status)) Closed(status);
  }
  return status_;
}

int Child::ExitCode() const {
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // -1000 when the status shows neither a normal exit nor a signal.
  return WIFSIGNALED(status_) ? -WTERMSIG(status_) : -1000;
}

// The newline lets Line split what the child wrote.
void Say(int fd, const std::string& line) { (void)!::write(fd, (line + "\n").data(), line.size() + 1); }

void Await(int fd) {
  char c;
  (void)!::read(fd, &c, 1);
}

}  // namespace enginetest
