// The per-file routines of the global change: each finds every record of a matter's old
// key (client left-justified in 7, suffix right-justified in 7) and puts it back under the
// new key as a new record. All of them run inside the work item's transaction; every
// failure of the record-file layer passes through as EAbort.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "recfiles/MVFileStructure.h"

namespace mergolt {

// Fees, history fees, bills and history bills, with general-ledger postings for the
// rewritten records when the settings were read.
void ChangeTransactions(const std::string& oldKey, const std::string& newKey, uint8_t mode);
void ChangeCaseDescriptions(const std::string& oldKey, const std::string& newKey, uint8_t mode);
void ChangeCaseAddresses(const std::string& oldKey, const std::string& newKey, uint8_t mode);
// The matters whose fees are split, then the matters that receive a share.
void ChangeFeeSplits(const std::string& oldKey, const std::string& newKey, uint8_t mode);
void ChangeCalendar(const std::string& oldKey, const std::string& newKey, uint8_t mode);
void ChangeConflicts(const std::string& oldKey, const std::string& newKey, uint8_t mode);
// The client record under its new code (change); for a merge the old record goes and none
// is added, the merged matters belonging to the new client's own record.
void ChangeClientRecord(const std::string& oldClient, const std::string& newClient, uint8_t mode);
struct DescriptionEntry;

// The manager records that one work item may move, read from each manager file once for the
// whole item rather than once per matter. The manager files are open exclusively, so only
// the item's own changes alter them, and those are applied here as they are made: a deleted
// record leaves, and a file whose new record could be taken for one of the item's (or that
// another entry also changes) is read again at its next use. One object serves one item.
class ManagerRecords {
 public:
  struct Record {
    int32_t position;
    std::string bytes;  // the whole record, from byte 1
  };
  // The records of entry `index`'s file whose client field holds `client`, in the order the
  // file gives them (read now when they are not at hand).
  const std::vector<Record>& Of(size_t index, const DescriptionEntry& entry,
                                const std::string& client);
  int32_t RecordLength(size_t index) const { return files_.at(index).recordLength; }
  // Changes made through entry `index`'s file: data is the new record from byte 5 on.
  void Deleted(size_t index, int32_t position);
  void Inserted(size_t index, const std::string& data);

 private:
  struct FileRecords {
    int32_t recordLength = 0;
    std::vector<Record> records;
  };
  // Forgets what was read of every file but entry `index`'s own that is the same file.
  void ForgetOthersOfTheSameFile(size_t index);

  std::string client_;
  std::map<size_t, FileRecords> files_;  // by entry index
};

// The manager records of the moved matter; with wholeClient (a whole-client item's last
// matter, when the client record moves too) also the client's records of no moved matter.
// The first form reads each manager file afresh; the worker hands every call of one item
// the same ManagerRecords.
void ChangeManagerFiles(const std::string& oldKey, const std::string& newKey, bool wholeClient,
                        uint8_t mode);
void ChangeManagerFiles(ManagerRecords& records, const std::string& oldKey,
                        const std::string& newKey, bool wholeClient, uint8_t mode);

// The record layout of an open file, and one of its fields; EAbort when there is none.
TMVFileStructure& FileLayout(uint8_t n);
TFieldInfo& LayoutField(TMVFileStructure& layout, int index);

// Whether a transaction of this type, sub-type and invoice text is posted to the general
// ledger, after the 40-character settings text.
bool PostingWanted(char type, char subType, const std::string& invoice, const std::string& settings);

// Records rewritten by the routines since the counter was last cleared (for the figures).
uint64_t& RewrittenRecords();

}  // namespace mergolt
