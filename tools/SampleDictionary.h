// The sample data set's data dictionary: a table for every product file that the layout
// catalogue describes, named as the file without its extension ("Fee" for Fee.lf), with
// every field of the file's catalogue layout. The dataset library and the SQL engine reach
// the data set's tables by these names.
#pragma once

#include <string>
#include <vector>

#include "tools/DictionaryFiles.h"

namespace sampledata {

// The product files' tables, in the order of ProductFiles(). Text and date fields are
// strings, packed fields decimals; the field over key 0 is the automatic number. A name
// that repeats within a layout carries the field's index ("CTD33"), as its field variable
// does, so that every name of a table is its own.
std::vector<btrtools::DictTable> SampleTables();

// Writes FILE.DDF, FIELD.DDF and INDEX.DDF into dir (replacing any there), describing the
// tables and the dictionary files themselves, protected by the dictionary owner name.
void WriteDictionary(const std::string& dir, const std::vector<btrtools::DictTable>& tables);

}  // namespace sampledata
