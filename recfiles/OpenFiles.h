// The open-file table: every open record file is named by a small file number (0-255)
// holding its TWinBtr and its record layout. Loads the engine on the first open, opens
// from "path;code" texts, closes, sets the current key, and fixes what every record
// operation shares: the validity checks, the shape of a failure message and the retry of
// locked records and files.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "binding/BtrErrs.h"
#include "binding/BtrWObj.h"
#include "classlib/Dialogs.h"
#include "engines/btrieve/BtrApi.h"
#include "platform/TickCount.h"
#include "recfiles/MVFileStructure.h"

// One entry of the open-file table; the number is free while Btr is empty.
struct TBtrFile {
  std::string FileName;  // the path of the open file (the open text before ";")
  int32_t Position = 0;  // the last physical position fetched by GetPosition
  std::shared_ptr<TMVFileStructure> Structure;
  std::unique_ptr<TWinBtr> Btr;
  // The open file's key count, asked of the engine by the first SetIndex: its statistics
  // count every record, far too slow to ask on each key change. -1 until asked.
  int32_t KeyCount = -1;
};

constexpr int kFileSlotCount = 256;
extern std::array<TBtrFile, kFileSlotCount> FileSlots;

extern bool EngineLoaded;
// File number through which the current transaction was begun; -1 = none.
extern int16_t TransactionFile;
// Milliseconds of silent retrying of a lock before the user is asked.
extern uint32_t LockRetryInterval;
constexpr bool AskOnLock = true;
constexpr bool RaiseAfterNo = true;
// OpenFile builds full catalogue layouts when true, bare buffers when false.
extern bool UseLayoutCatalogue;
constexpr int32_t DefaultPosition = 0;
// The key text that marks an unkeyed read.
inline const std::string NoKey;

inline constexpr std::string_view kRecordLockQuestion = "A record lock was encountered.  Retry?";
inline constexpr std::string_view kFileLockQuestion = "A file lock was encountered.  Retry?";
inline constexpr std::string_view kRecordLockMessage = "A record lock was encountered.";

// A record or file lock held by another client: retried, never a failure by itself.
inline bool IsLockStatus(int16_t status) {
  return status == btrieve::kRecordLocked || status == btrieve::kFileLocked;
}

bool LoadBtrieve(std::string& message, size_t maxLength);
uint32_t LockRetryDeadline();
bool CheckFileNumber(uint8_t n);
bool CheckDataBuffer(const TBytes& buffer);
void OpenFile(uint8_t n, const std::string& text, int8_t mode);
void CloseFile(uint8_t n);
bool IsFileOpen(uint8_t n);
void GetRecordLength(uint8_t n, int32_t& length);
int32_t GetRecordCount(uint8_t n);
void SetIndex(uint8_t n, int8_t key);
// Opens file n as OpenFile does and sets its current key (key < 0: the key it opened with).
// A file that opens but whose key cannot be set is closed again (CloseUnusableFile) before
// the failure is raised.
void OpenFileAtKey(uint8_t n, const std::string& text, int8_t mode, int8_t key);
// Closes a file that opened but cannot be used, on the way to reporting why: the number
// reads as not open afterwards, even when the engine fails the close, so that a caller that
// goes by IsFileOpen never works on a file the user was told is unusable. Never raises.
void CloseUnusableFile(uint8_t n);
// The message of a data file the program cannot work without, naming its table entry; the
// application is then asked to end.
void ShowOpenFailure(const std::string& entry);
void FreeAllFiles();
// The unit's shut-down: frees every file and unloads the engine. Runs by itself at exit.
void FinalizeOpenFiles();

// The engine's text of a status (string resource 5000 + status), at most 255 characters.
std::string StatusText(int16_t status);
// "<fixed text>Btrieve status <n>.\r<status text>": the shape of every engine failure of
// the layer. `lead` ends where "Btrieve status " begins.
std::string StatusMessage(std::string_view lead, int16_t status);
[[noreturn]] void RaiseStatusMessage(std::string_view lead, int16_t status);

// The lock retry shared by opens, reads, deletes and updates: repeats `attempt` at once
// while it reports a lock; once LockRetryInterval has passed asks `question` (Yes and No),
// Yes starting a new interval. Returns false when the user answers No. The time passed is
// the unsigned difference of two ticks, right across the wrap of the tick count, where a
// wrapped deadline would ask at once or, missed by a jump of the tick, never again.
template <typename Attempt>
bool RetryWhileLocked(Attempt&& attemptIsLocked, std::string_view question) {
  uint32_t start = platform::GetTickCount();
  while (attemptIsLocked()) {
    if (static_cast<uint32_t>(platform::GetTickCount() - start) <= LockRetryInterval) continue;
    if (AskOnLock && MessageDlg(std::string(question), mtConfirmation, mbYes | mbNo) != mrYes)
      return false;
    start = platform::GetTickCount();
  }
  return true;
}

// Runs one TWinBtr call and gives its engine status: 0, or the status it raised.
template <typename Call>
int16_t EngineStatus(Call&& call) {
  try {
    call();
    return 0;
  } catch (const EBtrieveEngineError& e) {
    return e.Status();
  } catch (const EQueltEOFError&) {
    return btrieve::kEndOfFile;
  }
}

// The file's engine object; CheckFileNumber first, so it is never empty.
TWinBtr& FileBtr(uint8_t n);
