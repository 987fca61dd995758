#include "recfiles/OpenFiles.h"

#include <cstdlib>

#include "binding/BtrErrs.h"
#include "binding/BtrIntrf.h"
#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "recfiles/LayoutCatalogue.h"

std::array<TBtrFile, kFileSlotCount> FileSlots;
bool EngineLoaded = false;
int16_t TransactionFile = -1;
uint32_t LockRetryInterval = 3000;
bool UseLayoutCatalogue = false;

namespace {

void FinalizeAtExit() { FinalizeOpenFiles(); }

// Loads and starts the engine; 0 on success, else the engine's status.
int16_t StartEngine() {
  const int16_t status = LoadBtrieveEngine("", kDefaultBtrieveDll);
  if (status != btrieve::kOk && status != btrieve::kAlreadyInitialized) return status;
  // The layer is one user of the engine however often it starts it: its shut-down lets go
  // once, and a dataset session may still hold the engine then.
  if (EngineLoaded) UnloadBtrieveEngine();
  // Registered after the engine library has set itself up (again, after an unload), so it
  // runs before the library's own shut-down: files are closed while the engine still works.
  if (!EngineLoaded) std::atexit(FinalizeAtExit);
  EngineLoaded = true;
  return 0;
}

std::string OpenFailure(const std::string& text, int16_t status) {
  return StatusMessage("The file " + text + " could not be opened.\r\r", status) + ".";
}

// The layout an open builds for a catalogue id: the full catalogue layout, or a bare
// buffer of the code's fixed size kept in the id's layout variable. nullptr: none.
std::shared_ptr<TMVFileStructure> BuildLayout(int id) {
  if (UseLayoutCatalogue) return CreateFileStructure(static_cast<uint8_t>(id));
  const TFileCodeInfo& info = FileCodes[id];
  if (info.BareBufferSize == kBareNone || !info.Layout) return nullptr;
  if (info.BareBufferSize == kBareCatalogue) return *info.Layout;
  auto layout = std::make_shared<TMVFileStructure>();
  layout->SetBufferSize(info.BareBufferSize);
  *info.Layout = layout;
  return layout;
}

// Binds to number n the layout of the open text's code. An open without a code, with an
// unknown code or with a code that builds nothing leaves no layout bound: whatever an
// earlier file of the number had would describe another file's records.
void BindLayout(uint8_t n, const std::string& text, size_t semicolon) {
  std::shared_ptr<TMVFileStructure> layout;
  if (semicolon != std::string::npos) {
    const int id = FindFileCode(std::string_view(text).substr(semicolon + 1));
    if (id >= 0) layout = BuildLayout(id);
  }
  if (layout) {
    layout->FileNumber = n;
    layout->ShowInControls = false;
  }
  FileSlots[n].Structure = std::move(layout);
}

}  // namespace

std::string StatusText(int16_t status) { return ShortString(BtrieveStatusText(status)); }

std::string StatusMessage(std::string_view lead, int16_t status) {
  std::string message(lead);
  message += "Btrieve status ";
  message += IntToStr(status);
  message += ".\r";
  message += StatusText(status);
  return message;
}

void RaiseStatusMessage(std::string_view lead, int16_t status) {
  throw EAbort(StatusMessage(lead, status));
}

bool LoadBtrieve(std::string& message, size_t maxLength) {
  const int16_t status = StartEngine();
  if (status == 0) return true;
  message = StatusText(status).substr(0, maxLength);
  return false;
}

uint32_t LockRetryDeadline() {
  constexpr uint64_t kWrap = 0xFFFFFFFFu;
  uint64_t sum = uint64_t{platform::GetTickCount()} + LockRetryInterval;
  if (sum >= kWrap) sum -= kWrap;
  return static_cast<uint32_t>(sum);
}

bool CheckFileNumber(uint8_t n) {
  if (EngineLoaded && FileSlots[n].Btr) return true;
  throw EAbort(EngineLoaded ? "Filenumber is not valid!" : "WBTRV32.DLL is not loaded!");
}

bool CheckDataBuffer(const TBytes& buffer) {
  if (!buffer.empty()) return true;
  throw EAbort("Databuffer is invalid!");
}

TWinBtr& FileBtr(uint8_t n) { return *FileSlots[n].Btr; }

void OpenFile(uint8_t n, const std::string& text, int8_t mode) {
  if (!EngineLoaded) {
    // Without an engine there is no file: say why instead of leaving a number that only
    // fails at its first use.
    if (const int16_t status = StartEngine()) throw EAbort(OpenFailure(text, status));
  }
  TBtrFile& slot = FileSlots[n];
  if (slot.Btr)
    throw EAbort("File already opened as number " + IntToStr(n) + ":\r" + slot.FileName);
  slot.Btr = std::make_unique<TWinBtr>();
  slot.KeyCount = -1;

  const size_t semicolon = text.find(';');
  const std::string path = text.substr(0, semicolon);
  BindLayout(n, text, semicolon);  // once, however often a locked open is tried again

  int16_t status = 0;
  const auto lockedOpen = [&] {
    status = EngineStatus([&] { slot.Btr->Open(path.c_str(), nullptr, mode); });
    return status == btrieve::kFileLocked || status == btrieve::kIncompatibleMode;
  };
  const std::string question = "File:  " + text + "\r\r" + std::string(kFileLockQuestion);
  if (RetryWhileLocked(lockedOpen, question) && status == 0) {
    slot.FileName = path;
    slot.Position = DefaultPosition;
    return;
  }
  slot.Btr.reset();
  throw EAbort(OpenFailure(text, status));
}

void CloseFile(uint8_t n) {
  TBtrFile& slot = FileSlots[n];
  if (!slot.Btr || !slot.Btr->IsOpen()) return;
  if (const int16_t status = EngineStatus([&] { slot.Btr->Close(); }))
    RaiseStatusMessage("The file " + slot.FileName + " could not be closed.\r\r", status);
  slot.FileName.clear();
  slot.Btr.reset();
}

bool IsFileOpen(uint8_t n) { return FileSlots[n].Btr && FileSlots[n].Btr->IsOpen(); }

void GetRecordLength(uint8_t n, int32_t& length) {
  CheckFileNumber(n);
  length = FileBtr(n).BufferSize();
}

int32_t GetRecordCount(uint8_t n) {
  CheckFileNumber(n);
  return FileBtr(n).RecordCount();
}

void SetIndex(uint8_t n, int8_t key) {
  CheckFileNumber(n);
  TBtrFile& slot = FileSlots[n];
  TWinBtr& btr = *slot.Btr;
  // A count of 0 may be a failed statistics call: asked again next time rather than kept.
  if (slot.KeyCount <= 0) slot.KeyCount = btr.KeyCount();
  // Keys are numbered from 0, so the key count itself names no key, nor does a number
  // below 0, which would otherwise only fail at the next read.
  if (key < 0 || int{key} >= slot.KeyCount) {
    btr.SetStatus(btrieve::kInvalidKeyNumber);
    RaiseStatusMessage("Unable to set an index for file #" + IntToStr(n) + ".\r\r",
                       btrieve::kInvalidKeyNumber);
  }
  btr.SetKeyNumber(key);
}

void OpenFileAtKey(uint8_t n, const std::string& text, int8_t mode, int8_t key) {
  OpenFile(n, text, mode);
  if (key < 0) return;
  try {
    SetIndex(n, key);
  } catch (...) {
    CloseUnusableFile(n);
    throw;
  }
}

void CloseUnusableFile(uint8_t n) {
  TBtrFile& slot = FileSlots[n];
  if (!slot.Btr) return;
  // A failed close is not reported: the reason the file cannot be used is. The engine drops
  // a handle it could not close with the client.
  EngineStatus([&] {
    if (slot.Btr->IsOpen()) slot.Btr->Close();
  });
  slot.Btr.reset();
  slot.FileName.clear();
}

void ShowOpenFailure(const std::string& entry) {
  MessageDlg("Unable to open " + entry + ".\r\rYou will not be able to perform this operation "
                 "at this time.\r\rPlease contact Qorvane, Inc. for assistance.",
             mtError, mbOK);
  Application().Terminate();
}

void FreeAllFiles() {
  for (TBtrFile& slot : FileSlots) slot.Btr.reset();
}

void FinalizeOpenFiles() {
  FreeAllFiles();
  for (TBtrFile& slot : FileSlots) {
    slot.Structure.reset();
    slot.FileName.clear();
    slot.Position = DefaultPosition;
  }
  TransactionFile = -1;
  if (EngineLoaded) UnloadBtrieveEngine();
  EngineLoaded = false;
}

std::shared_ptr<TMVFileStructure> TMVFileStructure::CloneForFile(const TMVFileStructure& source,
                                                                  uint8_t n, int32_t size) {
  auto clone = std::make_shared<TMVFileStructure>();
  clone->SetBufferSize(size);
  clone->CurrentIndex = 0;
  for (int i = 0; i < kMaxFields; ++i)
    if (source.Fields[i]) clone->SetField(i, source.Fields[i]);
  clone->FileNumber = n;
  clone->Eof = false;
  clone->AutoUnpack = false;
  clone->ShowInControls = false;
  clone->FieldCount = source.FieldCount;
  clone->RecordLength = source.RecordLength;
  FileSlots[n].Structure = clone;
  return clone;
}
