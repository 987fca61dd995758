/*
 * Builds the byte rows of the three dictionary files and the table descriptions of those files
 * themselves. Put and PutText write fixed-width fields into zero-filled rows whose offsets come
 * from the SQL engine's constants. MakeDictionaryRows numbers the tables and fields and ties each
 * key segment to the field starting at its position. DictionarySystemTables uses Over to turn
 * 0-based row offsets into the 1-based segment positions of a Create record.
 */
#include "tools/DictionaryFiles.h"

#include <algorithm>
#include <cstring>

#include "engines/sql/Dictionary.h"

namespace btrtools {

const char* const kDictionaryOwner = sqlengine::kDictionaryOwner;

namespace {

using namespace sqlengine;  // the rows' sizes and offsets, as the SQL engine reads them

// An index row is five 2-byte values: file id at 0, field id at 2, key number at 4, part at 6 and
// flags at 8.
constexpr size_t kIndexRowSize = 10;
constexpr size_t kIndexRowField = 2, kIndexRowNumber = 4, kIndexRowPart = 6, kIndexRowFlags = 8;

template <typename T>
void Put(std::string& row, size_t offset, T value) {
  // Writes the value's bytes in host byte order; offset plus the value's size must lie inside the
  // row.
  std::memcpy(row.data() + offset, &value, sizeof value);
}

void PutText(std::string& row, size_t offset, size_t width, const std::string& text) {
  // Truncates, then pads with spaces: "AB" at width 4 becomes "AB  ", and a 25-character name at
  // width 20 keeps its first 20.
  std::string padded = text.substr(0, width);
  padded.resize(width, ' ');
  // The replacement is exactly `width` bytes, so the row keeps its size.
  row.replace(offset, width, padded);
}

constexpr uint16_t kMod = btrieve::kKeyModifiable;
constexpr uint16_t kDup = btrieve::kKeyDuplicates;
constexpr uint16_t kNoCase = btrieve::kKeyCaseInsensitive;

// A key segment over a dictionary row's field of `size` bytes at 0-based `offset`.
Segment Over(size_t offset, size_t size, uint16_t flags, uint8_t type) {
  // Positions are 1-based, so a 2-byte field at offset 0 gives position 1 and length 2.
  return {static_cast<uint16_t>(offset + 1), static_cast<uint16_t>(size), flags, type};
}

}  // namespace

std::string FileRow(int16_t fileId, const std::string& name, const std::string& location,
                    uint8_t flags) {
  // Bytes that no field covers stay zero.
  std::string row(kFileRowSize, '\0');
  Put(row, 0, fileId);
  PutText(row, kFileRowName, kFileRowNameSize, name);
  PutText(row, kFileRowLocation, kFileRowLocationSize, location);
  row[kFileRowFlags] = static_cast<char>(flags);
  return row;
}

std::string FieldRow(uint16_t fieldId, int16_t fileId, const std::string& name, uint8_t type,
                     uint16_t offset, uint16_t size, uint8_t decimals) {
  std::string row(kFieldRowSize, '\0');
  Put(row, 0, fieldId);
  Put(row, kFieldRowFileId, fileId);
  PutText(row, kFieldRowName, kFieldRowNameSize, name);
  row[kFieldRowType] = static_cast<char>(type);
  Put(row, kFieldRowOffset, offset);
  Put(row, kFieldRowLength, size);
  row[kFieldRowDecimals] = static_cast<char>(decimals);
  return row;
}

std::string IndexRow(int16_t fileId, uint16_t fieldId, uint16_t keyNumber, uint16_t part,
                     uint16_t flags) {
  std::string row(kIndexRowSize, '\0');
  Put(row, 0, fileId);
  Put(row, kIndexRowField, fieldId);
  Put(row, kIndexRowNumber, keyNumber);
  Put(row, kIndexRowPart, part);
  Put(row, kIndexRowFlags, flags);
  return row;
}

DictionaryRows MakeDictionaryRows(const std::vector<DictTable>& tables) {
  DictionaryRows rows;
  // Both counters live outside the table loop, so field ids run on across tables while each
  // table's file id is the next number from 1.
  uint16_t fieldId = 0;
  int16_t fileId = 0;
  for (const DictTable& t : tables) {
    rows.files.push_back(FileRow(++fileId, t.name, t.location, t.flags));
    // The id its first field will get. With a first table of 3 fields, the second table's
    // firstField is 4.
    const uint16_t firstField = static_cast<uint16_t>(fieldId + 1);
    for (const DictField& f : t.fields)
      rows.fields.push_back(FieldRow(++fieldId, fileId, f.name, f.type, f.offset, f.size, f.decimals));
    for (size_t k = 0; k < t.keys.size(); ++k) {
      for (size_t part = 0; part < t.keys[k].size(); ++part) {
        const Segment& s = t.keys[k][part];
        // Matches a segment to the first field whose offset plus one equals the segment's
        // position; only the start is compared, not the length.
        const auto at = std::find_if(t.fields.begin(), t.fields.end(), [&](const DictField& f) {
          return f.offset + 1 == s.position;
        });
        // The field id is firstField plus the field's index: the third field of that second table
        // gets 4 + 2 = 6. It is 0 when no field starts there.
        const uint16_t field =
            at == t.fields.end() ? 0 : static_cast<uint16_t>(firstField + (at - t.fields.begin()));
        // Key numbers and parts are 0-based. The flags come from SegmentFlags, so the segmented
        // and extended-type bits match those the Create record gives.
        rows.indexes.push_back(IndexRow(fileId, field, static_cast<uint16_t>(k),
                                        static_cast<uint16_t>(part), SegmentFlags(t.keys[k], part)));
      }
    }
  }
  return rows;
}

std::vector<DictTable> DictionarySystemTables() {
  using enum btrieve::ExtType;
  // The reserved fields fill each row past its last named field. FILE.DDF's reserved field starts
  // one byte after the flags byte and runs to the row's end.
  return {
      {"X$File", "FILE.DDF", kFileRowSize,
       {{"Xf$Id", kInteger, 0, 2},
        {"Xf$Name", kString, kFileRowName, kFileRowNameSize},
        {"Xf$Loc", kString, kFileRowLocation, kFileRowLocationSize},
        {"Xf$Flags", kUnsignedBinary, kFileRowFlags, 1},
        {"Xf$Reserved", kString, kFileRowFlags + 1, kFileRowSize - kFileRowFlags - 1}},
       {{Over(0, 2, kMod, kInteger)}, {Over(kFileRowName, kFileRowNameSize, kMod | kDup | kNoCase, kString)}},
       kSystemTable},
      {"X$Field", "FIELD.DDF", kFieldRowSize,
       {{"Xe$Id", kInteger, 0, 2},
        {"Xe$File", kInteger, kFieldRowFileId, 2},
        {"Xe$Name", kString, kFieldRowName, kFieldRowNameSize},
        {"Xe$DataType", kUnsignedBinary, kFieldRowType, 1},
        {"Xe$Offset", kInteger, kFieldRowOffset, 2},
        {"Xe$Size", kInteger, kFieldRowLength, 2},
        {"Xe$Dec", kUnsignedBinary, kFieldRowDecimals, 1},
        {"Xe$Flags", kInteger, kFieldRowDecimals + 1, 2}},
       {{Over(0, 2, kMod, kInteger)},
        {Over(kFieldRowFileId, 2, kMod | kDup, kInteger)},
        {Over(kFieldRowName, kFieldRowNameSize, kMod | kDup | kNoCase, kString)}},
       kSystemTable},
      {"X$Index", "INDEX.DDF", kIndexRowSize,
       {{"Xi$File", kInteger, 0, 2},
        {"Xi$Field", kInteger, kIndexRowField, 2},
        {"Xi$Number", kInteger, kIndexRowNumber, 2},
        {"Xi$Part", kInteger, kIndexRowPart, 2},
        {"Xi$Flags", kInteger, kIndexRowFlags, 2}},
       {{Over(0, 2, kMod | kDup, kInteger)}},
       kSystemTable},
  };
}

}  // namespace btrtools
