// What the global change reads and opens before it touches any data: the work list, the
// communication file and the description files it names, the manager files, the module
// flags and the product's data files under their fixed numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "classlib/Classes.h"

namespace mergolt {

struct WorkItem {
  std::string OldClient;  // 7 characters as read, blanks kept
  std::string OldMatter;  // all blanks: the whole client
  std::string NewClient;
  std::string NewMatter;  // the worker fills it in for whole-client items
  uint8_t Mode = 0;       // 1 merge, 0 change
};

// Where a manager record holds a client code (kind 0) or a matter suffix (kind 22).
struct DescriptionSlot {
  uint8_t Present = 0;
  uint8_t Flagged = 0;
  int32_t Length = 0;
  int32_t Position = 0;  // first byte in the manager record, from 1
  char Justification = 'L';
};

struct DescriptionEntry {
  int32_t ManagerFile = -1;    // file number of its manager file; -1 = none of its own
  int32_t ManagerNumber = -1;  // the nnn of its NNN.DSC file
  DescriptionSlot Kind0;
  DescriptionSlot Kind22;
};

// Index 0 conflicts, 1 calendar, 2 general-ledger settings, 8 manager files; 1 = runs.
using ModuleFlagSet = std::array<uint8_t, 9>;

constexpr size_t kMaxWorkItems = 20;
constexpr size_t kMaxDescriptionEntries = 156;
constexpr int kWorkListFileNo = 103;
constexpr int kFirstDescFileNo = 119;
constexpr int kFirstManagerFileNo = 100;
constexpr int kGlacFileNo = 98;
constexpr int kConflictFileNo = 21;

// The run's tables, filled by the start-up steps below.
struct JobState {
  std::vector<WorkItem> WorkItems;           // at most kMaxWorkItems
  std::vector<DescriptionEntry> Entries;     // at most kMaxDescriptionEntries
  int LastManagerFile = kFirstManagerFileNo - 1;
  ModuleFlagSet ModuleFlags{};
  uint8_t SuffixCheckMode = 0;               // 0, 1 or 2
  std::string GlSettings;                    // 40 characters
  bool GlSettingsRead = false;
  std::string EntryDate;                     // columns 1-6 of the parameter string, as given
};
JobState& Job();

// DataDirectory + "\" + name.
std::string DataPath(const std::string& name);

// Reads every record of the work list into Job().WorkItems. False (after an error box and
// telling the application to end) when the list cannot be opened. Raises EAbort, before
// anything is changed, when the list holds more than kMaxWorkItems records.
bool ReadWorkList(const std::string& path);
// True when the file is absent or was loaded line by line into list.
bool LoadCommunicationFile(const std::string& path, TStringList& list);
// Reads the description files the list names into Job().Entries and opens the manager
// files. Raises EAbort on any failure, and when more than kMaxDescriptionEntries records
// are used.
void ScanDescriptions(const TStringList& list);
ModuleFlagSet ComputeModuleFlags(const std::string& modNumText, int32_t wtLen);
void SetModuleFlags();
// The client (1) or case (2) file; an open failure shows a box and ends the application
// once the worker is done.
void OpenMainFile(int n);
void OpenOtherFiles(const std::string& fileCode);
// Opens "Glac" + the file code as file 98, copying the template Glac.clo from the program's
// directory when the file does not exist yet.
void OpenGlacFile(const std::string& suffix);
void ReadSuffixCheckMode();
void ReadGlSettings();

}  // namespace mergolt
