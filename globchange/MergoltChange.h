// The per-file routines of the global change: each finds every record of a matter's old
// key (client left-justified in 7, suffix right-justified in 7) and puts it back under the
// new key as a new record. All of them run inside the work item's transaction; every
// failure of the record-file layer passes through as EAbort.
#pragma once

#include <cstdint>
#include <string>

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
// The manager records of the moved matter; with wholeClient (a whole-client item's last
// matter, when the client record moves too) also the client's records of no moved matter.
void ChangeManagerFiles(const std::string& oldKey, const std::string& newKey, bool wholeClient,
                        uint8_t mode);

// The record layout of an open file, and one of its fields; EAbort when there is none.
TMVFileStructure& FileLayout(uint8_t n);
TFieldInfo& LayoutField(TMVFileStructure& layout, int index);

// Whether a transaction of this type, sub-type and invoice text is posted to the general
// ledger, after the 40-character settings text.
bool PostingWanted(char type, char subType, const std::string& invoice, const std::string& settings);

// Records rewritten by the routines since the counter was last cleared (for the figures).
uint64_t& RewrittenRecords();

}  // namespace mergolt
