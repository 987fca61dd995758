// The invoice number reset program's own helpers: where the product's settings are found in
// the registry, and the record update and open-by-number operations that extend the
// record-file layer's direct operations.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/Classes.h"
#include "recfiles/MVFileStructure.h"

namespace invreset {

// ---- registry lookup ----

enum TRegistryMode : bool { kSettings = false, kPaths = true };

// The key and value name that `name` stands for in a mode.
struct RegistryLocation {
  std::string key;
  std::string valueName;
};
RegistryLocation LocateRegistryValue(const std::string& name, TRegistryMode mode);

// Reads a value into result (empty unless it was found). Failures are shown to the user in
// an information box, never raised.
void ReadRegistryValue(const std::string& name, TRegistryMode mode, std::string& result);

// The "reg.tmp" fallback beside the program, consulted only while the main form is "Form1".
// Raises when the file cannot be read.
bool ReadRegistryFallback(const std::string& key, const std::string& valueName,
                          std::string& result);
// The lookup in the fallback file's lines: the first line that begins with key + "\" +
// value name decides; its text after the first "=" (the whole line without one) is the
// result, and an "=" at the very end means no value.
bool FindFallbackValue(const TStringList& lines, const std::string& key,
                       const std::string& valueName, std::string& result);

// ---- record operations ----

// The record-file layer's data directory: the standard data files are opened in it.
std::string& DataDirectory();

// Replaces the current record of file n by the current record's 4-byte automatic-number
// prefix followed by data; a locked record goes through the lock retry. Raises EAbort.
void UpdateRecord(uint8_t n, const std::string& data, const TBytes& current);
void UpdateRecordRetry(uint8_t n, std::string& record, uint16_t length);

// Begins a transaction (recorded as the layer's current one, so that its commit and
// roll-back end it) whose first use of a file holds the whole file against every other
// client until it ends. Raises EAbort when the engine refuses.
void BeginExclusiveTransaction(uint8_t n);

// Opens standard data file n (1-15, not 13) under its own number, with its key number and
// automatic unpacking, unless it is open. A failure is shown, leaves the number free and
// ends the program; nothing is raised: callers check IsFileOpen.
void OpenDataFile(int32_t n);

}  // namespace invreset
