// The sample data set: a data directory holding the product's data files, as the two
// programs and their tests expect to find them, built through the record engine's own
// create and insert operations. The programs never create these files themselves; the
// product that owns them does, and this library stands in for it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/CreateRecord.h"

namespace sampledata {

// A failure while building: the file and the engine status (0 when the failure is not the
// engine's) are in the message.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Files and their keys ----

struct KeySegment {
  uint16_t position;  // 1-based first byte
  uint16_t length;
  bool duplicates;
};

// Key 0 of every file: the record's automatic number.
inline constexpr KeySegment kAutomaticNumber{1, 4, false};

struct FileSpec {
  std::string name;       // as the programs spell it, relative to the data directory
  uint16_t recordLength;
  // Keys 1, 2, ... (one segment each); key 0, kAutomaticNumber autoincrement, is always
  // created in front of them.
  std::vector<KeySegment> keys;
  // The code of the file's layout in the layout catalogue; nullptr for a file the catalogue
  // gives only a bare buffer.
  const char* layout = nullptr;
};

// Every key of the file as the engine is given it: key 0, then the file's own.
std::vector<btrtools::Key> KeysOf(const FileSpec& spec);

// Every product file of the data set, with the record lengths and keys the programs need.
const std::vector<FileSpec>& ProductFiles();
// The product file of that name (exact spelling), or throws Error.
const FileSpec& ProductFile(const std::string& name);
// The other record files of the data set.
FileSpec GlacFileSpec(const std::string& name);  // Glac.clo and the Glac files copied from it
FileSpec WorkListSpec(const std::string& name);
FileSpec DescriptionFileSpec(const std::string& name);  // CmData/*.DSC
FileSpec ManagerFileSpec(const std::string& name);      // CmData/MGRDTnnn.Lcm

// Loads and starts the record engine when it is not running (idempotent).
void EnsureEngine();
// Creates (or replaces) one empty record file at path with the FileSpec's length and keys.
void CreateRecordFile(const std::string& path, const FileSpec& spec);
// Creates (or replaces) one empty record file from its Create record.
void CreateRecordFile(const std::string& path, std::string createRecord);
// Protects a record file with an owner name: it opens only with that name from then on.
void ProtectRecordFile(const std::string& path, const std::string& owner);
// Creates one empty product file (a name of ProductFiles()) in dir.
void CreateProductFile(const std::string& dir, const std::string& name);
// Inserts whole records (each exactly the file's record length; bytes 1-4 zero get the next
// automatic number) into an existing record file.
void InsertRecords(const std::string& path, const std::vector<std::string>& records,
                   const std::string& owner = "");
// Every record of a file in key 0 order.
std::vector<std::string> ReadAllRecords(const std::string& path);

// ---- Contents ----

struct Matter {
  std::string suffix;  // up to 7 characters; stored right-justified
  std::string description;
};

struct Client {
  std::string code;  // up to 7 characters; stored left-justified
  std::string firstName;
  std::string lastName;
  std::string ccaCode;  // 4 characters
  std::vector<Matter> matters;
};

struct WorkItem {
  std::string oldClient, oldMatter, newClient, newMatter;  // matter blank = whole client
  bool merge = false;
};

struct Options {
  std::vector<Client> clients;
  std::vector<WorkItem> work;
  // The two-character code of the parameter string: names the work list (stem + code) and
  // the Glac file ("Glac" + code).
  std::string code = "01";
  std::string workListStem = "GCWORK";
  std::string communicationFile = "GCCOMM01.TXT";  // "" writes none
  char suffixCheckMode = 'N';                      // Sysop.lc byte 46: N, W or P
  // General-ledger settings text (40 characters, Gl.lc record "    B").
  std::string glSettings;
  bool feeHeader = true;  // the Fee.lf header record of the invoice number counter
  // Where Glac.clo goes (the directory of the program that copies it); "" writes none.
  std::string templateDirectory;
  // The registry file to write (HKLM in the registry export format); "" writes none.
  std::string registryFile;
  // The SQL engine's names file to write, naming the data set database MVWIN; "" writes
  // none.
  std::string sqlNamesFile;
};

// Four clients with two or three matters each, and a work list that needs no suffix
// dialog: a single-matter change, a whole-client merge, a single-matter merge, a change of a
// matter that has no case record and a whole-client change.
Options DefaultOptions();

// Builds the data set in dir (created when missing; files already there are replaced),
// with its data dictionary (SampleDictionary.h).
void BuildDataSet(const std::string& dir, const Options& options);

// Adds one client record (and its manager-file record when the data set has a manager
// file), or one matter with its rows in every file, to a data set.
void AddClient(const std::string& dir, const Client& client);
void AddMatter(const std::string& dir, const Client& client, const Matter& matter);
// Replaces the work list (record file stem + code in dir) with these items.
void WriteWorkList(const std::string& path, const std::vector<WorkItem>& items);
// The Fee.lf header record: 80 bytes, automatic number zero, invoice counter "  211350".
std::string FeeHeaderRecord();

// Writes (or updates) the registry file: the MVWIN alias's PhysicalName = dataDir, the
// MVMNGR alias's PhysicalName = dataDir + "/CmData", and ModNum and WTLen of the Host key.
void WriteRegistryFile(const std::string& path, const std::string& dataDir,
                       const std::string& modNum = "0", const std::string& wtLen = "109");

// The global change program's parameter string for this data set: report date (file date
// YYMMDD), the code, file output to outputFile with linesPerPage lines, the work-list stem
// and the communication file.
std::string ParameterString(const Options& options, const std::string& reportDate,
                            const std::string& outputFile, int linesPerPage = 66);

// Key of a matter as the programs build it: client left-justified in 7, suffix right-justified.
std::string MatterKey(const std::string& client, const std::string& suffix);

}  // namespace sampledata
