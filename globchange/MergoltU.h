// The global change program's main unit: its start-up settings from the registry, the main
// form TForm1 and the worker that runs the whole job once the form is up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/ui/Forms.h"
#include "globchange/MergoltChange.h"
#include "globchange/MergoltFiles.h"
#include "globchange/MergoltParams.h"
#include "globchange/MergoltReport.h"

namespace mergolt {

// Ends every failure message that sends the user to the vendor.
inline const std::string ContactLine = "\r\rPlease contact Qorvane, Inc. for assistance.";

// Settings read once at start-up.
struct StartupSettings {
  std::string DataDirectory;     // value PhysicalName through the MVWIN alias
  std::string ModNumText;        // value ModNum under the Host key
  std::string WTLenText;         // value WTLen under the Host key
  int32_t WTLen = 100;           // 100 when WTLenText is blank
  std::string ProgramDirectory;  // with a trailing separator
};
StartupSettings& Settings();

// A registry value as text; empty, after an information box, when it cannot be read. With
// viaAlias, "CMDATA..." names the MVMNGR alias's PhysicalName and any other name a value of
// the MVWIN alias; without it, a value of the product's Host key.
std::string ReadRegistryValue(const std::string& name, bool viaAlias);

// The unit's start-up: reads the settings. A WTLen that is not blank and not a whole number
// raises EConvertError, which stops the program.
void InitializeMergoltU();

// The first command-line argument: the parameter string.
std::string& ParamStr1();

// The client whose name and CCA code go into rewritten case records.
struct TCliInfo {
  std::string Client;
  std::string LastName;  // 10 characters
  std::string CCACode;
};

class TForm1 : public TForm {
 public:
  TForm1();

  TLabel* Label1;  // progress, set by the worker
  TLabel* Label2;  // where the report goes
  TButton* BitBtn1;

  void FormShow();
  void BitBtn1Click();
  // Runs the worker on the first idle event after the form is shown, and only then.
  void AppIdle(bool& done);
  // The whole job. Returns whether every work item was committed.
  bool RunGlobalChange();
  // Whether the job stopped on a failure (the program's exit status says so).
  bool Failed() const { return failed_; }

  // Reads the parameter string and opens the report output.
  void ParseCommandLine();
  ReportOutput& Report() { return report_; }
  const ParameterString& Params() const { return params_; }

 private:
  void StartUp(TStringList& commList);
  // One work item inside its own transaction; returns its report lines once committed.
  std::vector<std::string> RunWorkItem(WorkItem& item, const TStringList& commList);
  // Writes a committed item's report lines and hands them to the file system.
  void ReportItem(const std::vector<std::string>& lines);
  // The case record of one matter under its new key; returns the new key.
  std::string MoveCaseRecord(WorkItem& item, bool whole, const std::string& suffix,
                             const std::string& oldKey);
  // Every other file's records of the matter.
  void MoveMatterRecords(const WorkItem& item, bool whole, bool lastMatter,
                         const std::string& oldKey, const std::string& newKey,
                         const TStringList& commList, ManagerRecords& managerRecords);
  static std::string ReportLine(const WorkItem& item, bool whole, const std::string& oldKey,
                                const std::string& newKey);
  void ListClientMatters(const std::string& oldClient);
  void FindSuffixCollisions(const WorkItem& item);
  void AskNewMatterSuffixes(const WorkItem& item);
  void AskNewSuffixes(const WorkItem& item);
  void ChangeCaseRecord(const WorkItem& item, bool wholeClient);
  void ReadClientInfo(const std::string& client);
  void CloseAll(bool success);
  void ShowProgress(const std::string& text);

  bool runPending_ = false;
  bool failed_ = false;
  ReportOutput report_;
  ParameterString params_;
  TStringList matterList_;
  TCliInfo cliInfo_;
  std::vector<std::string> notFound_;  // matters the work list names but the case file lacks
};

}  // namespace mergolt
