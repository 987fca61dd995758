/*
 * Maps setting names to registry keys through an ordered rule table. Values are read from the
 * registry, or from a "reg.tmp" file when the key cannot be opened. The file also extends the
 * record layer with a record update that retries locks, a transaction start, and opening a
 * standard data file by number. Registry failures are shown to the user and never raised; record
 * failures are raised as EAbort.
 */
#include "invreset/MVEditU.h"

#include <array>
#include <memory>
#include <string_view>

#include "binding/BtrRegistry.h"
#include "classlib/Classes.h"
#include "classlib/Dialogs.h"
#include "classlib/Registry.h"
#include "classlib/ui/Forms.h"
#include "engines/btrieve/BtrApi.h"
#include "platform/Paths.h"
#include "recfiles/LayoutCatalogue.h"
#include "recfiles/OpenFiles.h"

namespace invreset {
namespace {

// Appended with no separating space to the registry failure messages.
constexpr std::string_view kContact = "Please contact Qorvane, Inc. for assistance.";

// One row of the lookup table: a name prefix of the given length (0: any name) picks the
// key, and the value read (empty: the name itself).
struct RegistryRule {
  TRegistryMode mode;
  std::string_view prefix;
  std::string_view key;
  std::string_view valueName;
};

constexpr std::string_view kRemote = "\\Software\\Qorvane\\Marovell\\Remote";
constexpr std::string_view kHost = "\\Software\\Qorvane\\Marovell\\Host";

// The first rule whose mode matches and whose prefix starts the name wins. Specific prefixes
// therefore precede each mode's empty catch-all. For example, in settings mode "BPRINTER2" uses
// the Remote key and value "BatchPrinter". In paths mode "PhysicalName" falls through to the MVWIN
// alias key and keeps its own name as the value name.
const std::array<RegistryRule, 8> kRegistryRules = {{
    {kPaths, "REMOTE", "MVWMAS", "PhysicalName"},
    {kPaths, "CMDATA", "MVMNGR", "PhysicalName"},
    {kPaths, "", "MVWIN", ""},
    {kSettings, "REMOTE", kRemote, "AuditPrinter"},
    {kSettings, "BPRINTER", kRemote, "BatchPrinter"},
    {kSettings, "APRINTER", kRemote, "AuditPrinter"},
    {kSettings, "PRINTEROPTS", kRemote, "BatchPrintOptions"},
    {kSettings, "", kHost, ""},
}};

void RegistryValueMissing(const std::string& valueName) {
  MessageDlg("Not able to read the '" + valueName + "' value from the registry at this time." +
                 std::string(kContact),
             mtInformation, mbOK);
}

// The open-by-number table: key number and the layout whose unpacking is turned on.
struct DataFileRule {
  int8_t keyNumber;
  std::shared_ptr<TMVFileStructure>* layout;
};

// Returns -1 for numbers without a rule, including 13, so OpenDataFile leaves them alone. Files 5
// and 9 have no layout to unpack, and 9 opens at key 0.
DataFileRule DataFileRuleFor(int32_t n) {
  switch (n) {
    case 1: return {1, &ClientLayout};
    case 2: return {1, &CaseLayout};
    case 3: return {1, &EmplLayout};
    case 4: return {2, &FSplitLayout};
    case 5: return {1, nullptr};
    case 6: return {3, &TableLayout};
    case 7: return {1, &CaseAddrLayout};
    case 8: return {1, &TSCLayout};
    case 9: return {0, nullptr};
    case 10: return {1, &FeeLayout};
    case 11: return {1, &BillLayout};
    case 12: return {1, &HFeeLayout};
    case 14: return {2, &CalLayout};
    case 15: return {1, &TrDescLayout};
    default: return {-1, nullptr};
  }
}

// The open text of standard file n; the history fee file carries its code only here (its
// table entry, which messages name, has none).
std::string DataFileOpenText(int32_t n) {
  return n == HFeeFileNo ? StandardFiles[n] + ";HF" : StandardFiles[n];
}

std::string UpdateFailure(int16_t status) {
  return StatusMessage("This record could not be updated.\r", status);
}

// One engine update; the status, 0 on success. Nothing is raised: the lock retry spins on
// this call.
int16_t TryUpdate(uint8_t n, std::string& record, uint16_t length) {
  // Returns the raw status, so the caller decides between a lock retry and a failure.
  return FileBtr(n).TryDirectCall(btrieve::ops::kUpdate, record.data(), length);
}

}  // namespace

// ---- registry lookup ----

RegistryLocation LocateRegistryValue(const std::string& name, TRegistryMode mode) {
  for (const RegistryRule& rule : kRegistryRules) {
    // An empty prefix compares equal against any name, which makes it the catch-all.
    if (rule.mode != mode || name.compare(0, rule.prefix.size(), rule.prefix) != 0) continue;
    std::string key =
        mode == kPaths ? BtrieveAliasKey(rule.key) : std::string(rule.key);
    // A rule with an empty value name reads the value named by the caller.
    return {key, rule.valueName.empty() ? name : std::string(rule.valueName)};
  }
  return {};  // not reached: the last rule of each mode takes any name
}

bool ReadRegistryFallback(const std::string& key, const std::string& valueName,
                          std::string& result) {
  result.clear();
  TForm* main = Application().MainForm();
  // Returns false without touching the file unless the main form is "Form1".
  if (!main || main->Name() != "Form1") return false;
  TStringList lines;
  lines.LoadFromFile(platform::ProgramDirectory() + "/reg.tmp");
  return FindFallbackValue(lines, key, valueName, result);
}

bool FindFallbackValue(const TStringList& lines, const std::string& key,
                       const std::string& valueName, std::string& result) {
  result.clear();
  const std::string prefix = key + "\\" + valueName;
  for (const std::string& line : lines) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    size_t p = line.find('=');
    // A matching line ending in "=" returns false with result empty. For example, with key K and
    // value name V, "K\V=abc" yields "abc", "K\V=" yields false, and "K\V" alone yields the whole
    // line.
    if (p != std::string::npos && p + 1 == line.size()) return false;
    result = p == std::string::npos ? line : line.substr(p + 1);
    return true;
  }
  return false;
}

void ReadRegistryValue(const std::string& name, TRegistryMode mode, std::string& result) {
  result.clear();
  std::unique_ptr<TRegistry> registry;
  try {
    registry = std::make_unique<TRegistry>();
  } catch (const std::exception&) {
    MessageDlg("Unable to open the registry at this time." + std::string(kContact), mtInformation,
               mbOK);
    return;
  }
  RegistryLocation location = LocateRegistryValue(name, mode);
  try {
    // The key is opened without creating it. Only a failed open consults the fallback; an
    // exception skips the fallback and reports the value as missing.
    if (registry->OpenKey(location.key, false)) {
      result = registry->ReadString(location.valueName);
    } else if (!ReadRegistryFallback(location.key, location.valueName, result)) {
      RegistryValueMissing(location.valueName);
    }
  } catch (const std::exception&) {
    RegistryValueMissing(location.valueName);
  }
}

// ---- record operations ----

std::string& DataDirectory() {
  static std::string directory;
  return directory;
}

void BeginExclusiveTransaction(uint8_t n) {
  constexpr uint16_t kOpBeginExclusive = btrieve::ops::kBeginTransaction;
  CheckFileNumber(n);
  const int16_t status = FileBtr(n).TryDirectCall(kOpBeginExclusive, nullptr, 0);
  if (status != 0) RaiseStatusMessage("Unable to start a transaction.\r", status);
  // Recorded only after the engine accepted the request, so a refused start leaves TransactionFile
  // unchanged.
  TransactionFile = n;
}

void UpdateRecord(uint8_t n, const std::string& data, const TBytes& current) {
  CheckFileNumber(n);
  CheckDataBuffer(current);
  if (current.size() < 4) throw EAbort("Databuffer is invalid!");
  // Guards the 16-bit length. For example, 65531 data bytes plus the prefix give 65535, which is
  // accepted, while 65532 data bytes are rejected before any engine call.
  if (data.size() + 4 > UINT16_MAX) throw EAbort(UpdateFailure(22));
  std::string record(current.begin(), current.begin() + 4);
  record += data;
  const auto length = static_cast<uint16_t>(record.size());
  int16_t status = TryUpdate(n, record, length);
  // A lock hands the already-built record and length to the retry instead of failing.
  if (IsLockStatus(status)) return UpdateRecordRetry(n, record, length);
  if (status != 0) throw EAbort(UpdateFailure(status));
}

void UpdateRecordRetry(uint8_t n, std::string& record, uint16_t length) {
  int16_t status = 0;
  // The lambda reports true while the engine still signals a lock and throws on any other failure.
  // A false result raises only when RaiseAfterNo is set; otherwise the call returns quietly.
  bool updated = RetryWhileLocked(
      [&] {
        status = TryUpdate(n, record, length);
        if (status != 0 && !IsLockStatus(status)) throw EAbort(UpdateFailure(status));
        return status != 0;
      },
      kRecordLockQuestion);
  if (!updated && RaiseAfterNo) throw EAbort(std::string(kRecordLockMessage));
}

void OpenDataFile(int32_t n) {
  // File numbers are one byte, so anything outside 0..255 is ignored, as is a file that is already
  // open.
  if (n < 0 || n > 255 || IsFileOpen(static_cast<uint8_t>(n))) return;
  DataFileRule rule = DataFileRuleFor(n);
  if (rule.keyNumber < 0) return;
  const auto number = static_cast<uint8_t>(n);
  try {
    OpenFileAtKey(number, DataDirectory() + "\\" + DataFileOpenText(n), 0, rule.keyNumber);
    // Unpacking is turned on only when the rule names a layout and that layout has been loaded.
    if (rule.layout && *rule.layout) (*rule.layout)->SetAutoUnpack(true);
  } catch (const std::exception&) {
    CloseUnusableFile(number);
    ShowOpenFailure(StandardFiles[n]);
  }
}

}  // namespace invreset
