/*
 * Turns the layout catalogue into the sample data set's dictionary. SampleTables builds one table
 * per product file that names a layout, converting each catalogue field through FieldOf;
 * WriteDictionary appends the system tables to those, turns them all into rows, and writes each
 * dictionary file.
 */
#include "tools/SampleDictionary.h"

#include <filesystem>

#include "recfiles/LayoutCatalogue.h"
#include "tools/SampleData.h"

namespace sampledata {
namespace {

// Counts matches over the whole layout, so every copy of a repeated name is renamed, the first one
// included.
bool NameRepeats(const TMVFileStructure& layout, const std::string& name) {
  int count = 0;
  for (int i = 0; i < layout.FieldCount; ++i)
    if (auto f = layout.GetField(i); f && f->FieldName == name) ++count;
  return count > 1;
}

btrtools::DictField FieldOf(const TMVFileStructure& layout, int index) {
  const TFieldInfo& f = *layout.GetField(index);
  // Catalogue offsets are 1-based and dictionary offsets 0-based: a field at offset 1 with size 4
  // is stored at offset 0.
  btrtools::DictField d{NameRepeats(layout, f.FieldName) ? f.FieldName + std::to_string(index)
                                                         : f.FieldName,
                        btrieve::kString, static_cast<uint16_t>(f.Offset - 1),
                        static_cast<uint16_t>(f.Size)};
  // The packed test comes first, so a packed field over bytes 1-4 stays a decimal rather than
  // becoming the automatic number.
  if (const auto* packed = dynamic_cast<const TPacDecFieldInfo*>(&f)) {
    d.type = btrieve::kDecimal;
    d.decimals = static_cast<uint8_t>(packed->Decimals);
  } else if (f.Offset == kAutomaticNumber.position && f.Size == kAutomaticNumber.length) {
    d.type = btrieve::kAutoIncrement;
  }
  return d;
}

}  // namespace

std::vector<btrtools::DictTable> SampleTables() {
  std::vector<btrtools::DictTable> tables;
  for (const FileSpec& file : ProductFiles()) {
    if (!file.layout) continue;
    const auto layout = BuildCatalogueLayout(static_cast<uint8_t>(FindFileCode(file.layout)));
    if (!layout) throw Error("The layout catalogue has no layout " + std::string(file.layout) + ".");
    btrtools::DictTable t{std::filesystem::path(file.name).stem().string(), file.name,
                          file.recordLength, {}, KeysOf(file)};
    for (int i = 0; i < layout->FieldCount; ++i) t.fields.push_back(FieldOf(*layout, i));
    tables.push_back(std::move(t));
  }
  return tables;
}

void WriteDictionary(const std::string& dir, const std::vector<btrtools::DictTable>& tables) {
  const std::vector<btrtools::DictTable> system = btrtools::DictionarySystemTables();
  std::vector<btrtools::DictTable> all = tables;
  all.insert(all.end(), system.begin(), system.end());
  const btrtools::DictionaryRows rows = btrtools::MakeDictionaryRows(all);
  // The system tables are FILE.DDF, FIELD.DDF and INDEX.DDF, in that order.
  const std::vector<std::string>* contents[] = {&rows.files, &rows.fields, &rows.indexes};
  // contents[i] must line up with system[i], which relies on the system-table order noted above.
  for (size_t i = 0; i < system.size(); ++i) {
    const std::string path = (std::filesystem::path(dir) / system[i].location).string();
    CreateRecordFile(path, btrtools::CreateRecord(system[i].recordLength, system[i].keys));
    InsertRecords(path, *contents[i]);
    // Protection comes last because InsertRecords is called here without the owner name, and a
    // protected file opens only with it.
    ProtectRecordFile(path, btrtools::kDictionaryOwner);
  }
}

}  // namespace sampledata
