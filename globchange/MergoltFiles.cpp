#include "globchange/MergoltFiles.h"

#include <algorithm>
#include <filesystem>

#include "classlib/Dialogs.h"
#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "globchange/MergoltParams.h"
#include "globchange/MergoltU.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "recfiles/LayoutCatalogue.h"
#include "recfiles/OpenFiles.h"
#include "recfiles/RecordOps.h"

namespace mergolt {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kWorkRecordLength = 33;
constexpr int32_t kDescRecordLength = 512;
constexpr int32_t kGlRecordLength = 154;
constexpr int kLastFileNo = 255;

// Closes a file number when the scope ends, whatever happens in it.
class FileCloser {
 public:
  explicit FileCloser(int n) : n_(n) {}
  ~FileCloser() {
    try {
      CloseFile(static_cast<uint8_t>(n_));
    } catch (const Exception&) {
      // a close failure must not hide the failure that is on its way out
    }
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int n_;
};

// A read buffer for the file's records: at least the caller's record size and never
// shorter than the record length the engine gave at open.
TBytes RecordBuffer(int n, int32_t size) {
  int32_t length = 0;
  GetRecordLength(static_cast<uint8_t>(n), length);
  return TBytes(static_cast<size_t>(std::max(size, length)), ' ');
}

std::string Text(const TBytes& buffer) { return std::string(buffer.begin(), buffer.end()); }

// Calls each(record text) for every record from first to last.
template <typename Each>
void ForEachRecord(int n, int32_t size, uint8_t lock, Each&& each) {
  TBytes buffer = RecordBuffer(n, size);
  bool eof = false;
  ReadFirstRecord(static_cast<uint8_t>(n), buffer, eof, lock);
  while (!eof) {
    each(Text(buffer));
    ReadNextRecord(static_cast<uint8_t>(n), buffer, eof, lock);
  }
}

WorkItem ParseWorkRecord(const std::string& record) {
  WorkItem item;
  item.OldClient = Columns(record, 5, 7);
  item.OldMatter = Columns(record, 12, 7);
  item.NewClient = Columns(record, 19, 7);
  item.NewMatter = Columns(record, 26, 7);
  item.Mode = Columns(record, 33, 1) == "M" ? 1 : 0;
  return item;
}

// The manager number of a description file: the three characters before ".DSC".
int32_t ManagerNumberOf(const std::string& path) {
  size_t dsc = UpperCase(path).find(".DSC");
  if (dsc == std::string::npos || dsc < 3) throw EConvertError("no manager number");
  return static_cast<int32_t>(StrToInt(path.substr(dsc - 3, 3)));
}

// One used description record as an entry (without its manager number), or false when
// the record is skipped. A length or position that is not a number fails the file, even
// in a record that would not be used.
bool ParseDescription(const std::string& record, DescriptionEntry& entry) {
  if (Columns(record, 5, 1) == "K") return false;
  DescriptionSlot slot;
  slot.Length = static_cast<int32_t>(StrToInt(Trim(Columns(record, 33, 3))));
  slot.Position = static_cast<int32_t>(StrToInt(Trim(Columns(record, 37, 4))));
  std::string kind = Trim(Columns(record, 103, 3));
  std::string lFlag = Columns(record, 90, 1);
  bool used = Columns(record, 36, 1) == "C" && Columns(record, 87, 1) == "Y" &&
              (lFlag == "L" || lFlag == "l") && (kind == "0" || kind == "22");
  if (!used) return false;
  slot.Present = 1;
  slot.Flagged = Trim(Columns(record, 459, 5)).empty() ? 0 : 1;
  entry = DescriptionEntry{};
  if (kind == "0") {
    slot.Justification = 'L';
    entry.Kind0 = slot;
  } else {
    slot.Justification = Columns(record, 88, 1) == "Y" ? 'R' : 'L';
    entry.Kind22 = slot;
  }
  return true;
}

std::vector<DescriptionEntry> ReadDescriptionFile(int n, const std::string& path) {
  try {
    OpenFile(static_cast<uint8_t>(n), path, 0);
  } catch (const Exception&) {
    throw EAbort("Unable to open " + path + ".");
  }
  FileCloser closer(n);
  std::vector<DescriptionEntry> used;
  try {
    ForEachRecord(n, kDescRecordLength, 0, [&](const std::string& record) {
      DescriptionEntry entry;
      if (!ParseDescription(record, entry)) return;
      entry.ManagerNumber = ManagerNumberOf(path);
      used.push_back(entry);
    });
  } catch (const Exception&) {
    throw EAbort("Unable to read " + path + ".");
  }
  return used;
}

std::string ManagerFilePath(int32_t managerNumber) {
  std::string number = "00" + IntToStr(managerNumber);
  return DataPath("CmData\\MGRDT" + number.substr(number.size() - 3) + ".Lcm");
}

// The file number after n for a manager file. The general-ledger settings and the
// description files are read through 119 and 120 while the manager files are open, and
// every work item closes those two, so manager files go around them.
int NextManagerFileNo(int n) {
  do ++n;
  while (n == kFirstDescFileNo || n == kFirstDescFileNo + 1);
  if (n > kLastFileNo)
    throw EAbort("The description files name more manager files than can be opened; no "
                 "change has been made." + ContactLine);
  return n;
}

// Entries of one manager number that follow each other share one manager file: the later
// entry's slot moves into the earlier one.
void OpenManagerFiles() {
  std::vector<DescriptionEntry>& entries = Job().Entries;
  int running = kFirstManagerFileNo - 1;
  for (size_t e = 0; e < entries.size(); ++e) {
    DescriptionEntry& current = entries[e];
    if (e > 0 && current.ManagerNumber == entries[e - 1].ManagerNumber) {
      DescriptionEntry& previous = entries[e - 1];
      if (previous.Kind0.Present)
        previous.Kind22 = current.Kind22;
      else
        previous.Kind0 = current.Kind0;
      continue;
    }
    running = NextManagerFileNo(running);
    Job().LastManagerFile = running;
    if (IsFileOpen(static_cast<uint8_t>(running))) continue;
    std::string path = ManagerFilePath(current.ManagerNumber);
    try {
      OpenFile(static_cast<uint8_t>(running), path, -4);
    } catch (const Exception&) {
      throw EAbort("Unable to open " + path + ".");
    }
    current.ManagerFile = running;
  }
}

// How each data file is opened: its open text, mode and key number (-1 none).
struct DataFileSpec {
  uint8_t number;
  std::string text;
  int8_t mode;
  int8_t key;
};

void OpenDataFile(const DataFileSpec& spec) {
  if (IsFileOpen(spec.number)) return;
  try {
    OpenFileAtKey(spec.number, DataPath(spec.text), spec.mode, spec.key);
    if (FileSlots[spec.number].Structure != nullptr)
      FileSlots[spec.number].Structure->AutoUnpack = true;
  } catch (const Exception&) {
    ShowOpenFailure(spec.text);
  }
}

// The bill history has no code of its own: it reads through the bill file's layout.
void OpenBillHistory() {
  if (IsFileOpen(HBillFileNo)) return;
  const std::string& name = StandardFiles[HBillFileNo];
  try {
    OpenFileAtKey(HBillFileNo, DataPath(name), -4, 1);
    const TMVFileStructure* bill = FileSlots[BillFileNo].Structure.get();
    if (bill == nullptr) throw EAbort("no bill layout");
    TMVFileStructure::CloneForFile(*bill, HBillFileNo, 86);
    FileSlots[HBillFileNo].Structure->AutoUnpack = true;
  } catch (const Exception&) {
    CloseUnusableFile(HBillFileNo);
    ShowOpenFailure(name);
  }
}

}  // namespace

JobState& Job() {
  static JobState job;
  return job;
}

std::string DataPath(const std::string& name) { return Settings().DataDirectory + "\\" + name; }

bool ReadWorkList(const std::string& path) {
  // The list is read as bare records; the data files after it are opened with layouts.
  struct CatalogueOff {
    CatalogueOff() { UseLayoutCatalogue = false; }
    ~CatalogueOff() { UseLayoutCatalogue = true; }
  } catalogueOff;
  try {
    OpenFile(kWorkListFileNo, path, 0);
  } catch (const EAbort& e) {
    MessageDlg("Unable to open " + path + "." + "\r\r" + e.Message() + ContactLine, mtError, mbOK);
    Application().Terminate();
    return false;
  }
  FileCloser closer(kWorkListFileNo);
  std::vector<WorkItem>& items = Job().WorkItems;
  items.clear();
  ForEachRecord(kWorkListFileNo, kWorkRecordLength, 1, [&](const std::string& record) {
    if (items.size() == kMaxWorkItems)
      throw EAbort("The work list " + path + " holds more than " + IntToStr(kMaxWorkItems) +
                   " items; no change has been made." + ContactLine);
    items.push_back(ParseWorkRecord(record));
  });
  return true;
}

bool LoadCommunicationFile(const std::string& path, TStringList& list) {
  std::string mapped = platform::MapPath(path);
  std::error_code ec;
  if (!fs::is_regular_file(mapped, ec)) return true;
  try {
    list.LoadFromFile(mapped);
  } catch (const Exception& e) {
    MessageDlg("Communication file " + path + " is invalid." + "\r\r" + e.Message() + ContactLine,
               mtError, mbOK);
    Application().Terminate();
    return false;
  }
  return true;
}

void ScanDescriptions(const TStringList& list) {
  Job().Entries.clear();
  Job().LastManagerFile = kFirstManagerFileNo - 1;
  for (int i = 0; i < list.Count(); ++i) {
    if (list[i].size() < 2) break;
    int n = kFirstDescFileNo + i;
    if (n > kLastFileNo)
      throw EAbort("The communication file names more description files than can be opened.");
    std::vector<DescriptionEntry> used = ReadDescriptionFile(n, DataPath("CmData\\" + list[i]));
    std::vector<DescriptionEntry>& entries = Job().Entries;
    if (entries.size() + used.size() > kMaxDescriptionEntries)
      throw EAbort("The description files hold more than " + IntToStr(kMaxDescriptionEntries) +
                   " client and matter fields; no change has been made." + ContactLine);
    entries.insert(entries.end(), used.begin(), used.end());
  }
  OpenManagerFiles();
}

ModuleFlagSet ComputeModuleFlags(const std::string& modNumText, int32_t wtLen) {
  int64_t x = 255;
  try {
    x = StrToInt(modNumText);
  } catch (const EConvertError&) {
  }
  ModuleFlagSet flags{};
  const int top = wtLen >= 109 ? 8 : 7;
  for (int n = top; n >= 0; --n) {
    int64_t bit = int64_t{1} << n;
    if (bit > x) {
      flags[n] = 1;
    } else {
      flags[n] = 0;
      x -= bit;
    }
  }
  return flags;
}

void SetModuleFlags() {
  Job().ModuleFlags = ComputeModuleFlags(Settings().ModNumText, Settings().WTLen);
}

void OpenMainFile(int n) {
  OpenDataFile({static_cast<uint8_t>(n), StandardFiles[n], 0, 1});
}

void OpenOtherFiles(const std::string& fileCode) {
  for (const DataFileSpec& spec : {DataFileSpec{CaseAddrFileNo, StandardFiles[CaseAddrFileNo], -4, 1},
                                   DataFileSpec{FeeFileNo, StandardFiles[FeeFileNo], -4, 1},
                                   DataFileSpec{HFeeFileNo, StandardFiles[HFeeFileNo] + ";HF", -4, 1},
                                   DataFileSpec{CalFileNo, StandardFiles[CalFileNo], -4, 2}})
    OpenDataFile(spec);
  OpenGlacFile("\\Glac" + fileCode + ";TI");
  UseLayoutCatalogue = false;
  OpenDataFile({CdescFileNo, StandardFiles[CdescFileNo], -4, 1});
  OpenDataFile({BillFileNo, StandardFiles[BillFileNo], -4, 1});
  OpenBillHistory();
  for (const DataFileSpec& spec : {DataFileSpec{FSplitFileNo, StandardFiles[FSplitFileNo], -4, -1},
                                   DataFileSpec{kConflictFileNo, "Conflict.lc;CF", -4, 1},
                                   DataFileSpec{SysopFileNo, StandardFiles[SysopFileNo], 0, 0}})
    OpenDataFile(spec);
}

void OpenGlacFile(const std::string& suffix) {
  const std::string failure = "Unable to open " + Settings().DataDirectory + suffix + ".";
  try {
    std::string target = platform::MapPath(Settings().DataDirectory + suffix.substr(0, suffix.find(';')));
    std::error_code ec;
    if (!fs::exists(target, ec)) {
      std::string source = platform::MapPath(Settings().ProgramDirectory + "\\Glac.clo");
      // The copy takes the Glac file's name only once it is whole: a run that dies while
      // copying must not leave a half file that every later run would fail to open.
      if (!platform::CopyFile(source, target, true)) throw EAbort(failure);
    }
    OpenFileAtKey(kGlacFileNo, Settings().DataDirectory + suffix, -4, 1);
    if (FileSlots[kGlacFileNo].Structure != nullptr)
      FileSlots[kGlacFileNo].Structure->AutoUnpack = true;
  } catch (const Exception&) {
    throw EAbort(failure);
  }
}

void ReadSuffixCheckMode() {
  TBytes buffer = RecordBuffer(SysopFileNo, 504);
  bool eof = false;
  ReadFirstRecord(SysopFileNo, buffer, eof, 0);
  char c = eof ? ' ' : static_cast<char>(buffer[45]);
  Job().SuffixCheckMode = c == 'W' ? 1 : c == 'P' ? 2 : 0;
}

void ReadGlSettings() {
  const std::string path = DataPath("Gl.lc");
  try {
    OpenFile(kFirstDescFileNo, path, -4);
    FileCloser closer(kFirstDescFileNo);
    SetIndex(kFirstDescFileNo, 1);
    TBytes buffer = RecordBuffer(kFirstDescFileNo, kGlRecordLength);
    if (!GetEqualRecord(kFirstDescFileNo, "    B", buffer, 0)) throw EAbort("no settings record");
    Job().GlSettings = Columns(Text(buffer), 10, 40);
    Job().GlSettingsRead = true;
  } catch (const Exception&) {
    throw EAbort("Unable to open " + path + ".");
  }
}

}  // namespace mergolt
