// Locks that hold across processes and vanish with a dead process: open-file-description
// byte-range locks on a small lock file beside each record file. Every client's connection
// to a file opens the lock file itself, so two clients of one process conflict just as two
// processes do.
#pragma once

#include <cstdint>
#include <string>

namespace btrieve {

// Byte ranges of the lock file and what they stand for.
constexpr uint64_t kOpenLockByte = 0;      // shared by every open, exclusive by an exclusive open
constexpr uint64_t kFileLockByte = 1;      // held by an exclusive transaction that used the file
constexpr uint64_t kBusyWriterByte = 2;    // held by a transaction that changed many records
// Held shared through a client's write transaction of the file: a single write's from its
// begin to its commit, a transaction's from its first change of the file to its end. An
// exclusive transaction holds both exclusively, so no other client's write begins while it
// holds the file, nor does it take a file another client is writing.
constexpr uint64_t kSingleWriteByte = 3;
constexpr uint64_t kTransactionWriteByte = 4;
constexpr uint64_t kCommitLockBase = 1ull << 24;  // multi-file commits in progress, by id
constexpr uint64_t kCommitLockSpan = 1ull << 24;
constexpr uint64_t kRecordLockBase = 1ull << 32;  // + record position

class LockFile {
 public:
  LockFile() = default;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

  // The lock file that belongs to the record file at `dataPath`.
  static std::string PathFor(const std::string& dataPath);

  bool Open(const std::string& dataPath);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Takes the range without waiting; false when another holder has it.
  bool Lock(uint64_t offset, uint64_t length, bool exclusive);
  void Unlock(uint64_t offset, uint64_t length);
  // True when another lock file description holds a lock that conflicts with one of
  // the given kind on the range; `at` receives where that lock starts.
  bool HeldElsewhere(uint64_t offset, uint64_t length, bool exclusive, uint64_t* at = nullptr) const;

 private:
  int fd_ = -1;
};

}  // namespace btrieve
