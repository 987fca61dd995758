// TForm1 and its worker: the whole global change, one transaction per work item.
#include <algorithm>
#include <array>

#include "classlib/Dialogs.h"
#include "classlib/SysUtils.h"
#include "globchange/MergoltChange.h"
#include "globchange/MergoltU.h"
#include "globchange/NewSfxU.h"
#include "platform/Paths.h"
#include "recfiles/DateFmtu.h"
#include "recfiles/LayoutCatalogue.h"
#include "recfiles/OpenFiles.h"
#include "recfiles/RecordOps.h"

namespace mergolt {
namespace {

// The case layout's 38 amounts that a single-matter merge adds into its target.
constexpr int kFirstAmount = 33;
// kFirstAmount through kLastAmount inclusive sizes the amounts array in MoveCaseRecord at 70 - 33
// + 1 entries.
constexpr int kLastAmount = 70;
// The packed case buffer is inserted from byte 4 up to this length. A shorter buffer is refused
// before anything is inserted.
constexpr size_t kCaseLength = 439;
const char* const kCancelled = "Global change operation has been cancelled.";

// Client left-justified in 7, suffix right-justified in 7.
std::string MatterKey(const std::string& client, const std::string& suffix) {
  // Example: client "ABC" and suffix "12" give "ABC    " followed by "     12", a 14-character
  // key, the width that ListClientMatters pads to.
  return Format("%-7s%7s", {client, suffix});
}

TMVFileStructure& CaseFile() { return FileLayout(CaseFileNo); }
TFieldInfo& CaseField(int index) { return LayoutField(CaseFile(), index); }

// Field indexes of the case layout, read and written by ChangeCaseRecord, ListClientMatters and
// FindSuffixCollisions.
enum CaseField { kCaseClient = 1, kCaseSuffix = 2, kLeftJustCaseSfx = 22, kFirst10LastName = 23,
                 kCaseCCACode = 24, kLeftCaseClient = 71, kRightCaseClient = 72 };
enum ClientField { kClientCapLastName = 2, kClientCCACode = 13 };

// Looks up on the current index: index 1 takes a full MatterKey, index 2 a right-justified suffix
// alone. Callers read the found record's fields and delete it right afterwards, so they rely on
// the match being left as the current record.
bool CaseExists(const std::string& key) { return CaseFile().FindKey(key, fmEqual); }

// PackFields puts the field values into Buffer before the bytes are cut out. Each insert adds one
// to RewrittenRecords.
void InsertCaseRecord() {
  CaseFile().PackFields();
  const TBytes& b = CaseFile().Buffer;
  if (b.size() < kCaseLength) throw EAbort("The case record is shorter than its layout.");
  InsertRecord(CaseFileNo, std::string(b.begin() + 4, b.begin() + kCaseLength));
  ++RewrittenRecords();
}

// A leading 'x' marks a suffix that collides. Unmarked returns the seven characters after the
// mark, so "x     12" gives "     12".
bool IsMarked(const std::string& entry) { return !entry.empty() && entry[0] == 'x'; }
std::string Unmarked(const std::string& entry) { return entry.substr(1, 7); }

// The words of the failure box for an item: what was being done.
std::string ItemContext(const WorkItem& item) {
  // A blank old matter means the whole client. Example: Mode 1, "ABC" into "XYZ" with no matter
  // gives "merging ABC into XYZ". Mode 0 with matters gives "changing ABC-12 to XYZ-7".
  const bool whole = Trim(item.OldMatter).empty();
  if (item.Mode == 1 && whole) return "merging " + Trim(item.OldClient) + " into " + Trim(item.NewClient);
  return (item.Mode == 1 ? "merging " : "changing ") + Trim(item.OldClient) + "-" +
         Trim(item.OldMatter) + (item.Mode == 1 ? " into " : " to ") + Trim(item.NewClient) + "-" +
         Trim(item.NewMatter);
}

// Refuses, before anything is changed, an item that could only loop or fail half-way.
void CheckWorkItem(const WorkItem& item, bool wholeClient) {
  // A blank code would leave the records under a client or matter without a number.
  const char* missing = Trim(item.OldClient).empty()                   ? "old client"
                        : Trim(item.NewClient).empty()                 ? "new client"
                        : !wholeClient && Trim(item.NewMatter).empty() ? "new matter"
                                                                       : nullptr;
  // The first blank code found is the one named. A whole client needs no new matter.
  if (missing != nullptr)
    throw EAbort(std::string("The work item gives no ") + missing + "; nothing has been "
                 "changed for it.");
  // Clients are compared padded to seven characters, so trailing spaces do not matter. A single
  // matter may stay under the same client as long as its full key changes.
  const bool sameClient = Format("%-7s", {item.OldClient}) == Format("%-7s", {item.NewClient});
  if ((wholeClient && sameClient) ||
      (!wholeClient && MatterKey(item.OldClient, item.OldMatter) ==
                           MatterKey(item.NewClient, item.NewMatter)))
    throw EAbort("The old and the new client and matter of this work item are the same; "
                 "nothing would change.");
  const bool merge = item.Mode == 1;
  if (!merge && !wholeClient) {
    // The case file holds one matter under a number; said plainly here instead of by the
    // engine's duplicate key once the matter's other records have been moved.
    SetIndex(CaseFileNo, 1);
    const std::string newKey = MatterKey(item.NewClient, item.NewMatter);
    if (CaseExists(newKey) && CaseExists(MatterKey(item.OldClient, item.OldMatter)))
      throw EAbort("The matter " + Trim(item.NewClient) + "-" + Trim(item.NewMatter) +
                   ", to which " + Trim(item.OldClient) + "-" + Trim(item.OldMatter) +
                   " was to be changed, already exists in the case file.");
    return;
  }
  // A single matter merged under a missing client finds no target matter: the merge itself
  // says so, and its item is rolled back.
  if (!wholeClient) return;
  // Client lookups use index 1 with the client code as the key.
  SetIndex(ClientFileNo, 1);
  const bool newClientExists = FileLayout(ClientFileNo).FindKey(item.NewClient, fmEqual);
  if (merge && !newClientExists)
    throw EAbort("The client " + Trim(item.NewClient) + ", into which " + Trim(item.OldClient) +
                 " was to be merged, could not be located in the client file.");
  // A whole client that changes its code takes its client record along, which the client
  // file can only hold under a code no other client has.
  if (!merge && newClientExists)
    throw EAbort("The client " + Trim(item.NewClient) + ", to which " + Trim(item.OldClient) +
                 " was to be changed, already exists in the client file.");
}

// Closes a file only if the engine has it open. An Exception on close is swallowed, so the
// remaining files are still closed.
void CloseIfOpen(int n) {
  try {
    if (IsFileOpen(static_cast<uint8_t>(n))) CloseFile(static_cast<uint8_t>(n));
  } catch (const Exception&) {
    // the run is over; the engine releases the file at program end
  }
}

// Classlib exceptions give their own Message, and any other std::exception gives what().
std::string MessageOf(const std::exception& e) {
  if (const auto* ex = dynamic_cast<const Exception*>(&e)) return ex->Message();
  return e.what();
}

}  // namespace

// A function-local static that holds the parameter string until ParseCommandLine reads it.
std::string& ParamStr1() {
  static std::string param;
  return param;
}

// Builds the form in code: two centred labels, a Close button, and an OnShow handler that arms the
// deferred run.
TForm1::TForm1() : TForm("Form1") {
  SetCaption("Marovell Client and Matter Global Change");
  Position = poScreenCenter;
  ClientWidth = 452;
  ClientHeight = 133;
  Label1 = AddLabel("Label1");
  Label1->SetBounds(8, 16, 436, 16);
  Label1->Alignment = taCenter;
  Label2 = AddLabel("Label2");
  Label2->SetBounds(8, 48, 436, 16);
  Label2->Alignment = taCenter;
  BitBtn1 = AddButton("BitBtn1");
  BitBtn1->SetBounds(188, 92, 75, 25);
  BitBtn1->SetCaption("&Close");
  BitBtn1->OnClick = [this] { BitBtn1Click(); };
  OnShow = [this] { FormShow(); };
}

// The job runs from the idle handler rather than from OnShow, so the form is on screen before the
// long run holds the thread.
void TForm1::FormShow() {
  Application().OnIdle = [this](bool& done) { AppIdle(done); };
  runPending_ = true;
}

void TForm1::BitBtn1Click() { Close(); }

// The flag is cleared before the run, so any idle event raised during it, for example through
// ProcessMessages, cannot start the job a second time.
void TForm1::AppIdle(bool& done) {
  done = true;
  if (!runPending_) return;
  runPending_ = false;
  RunGlobalChange();
}

// ProcessMessages lets the label repaint, and lets clicks through, while the worker keeps the
// thread.
void TForm1::ShowProgress(const std::string& text) {
  Label1->SetCaption(text);
  Application().ProcessMessages();
}

// Any parser Exception becomes one EAbort with fixed text. The parameters' file date becomes both
// the report's date and the job's entry date. The output is opened only when it is not already
// open. A null device from the factory is refused by OpenPrinter.
void TForm1::ParseCommandLine() {
  try {
    params_ = ParseParameterString(ParamStr1());
  } catch (const Exception&) {
    throw EAbort("Unable to parse input command line.");
  }
  std::string reportDate;
  FileDateToDisplayDate(params_.fileDate, true, reportDate);
  report_.SetReportDate(reportDate);
  Job().EntryDate = params_.fileDate;
  if (!params_.printerOutput) Label2->SetCaption("Printing to file " + params_.outputFileName);
  // Opening the output: a report that cannot be written stops the run before any change.
  if (params_.printerOutput && !report_.PrinterOpen()) {
    const PrinterFactory& factory = GetPrinterFactory();
    if (!factory) throw EAbort("No printer can be reached from this program.");
    report_.OpenPrinter(factory(params_.printerName), params_.portrait, params_.linesPerPage);
  } else if (!params_.printerOutput && !report_.FileOpen()) {
    report_.OpenFile(platform::MapPath(params_.outputFileName), params_.linesPerPage);
  }
}

// Every step here runs before any transaction begins, so a failure here changes nothing and is
// reported as "startup". The general ledger settings are read only when module flag 2 is set.
void TForm1::StartUp(TStringList& commList) {
  if (Trim(Settings().DataDirectory).empty())
    throw EAbort("The data directory is not known: the registry value 'PhysicalName' of the "
                 "MVWIN alias is empty." + ContactLine);
  ParseCommandLine();
  const std::string workList = DataPath(params_.workListStem + params_.fileCode);
  if (!ReadWorkList(workList))
    throw EAbort("Unable to process imput file " + workList + "." + "\r\r" + ContactLine);
  const std::string commFile = DataPath(params_.commFileName);
  if (!LoadCommunicationFile(commFile, commList))
    throw EAbort("Unable to process imput file " + commFile + "." + "\r\r" + ContactLine);
  ScanDescriptions(commList);
  SetModuleFlags();
  OpenMainFile(ClientFileNo);
  OpenMainFile(CaseFileNo);
  OpenOtherFiles(params_.fileCode);
  ReadSuffixCheckMode();
  if (Job().ModuleFlags[2] == 1) ReadGlSettings();
}

// Per-run state is reset first. itemCounter stays 0 through StartUp and afterwards holds the
// 1-based index of the item being run, which is the one the failure box names. success turns true
// only after the last item, so an empty work list ends with no success box, although failed_ stays
// false.
bool TForm1::RunGlobalChange() {
  TStringList commList;
  matterList_.Clear();
  SuffixList = std::make_shared<TStringList>();
  notFound_.clear();
  cliInfo_ = {};
  Job().GlSettingsRead = false;
  size_t itemCounter = 0;
  bool success = false;
  try {
    StartUp(commList);
    std::vector<WorkItem>& items = Job().WorkItems;
    for (itemCounter = 1; itemCounter <= items.size(); ++itemCounter) {
      // Only a committed item is reported.
      ReportItem(RunWorkItem(items[itemCounter - 1], commList));
      success = itemCounter == items.size();
    }
  } catch (const std::exception& e) {
    success = false;
    failed_ = true;
    std::string context =
        itemCounter == 0 ? "startup" : ItemContext(Job().WorkItems[itemCounter - 1]);
    // The item is undone before the user is told, so that nothing of it stays pending, and
    // its records locked, for as long as the box waits.
    std::string rollbackFailure;
    // A transaction still open is aborted. If the rollback itself fails, its message follows the
    // main box in a second box.
    if (TransactionFile != -1) {
      try {
        AbortTransaction();
      } catch (const Exception& rollback) {
        rollbackFailure = rollback.Message();
      }
    }
    MessageDlg("The global change operation could not be executed.\r\rThe following error was "
               "encountered upon " + context + ":" + "\r\r" + MessageOf(e),
               mtError, mbOK);
    if (!rollbackFailure.empty()) MessageDlg(rollbackFailure, mtError, mbOK);
    // Terminate only ends the application loop later; CloseAll still runs below, closing the
    // report and the files.
    Application().Terminate();
    Application().ProcessMessages();
  }
  CloseAll(success);
  return success;
}

// Before each line, CheckPageBreak asks for room for six more lines. Only EAbort is rewritten;
// other exceptions pass on unchanged.
void TForm1::ReportItem(const std::vector<std::string>& lines) {
  try {
    for (const std::string& line : lines) {
      report_.CheckPageBreak(6);
      report_.WriteLine(line);
    }
    // A report that can no longer be written ends the run before the next item.
    report_.Flush();
  } catch (const EAbort& e) {
    // The item is committed by now: the box must not let it pass for undone.
    throw EAbort(e.Message() + "\r\rThe changes of this item have been made; the report does "
                 "not show them.");
  }
}

// The transaction begins before the checks, so whatever CheckWorkItem looks up is read under it.
// For a whole client, matterList_ keeps the original suffixes and SuffixList the ones to use,
// possibly renamed, at the same indexes. A single matter puts only its own old matter into
// SuffixList.
std::vector<std::string> TForm1::RunWorkItem(WorkItem& item, const TStringList& commList) {
  BeginLockTransaction(true);
  SuffixList->Clear();
  matterList_.Clear();
  // A client renamed by an earlier item must not lend its cached name to this one.
  cliInfo_ = {};
  const bool whole = Trim(item.OldMatter).empty();
  CheckWorkItem(item, whole);
  SetIndex(CaseFileNo, 1);
  if (whole) {
    ListClientMatters(item.OldClient);
    FindSuffixCollisions(item);
  } else {
    SuffixList->Add(item.OldMatter);
  }

  std::vector<std::string> lines;
  ManagerRecords managerRecords;
  for (int j = 0; j < SuffixList->Count(); ++j) {
    std::string oldKey = MatterKey(item.OldClient, whole ? matterList_[j] : (*SuffixList)[j]);
    // For a whole-client change, NewMatter is cleared for each matter so that MoveCaseRecord fills
    // it with that matter's own suffix instead of carrying over the previous one.
    if (whole && item.Mode == 0) item.NewMatter.clear();
    // The lookup also positions on the record that MoveCaseRecord rewrites. A whole client's
    // matter that has vanished since it was listed is skipped without a report line.
    if (!CaseExists(oldKey)) {
      if (!whole) {
        notFound_.push_back(Trim(item.OldClient) + "-" + Trim(item.OldMatter));
        lines.push_back("Not found: " + Trim(item.OldClient) + "-" + Trim(item.OldMatter) +
                        " is not in the case file; nothing was changed for it.");
      }
      continue;
    }
    const std::string newKey = MoveCaseRecord(item, whole, (*SuffixList)[j], oldKey);
    // The last index tells MoveMatterRecords to move the client's own records as well.
    MoveMatterRecords(item, whole, j == SuffixList->Count() - 1, oldKey, newKey, commList,
                      managerRecords);
    lines.push_back(ReportLine(item, whole, oldKey, newKey));
  }
  // A client with no matters at all gives a single not-found line.
  if (whole && SuffixList->Count() == 0) {
    notFound_.push_back(Trim(item.OldClient));
    lines.push_back("Not found: client " + Trim(item.OldClient) +
                    " has no matters in the case file; nothing was changed for it.");
  }

  Application().ProcessMessages();
  CloseIfOpen(kFirstDescFileNo);
  CloseIfOpen(kFirstDescFileNo + 1);
  // The commit comes last, so the lines are returned, and reported, only for an item that was
  // committed.
  CommitTransaction();
  return lines;
}

std::string TForm1::MoveCaseRecord(WorkItem& item, bool whole, const std::string& suffix,
                                   const std::string& oldKey) {
  // A change rewrites the current case record under its new key. Because the key fields change,
  // the record is deleted and inserted again rather than updated.
  if (item.Mode == 0) {
    if (whole && item.NewMatter.empty()) item.NewMatter = suffix;
    const std::string newKey = MatterKey(item.NewClient, item.NewMatter);
    ShowProgress("Changing " + Trim(oldKey) + " to " + Trim(newKey));
    ChangeCaseRecord(item, whole);
    DeleteRecord(CaseFileNo);
    InsertCaseRecord();
    return newKey;
  }
  // Each matter of a whole client being merged keeps its suffix and moves under the new client.
  if (whole) {
    item.NewMatter = suffix;
    ShowProgress("Merging " + Trim(item.OldClient) + "-" + Trim(item.OldMatter) + " into " +
                 Trim(item.NewClient) + "-" + Trim(item.NewMatter));
    ChangeCaseRecord(item, whole);
    DeleteRecord(CaseFileNo);
    InsertCaseRecord();
    return MatterKey(item.NewClient, item.NewMatter);
  }
  // A single matter merges into another: its amounts are added into the target's.
  std::array<double, kLastAmount - kFirstAmount + 1> amounts{};
  for (int i = kFirstAmount; i <= kLastAmount; ++i)
    amounts[i - kFirstAmount] = CaseField(i).GetAsFloat();
  DeleteRecord(CaseFileNo);
  const std::string newKey = MatterKey(item.NewClient, item.NewMatter);
  ShowProgress("Merging " + Trim(oldKey) + " into " + Trim(newKey));
  // If the target is missing, the old record's deletion is undone when RunGlobalChange aborts the
  // transaction.
  if (!CaseExists(newKey))
    throw EAbort("The matter into which " + oldKey + " was to be merged, " + newKey +
                 "  could not be found.");
  for (int i = kFirstAmount; i <= kLastAmount; ++i)
    CaseField(i).SetAsFloat(amounts[i - kFirstAmount] + CaseField(i).GetAsFloat());
  DeleteRecord(CaseFileNo);
  InsertCaseRecord();
  return newKey;
}

void TForm1::MoveMatterRecords(const WorkItem& item, bool whole, bool lastMatter,
                               const std::string& oldKey, const std::string& newKey,
                               const TStringList& commList, ManagerRecords& managerRecords) {
  // Transactions move in every mode. Descriptions, addresses, fee splits and the client record
  // move only as shown below.
  ChangeTransactions(oldKey, newKey, item.Mode);
  // A single matter merged into another leaves its descriptions, addresses and fee splits
  // to the matter it went into.
  if (whole || item.Mode == 0) {
    ChangeCaseDescriptions(oldKey, newKey, item.Mode);
    ChangeCaseAddresses(oldKey, newKey, item.Mode);
    ChangeFeeSplits(oldKey, newKey, item.Mode);
    // The client record moves once, with the last matter, keyed by the first seven characters of
    // each key.
    if (whole && lastMatter)
      ChangeClientRecord(oldKey.substr(0, 7), newKey.substr(0, 7), item.Mode);
  }
  const ModuleFlagSet& flags = Job().ModuleFlags;
  // Calendar and conflicts move only for modules whose flag is 1. The manager files also need flag
  // 8 and a non-empty communication list.
  if (flags[1] == 1) ChangeCalendar(oldKey, newKey, item.Mode);
  if (flags[0] == 1) ChangeConflicts(oldKey, newKey, item.Mode);
  // The client's records that belong to none of its matters move with the client record,
  // once every matter has moved.
  if (flags[8] == 1 && commList.Count() > 0)
    ChangeManagerFiles(managerRecords, oldKey, newKey, whole && lastMatter, item.Mode);
}

// Example: a single-matter merge gives "Merged ABC-12 into XYZ-7", and a whole-client merge gives
// "Merged ABC into XYZ".
std::string TForm1::ReportLine(const WorkItem& item, bool whole, const std::string& oldKey,
                               const std::string& newKey) {
  if (item.Mode == 0 && !whole)
    return "Changed " + Trim(item.OldClient) + "-" + Trim(item.OldMatter) + " to " +
           Trim(item.NewClient) + "-" + Trim(item.NewMatter);
  if (item.Mode == 0) return "Changed " + Trim(oldKey) + " to " + Trim(newKey);
  if (!whole)
    return "Merged " + Trim(item.OldClient) + "-" + Trim(item.OldMatter) + " into " +
           Trim(item.NewClient) + "-" + Trim(item.NewMatter);
  return "Merged " + Trim(item.OldClient) + " into " + Trim(item.NewClient);
}

// Starts at the first key at or after the client padded to 14 characters and walks on while the
// client field equals oldClient exactly. Both lists get the same suffixes in the same order.
void TForm1::ListClientMatters(const std::string& oldClient) {
  TMVFileStructure& cases = CaseFile();
  bool found = cases.FindKey(Format("%-14s", {oldClient}), fmGreaterOrEqual);
  while (found && !cases.Eof && CaseField(kCaseClient).Value == oldClient) {
    SuffixList->Add(CaseField(kCaseSuffix).Value);
    matterList_.Add(CaseField(kCaseSuffix).Value);
    cases.GetNext();
  }
}

// In mode 0, a suffix collides when the new client already has that matter. In other modes, the
// suffix alone is looked up on index 2 across all clients, and a hit on the old client's own
// record is ignored in mode 1 for merges and in mode 2 for changes. Index 1 is restored before the
// dialogs and before the caller's lookups.
void TForm1::FindSuffixCollisions(const WorkItem& item) {
  const uint8_t mode = Job().SuffixCheckMode;
  bool marked = false;
  if (mode != 0) SetIndex(CaseFileNo, 2);
  for (int i = 0; i < SuffixList->Count(); ++i) {
    const std::string suffix = (*SuffixList)[i];
    bool collides;
    if (mode == 0) {
      collides = CaseExists(MatterKey(item.NewClient, suffix));
    } else {
      collides = CaseExists(Format("%7s", {suffix}));
      bool ownClient = collides && CaseField(kCaseClient).Value == item.OldClient;
      if (ownClient && ((mode == 1 && item.Mode == 1) || (mode == 2 && item.Mode == 0)))
        collides = false;
    }
    if (!collides) continue;
    (*SuffixList)[i] = "x" + suffix;
    marked = true;
  }
  if (mode != 0) SetIndex(CaseFileNo, 1);
  if (!marked) return;
  if (mode == 0)
    AskNewMatterSuffixes(item);
  else
    AskNewSuffixes(item);
  // An entry still marked has nothing left to collide with: it keeps its own suffix.
  for (int i = 0; i < SuffixList->Count(); ++i)
    if (IsMarked((*SuffixList)[i])) (*SuffixList)[i] = Unmarked((*SuffixList)[i]);
}

// Asks again until the suffix is free under the new client. Result 0 cancels, and the whole item
// is then rolled back. The entry is replaced only by a suffix that is free.
void TForm1::AskNewMatterSuffixes(const WorkItem& item) {
  SuffixDialogValues& dialog = SuffixDialog();
  dialog.OldClient = item.OldClient;
  for (int i = 0; i < SuffixList->Count(); ++i) {
    if (!IsMarked((*SuffixList)[i])) continue;
    std::string key = MatterKey(item.NewClient, Unmarked((*SuffixList)[i]));
    while (CaseExists(key)) {
      dialog.CurrentValue = key;
      Form2()->Edit1->SetText("");
      Form2()->ShowModal();
      if (dialog.Result == 0) throw EAbort(kCancelled);
      key = MatterKey(item.NewClient, dialog.ChosenSuffix);
      if (!CaseExists(key)) (*SuffixList)[i] = dialog.ChosenSuffix;
    }
  }
}

// Asks at most once per entry. A chosen suffix that is already used somewhere is still accepted
// when the new client does not have it. Otherwise the item fails. Index 1 is restored at the end.
void TForm1::AskNewSuffixes(const WorkItem& item) {
  SuffixDialogValues& dialog = SuffixDialog();
  // The discontinue button names the client, here as with a merge's key.
  dialog.OldClient = item.OldClient;
  SetIndex(CaseFileNo, 2);
  for (int i = 0; i < SuffixList->Count(); ++i) {
    if (!IsMarked((*SuffixList)[i])) continue;
    // Trimmed and right-justified to seven characters, the form of index 2's key.
    std::string key = Format("%7s", {Trim(Unmarked((*SuffixList)[i]))});
    if (!CaseExists(key)) continue;
    dialog.CurrentValue = key;
    Form2()->Edit1->SetText("");
    Form2()->ShowModal();
    if (dialog.Result == 0) throw EAbort(kCancelled);
    if (!CaseExists(dialog.ChosenSuffix)) {
      (*SuffixList)[i] = dialog.ChosenSuffix;
      continue;
    }
    SetIndex(CaseFileNo, 1);
    std::string full = MatterKey(item.NewClient, dialog.ChosenSuffix);
    if (CaseExists(full)) throw EAbort("The matter " + Trim(full) + " already exists.");
    (*SuffixList)[i] = dialog.ChosenSuffix;
    SetIndex(CaseFileNo, 2);
  }
  SetIndex(CaseFileNo, 1);
}

void TForm1::ChangeCaseRecord(const WorkItem& item, bool wholeClient) {
  CaseField(kCaseClient).SetAsString(item.NewClient);
  CaseField(kCaseSuffix).SetAsString(item.NewMatter);
  // Example: NewMatter "     12" with client "XYZ" gives the left-justified field "12     ", the
  // combined fields "12     XYZ" and "     12XYZ".
  std::string leftSuffix = Format("%-7s", {Trim(item.NewMatter)});
  CaseField(kLeftJustCaseSfx).SetAsString(leftSuffix);
  CaseField(kLeftCaseClient).SetAsString(leftSuffix + item.NewClient);
  CaseField(kRightCaseClient).SetAsString(item.NewMatter + item.NewClient);
  // A renamed client keeps its own name and CCA code; matters moved to another client take
  // that client's.
  const std::string& owner = wholeClient && item.Mode == 0 ? item.OldClient : item.NewClient;
  // cliInfo_ caches the last client read, so a client's matters cause one lookup. RunWorkItem
  // clears the cache for each item.
  if (cliInfo_.Client != owner) ReadClientInfo(owner);
  CaseField(kFirst10LastName).SetAsString(cliInfo_.LastName);
  CaseField(kCaseCCACode).SetAsString(cliInfo_.CCACode);
  CaseFile().PackFields();
}

void TForm1::ReadClientInfo(const std::string& client) {
  // The cache is set before the lookup. A client missing from the client file writes a blank name
  // and code and is not looked up again. The name is trimmed and cut or padded to ten characters.
  cliInfo_ = {client, "", ""};
  TMVFileStructure& clients = FileLayout(ClientFileNo);
  if (!clients.FindKey(client, fmEqual)) return;
  cliInfo_.LastName = Format("%-10.10s", {Trim(LayoutField(clients, kClientCapLastName).Value)});
  cliInfo_.CCACode = LayoutField(clients, kClientCCACode).Value;
}

// The report is closed first: if it cannot be finished, the changes stand but the run counts as
// failed. The success box lists the matters that were not found.
void TForm1::CloseAll(bool success) {
  try {
    report_.Close();
  } catch (const Exception& e) {
    // The changes stand, but the run did not do all it was asked: its report is lost.
    MessageDlg(e.Message(), mtError, mbOK);
    success = false;
    failed_ = true;
  }
  if (success) {
    std::string text = "The global change operation completed successfully!";
    if (!notFound_.empty())
      text += "\r\r" + IntToStr(static_cast<int64_t>(notFound_.size())) +
              " matter(s) named in the work list could not be found in the case file: " +
              [this] {
                std::string all;
                for (const std::string& m : notFound_) all += (all.empty() ? "" : ", ") + m;
                return all;
              }() + ".";
    MessageDlg(text, mtConfirmation, mbOK);
  }
  // A fresh SuffixList leaves none of this run's entries behind. Each file the run may have
  // opened, including the manager files up to LastManagerFile, is closed if it is open.
  SuffixList = std::make_shared<TStringList>();
  for (int n : {int{CaseFileNo}, int{ClientFileNo}, int{CaseAddrFileNo}, int{FeeFileNo},
                int{HFeeFileNo}, int{BillFileNo}, int{HBillFileNo}, int{FSplitFileNo},
                int{CalFileNo}, kConflictFileNo, int{SysopFileNo}, kFirstDescFileNo,
                kFirstDescFileNo + 1})
    CloseIfOpen(n);
  for (int n = kFirstManagerFileNo; n <= Job().LastManagerFile; ++n) CloseIfOpen(n);
}

}  // namespace mergolt
