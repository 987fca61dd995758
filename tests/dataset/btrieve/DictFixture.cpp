/*
 * Builds and reads the fixture database through the record engine's call interface. One set of
 * table descriptions feeds both the dictionary rows that AddDictRows packs and the data files that
 * CreateDataFile makes. Build creates every file and inserts the FILE, FIELD, INDEX and FIELDEXT
 * rows. Only then does it set the owner name on those four files, so any later call on them
 * (AddTable, TableRowLength) must pass kOwner. Types and Counters records are written by the
 * library's own WriteBtrieveValue, and GiveFields copies the dictionary description into an open
 * cursor's field cache without reading the files.
 */
#include "DictFixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "binding/BtrIntrf.h"
#include "classlib/DateUtils.h"

namespace dict_test {

namespace {

using btrtools::Segment;

// The engine's published key flags, short for the tables below.
constexpr uint16_t kDup = btrieve::kKeyDuplicates;
// These are bit flags, combined with | in the key tables below; AddDictRows copies them unchanged
// into each INDEX.DDF row.
constexpr uint16_t kMod = btrieve::kKeyModifiable;
constexpr uint16_t kSeg = btrieve::kKeySegmented;
constexpr uint16_t kAlt = btrieve::kKeyAltCollation;
constexpr uint16_t kDesc = btrieve::kKeyDescending;
constexpr uint16_t kNoCase = btrieve::kKeyCaseInsensitive;

// Digits sort after every letter: "9LIVES" comes after "ZULU".
uint8_t DigitsLast(uint8_t c) {
  // '0'..'9' map to 0xE0..0xE9, above every ASCII letter ('Z' is 0x5A), while every other byte
  // keeps its own value, so "1ST" sorts after "ZULU" on key 6.
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xE0 + (c - '0'));
  return c;
}

void Check(int16_t status, const std::string& what) {
  // Any nonzero status aborts fixture building with an exception naming the operation and the
  // status.
  if (status != 0) throw std::runtime_error(what + ": status " + std::to_string(status));
}

// A file opened for the builder's own calls.
class File {
 public:
  // The path is copied into a zero-filled 256-byte buffer and cut at 255 bytes, so the name always
  // ends in a zero. The owner is cut at 8 bytes inside a 9-byte buffer, and its length is 9 only
  // when an owner is given.
  File(const std::string& path, const char* owner) {
    char name[256] = {};
    std::memcpy(name, path.c_str(), std::min<size_t>(path.size(), 255));
    char ownerText[9] = {};
    if (owner) std::memcpy(ownerText, owner, std::min<size_t>(std::strlen(owner), 8));
    uint16_t length = owner ? 9 : 0;
    Check(CallBtrieve(0, pos_, ownerText, &length, name, 255, 0, nullptr), "open " + path);
  }
  // The close status is ignored, so a destructor that runs while an exception unwinds never
  // throws.
  ~File() {
    uint16_t length = 0;
    CallBtrieve(1, pos_, nullptr, &length, key_, 255, 0, nullptr);
  }
  // Every call shares this file's position block and key buffer. On return, length holds whatever
  // the engine reports back, such as a record length.
  int16_t Call(uint16_t op, void* data, uint16_t& length, int8_t keyNumber) {
    return CallBtrieve(op, pos_, data, &length, key_, 255, keyNumber, nullptr);
  }
  uint8_t* Key() { return key_; }

 private:
  uint8_t pos_[128] = {};
  uint8_t key_[256] = {};
};

template <class T>
void Put(std::vector<uint8_t>& image, size_t at, T value) {
  // memcpy lets a value sit at any byte offset in the packed row. The caller keeps at + sizeof(T)
  // within the image.
  std::memcpy(image.data() + at, &value, sizeof value);
}

void PutText(std::vector<uint8_t>& image, size_t at, size_t width, const std::string& text) {
  // Spaces pad the text and any excess is cut off. For example, "Baker" in a 20-byte field becomes
  // 5 letters followed by 15 spaces.
  std::memset(image.data() + at, ' ', width);
  std::memcpy(image.data() + at, text.data(), std::min(width, text.size()));
}

// The dictionary files describe themselves too (flag 0x10), as a dictionary does.
Table FileDdf() {
  // The five field sizes add up to the 97-byte row (2+20+64+1+10). In these tables, the first
  // member of a key segment is one past its field's offset (1 for offset 0, 5 for offset 4).
  return {1, "X$File", "FILE.DDF", 0x10, 97,
          {{"Xf$Id", btInteger, 0, 2}, {"Xf$Name", btString, 2, 20}, {"Xf$Loc", btString, 22, 64},
           {"Xf$Flags", btUnsigned, 86, 1}, {"Xf$Reserved", btString, 87, 10}},
          {{1, 2, kMod, 1}, {3, 20, kMod | kDup | kNoCase}}};
}

Table FieldDdf() {
  return {2, "X$Field", "FIELD.DDF", 0x10, 32,
          {{"Xe$Id", btInteger, 0, 2}, {"Xe$File", btInteger, 2, 2}, {"Xe$Name", btString, 4, 20},
           {"Xe$DataType", btUnsigned, 24, 1}, {"Xe$Offset", btInteger, 25, 2},
           {"Xe$Size", btInteger, 27, 2}, {"Xe$Dec", btUnsigned, 29, 1},
           {"Xe$Flags", btInteger, 30, 2}},
          {{1, 2, kMod, 1}, {3, 2, kMod | kDup, 1}, {5, 20, kMod | kDup | kNoCase}}};
}

Table IndexDdf() {
  return {3, "X$Index", "INDEX.DDF", 0x10, 10,
          {{"Xi$File", btInteger, 0, 2}, {"Xi$Field", btInteger, 2, 2},
           {"Xi$Number", btInteger, 4, 2}, {"Xi$Part", btInteger, 6, 2},
           {"Xi$Flags", btInteger, 8, 2}},
          {{1, 2, kMod | kDup, 1}}};
}

Table FieldExtDdf() {
  return {4, "X$FieldExt", "FIELDEXT.DDF", 0x10, 6,
          {{"Xx$File", btInteger, 0, 2}, {"Xx$Field", btInteger, 2, 2},
           {"Xx$Type", btUnsigned, 4, 1}, {"Xx$Spare", btUnsigned, 5, 1}},
          {{1, 2, kMod | kSeg, 1}, {3, 2, kMod, 1}}};
}

// GHOST has size 0, so it gets a FIELD.DDF row but GiveFields skips it. STAMP's trailing 253 is a
// FIELDEXT.DDF type, which TypesImage and GiveFields use in place of btFloat.
Table Types() {
  return {10, "Types", "types.dat", 0, kTypesLength,
          {{"ID", btInteger, 0, 4},
           {"NAME", btString, 4, 20},
           {"LNAME", btLString, 24, 16},
           {"ZNAME", btZString, 40, 12},
           {"AMOUNT", btFloat, 52, 8},
           {"RATE", btFloat, 60, 4},
           {"PRICE", btDecimal, 64, 6, 2},
           {"FEE", btMoney, 70, 6, 2},
           {"BORN", btDate, 76, 4},
           {"AT", btTime, 80, 4},
           {"ACTIVE", btLogical, 84, 2},
           {"COUNT", btInteger, 86, 2},
           {"UNS", btUnsigned, 88, 2},
           {"CODE", btString, 90, 20},
           {"STAMP", btFloat, 110, 8, 0, 253},
           {"TINY", btBit, 118, 1, 0},
           {"NUMERIC", btNumeric, 119, 6, 2},
           {"TSTAMP", btTimeStamp, 125, 8},
           {"GHOST", btString, 133, 0}},
          {
              {1, 4, kMod, 1},                           // 0: ID
              {5, 20, kMod | kDup | kNoCase},            // 1: NAME, any case
              {5, 20, kMod | kDup | kSeg}, {1, 4, kMod | kDup, 1},  // 2: NAME + ID
              {53, 8, kMod | kDup | kDesc, 2},           // 3: AMOUNT descending
              {65, 6, kMod | kDup, 5},                   // 4: PRICE
              {77, 4, kMod | kDup, 3},                   // 5: BORN
              {91, 20, kMod | kDup | kAlt, 0, 0},        // 6: CODE, digits last
              {25, 16, kMod | kDup, 10},                 // 7: LNAME
          },
          {btrtools::Collation("DIGLAST", DigitsLast)}};
}

Table Memos() {
  // The record length of 24 covers only ID and TITLE. The trailing 1 marks the file as
  // variable-length, so BODY's bytes follow the fixed part.
  return {11, "Memos", "memos.dat", 0, 24,
          {{"ID", btInteger, 0, 4}, {"TITLE", btString, 4, 20}, {"BODY", btNote, 24, 200}},
          {{1, 4, kMod, 1}},
          {},
          1};
}

Table Wide() {
  // The location lies in a subdirectory, which Build creates before any file. The record holds a
  // 4-byte ID plus the 255-byte WNAME key.
  return {12, "Wide", "sub/wide.dat", 0, 259,
          {{"ID", btInteger, 0, 4}, {"WNAME", btString, 4, 255}},
          {{1, 4, kMod, 1}, {5, 255, kMod | kDup}}};
}

Table Counters() {
  return {13, "Counters", "counters.dat", 0, kCountersLength,
          {{"ID", btAutoInc, 0, 4},
           {"SCORE", btBFloat, 4, 4},
           {"RATIO", btBFloat, 8, 8},
           {"DATA", btLVar, 16, 24},
           {"LABEL", btString, 40, 10}},
          {{1, 4, kMod, btAutoInc}}};
}

// A record longer than a row carries bytes of its own past it, which the library must keep.
std::vector<uint8_t> FileRow(const Table& t, uint16_t length) {
  // The tail byte fills the whole row first, and then the first 97 bytes are zeroed. With length
  // 120, bytes 0–96 hold the row and bytes 97–119 hold kFileRecordTail.
  std::vector<uint8_t> row(length, kFileRecordTail);
  std::fill(row.begin(), row.begin() + std::min<uint16_t>(length, 97), 0);
  Put<int16_t>(row, 0, t.fileId);
  PutText(row, 2, 20, t.name);
  PutText(row, 22, 64, t.location);
  row[86] = t.flags;
  return row;
}

}  // namespace

std::vector<Table> Tables() {
  // The order matters: Build treats the first four entries as the dictionary files, in the same
  // order as its contents array.
  return {FileDdf(), FieldDdf(), IndexDdf(), FieldExtDdf(), Types(), Memos(), Wide(), Counters()};
}

const Table& TableNamed(const std::string& name) {
  // The list is built once on first use, so the returned reference stays valid for the whole run.
  // An unknown name throws.
  static const std::vector<Table> tables = Tables();
  for (const Table& t : tables)
    if (name == t.name) return t;
  throw std::runtime_error("no fixture table " + name);
}

std::vector<TypesRow> TypesRows() {
  // The day number comes from the encoded date's timestamp. atMSecs counts milliseconds since
  // midnight, so 8*3600000 + 30*60000 = 30600000 is 08:30.
  auto day = [](int y, int m, int d) {
    return DateTimeToTimeStamp(EncodeDate(y, m, d)).Date;
  };
  // The ids are out of order (3, -5, 7, 12, 20), so a walk on key 0 gives -5, 3, 7, 12, 20.
  // "Baker" and "baker" are duplicates under the case-insensitive key 1. Evans' bornDay of 0
  // leaves BORN blank.
  return {
      {3, "Baker", "baker-l", "bz", 250.5, 1.5, 12.34, 100.0, day(2020, 1, 15), 8 * 3600000 + 30 * 60000,
       true, -7, 60000, "9LIVES", 63713894400000.0, -12.5, 63713894400000.0 + 3723000},
      {-5, "Adams", "adams", "az", -10.25, -2.25, -3.5, 7.5, day(1999, 12, 31), 0, false, 12, 1,
       "ALPHA", 0},
      {7, "baker", "baker-m", "b", 1000, 0.5, 0.5, -1.25, day(2001, 6, 1), 23 * 3600000, true, 300,
       2, "BRAVO", 0},
      {12, "Clark", "clark", "cz", 0.75, 3.0, 99.99, 0, day(1980, 3, 3), 12 * 3600000, false, -300,
       3, "1ST", 0},
      {20, "Evans", "evans", "ez", -500, 4.5, -100, 2.0, 0, 0, true, 0, 4, "ZULU", 0},
  };
}

std::vector<uint8_t> TypesImage(const TypesRow& r) {
  std::vector<uint8_t> image(kTypesLength, 0);
  const Table t = Types();
  auto write = [&](uint16_t number, const void* value) {
    // Field numbers are 1-based and must follow the order of Types().fields.
    const Field& f = t.fields[number - 1];
    WriteBtrieveValue(f.extType ? f.extType : f.type, f.size, f.decimals, image.data() + f.offset,
                      value);
  };
  write(fId, &r.id);
  write(fName, r.name.c_str());
  write(fLName, r.lname.c_str());
  write(fZName, r.zname.c_str());
  write(fAmount, &r.amount);
  write(fRate, &r.rate);
  write(fPrice, &r.price);
  write(fFee, &r.fee);
  write(fBorn, &r.bornDay);
  write(fAt, &r.atMSecs);
  // A logical true is stored as -1 across the 2-byte field.
  const int16_t active = r.active ? -1 : 0;
  write(fActive, &active);
  write(fCount, &r.count);
  write(fUns, &r.uns);
  write(fCode, r.code.c_str());
  // STAMP and TSTAMP are written only when nonzero, so the other rows keep those bytes at zero.
  // TINY is never written.
  if (r.stampMSecs != 0) write(fStamp, &r.stampMSecs);
  write(fNumeric, &r.numeric);
  if (r.timestampMSecs != 0) write(fTimestamp, &r.timestampMSecs);
  return image;
}

std::vector<CountersRow> CountersRows() {
  CountersRow second{2, -0.25, 1e-3, {}, "second"};
  // The cast wraps: i runs 0..23, so the bytes go 0xF0..0xFF and then 0x00..0x07, which puts zeros
  // inside the lvar field.
  for (size_t i = 0; i < second.data.size(); ++i) second.data[i] = static_cast<uint8_t>(0xF0 + i);
  return {{1, 1.5, 12345.678, {0, 1, 2, 0, 255, 7}, "first"}, second,
          {3, 0, -2.5, {}, "third"}};
}

std::vector<uint8_t> CountersImage(const CountersRow& r) {
  std::vector<uint8_t> image(kCountersLength, 0);
  const Table t = Counters();
  auto write = [&](uint16_t number, const void* value) {
    const Field& f = t.fields[number - 1];
    WriteBtrieveValue(f.type, f.size, f.decimals, image.data() + f.offset, value);
  };
  write(cId, &r.id);
  write(cScore, &r.score);
  write(cRatio, &r.ratio);
  write(cData, r.data.data());
  write(cLabel, r.label.c_str());
  return image;
}

void Insert(const std::string& path, const std::vector<uint8_t>& image, const char* owner) {
  File f(path, owner);
  // The copy gives the call a writable buffer, since the engine call takes non-const data.
  std::vector<uint8_t> copy = image;
  uint16_t length = static_cast<uint16_t>(copy.size());
  Check(f.Call(btrieve::ops::kInsert, copy.data(), length, 0), "insert into " + path);
}

std::vector<std::vector<uint8_t>> ReadAll(const std::string& path, const char* owner) {
  File f(path, owner);
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> buffer(4096);
  // The first call uses op 12 and later calls use op 6. A status of 6 or 44 switches the loop to
  // op 33 and then to op 24. A status of 9 ends the walk.
  uint16_t op = 12;
  for (;;) {
    // The length is reset on every pass, because each call overwrites it with the length of the
    // record it returned.
    uint16_t length = static_cast<uint16_t>(buffer.size());
    int16_t status = f.Call(op, buffer.data(), length, 0);
    if (status == 6 || status == 44) {  // no keys: physical order
      op = 33;
      continue;
    }
    if (status == 9) break;
    Check(status, "read " + path);
    rows.emplace_back(buffer.begin(), buffer.begin() + length);
    op = op == 33 || op == 24 ? 24 : 6;
  }
  return rows;
}

namespace {

// The dictionary rows that describe one table: FIELD.DDF rows numbered on from fieldId,
// its INDEX.DDF rows and its FIELDEXT.DDF rows.
struct DictRows {
  std::vector<std::vector<uint8_t>> fields, indexes, exts;
};

void AddDictRows(const Table& t, int16_t& fieldId, DictRows& rows) {
  for (const Field& f : t.fields) {
    std::vector<uint8_t> row(32, 0);
    // The id is incremented before use, so the first row gets fieldId+1. An extension row then
    // refers to the same id as the field row just written.
    Put<int16_t>(row, 0, ++fieldId);
    Put<int16_t>(row, 2, t.fileId);
    PutText(row, 4, 20, f.name);
    row[24] = f.type;
    Put<uint16_t>(row, 25, f.offset);
    Put<uint16_t>(row, 27, f.size);
    row[29] = f.decimals;
    rows.fields.push_back(row);
    if (f.extType) {
      std::vector<uint8_t> ext(6, 0);
      Put<int16_t>(ext, 0, t.fileId);
      Put<int16_t>(ext, 2, fieldId);
      ext[4] = f.extType;
      rows.exts.push_back(ext);
    }
  }
  int16_t keyNumber = 0, part = 0;
  for (const Segment& k : t.keys) {
    std::vector<uint8_t> row(10, 0);
    Put<int16_t>(row, 0, t.fileId);
    // Segments flagged kSeg continue the current key. For Types, the NAME segment and the ID
    // segment both become key 2, as parts 0 and 1, and the next segment starts key 3 at part 0.
    Put<int16_t>(row, 4, keyNumber);
    Put<int16_t>(row, 6, part++);
    Put<uint16_t>(row, 8, k.flags);
    rows.indexes.push_back(row);
    if (!(k.flags & kSeg)) {
      ++keyNumber;
      part = 0;
    }
  }
}

void CreateDataFile(const std::string& dir, const Table& t) {
  const std::string path = dir + "/" + t.location;
  Check(engine_test::CreateRecordFile(path, t.recordLength, t.keys, t.collations, t.fileFlags),
        "create " + path);
}

}  // namespace

void Build(const std::string& dir, uint16_t fileRowLength) {
  std::filesystem::create_directories(dir + "/sub");
  std::vector<Table> tables = Tables();
  // FILE.DDF is created with the chosen record length, and FileRow pads every table's row to that
  // same length.
  tables[0].recordLength = fileRowLength;
  std::vector<std::vector<uint8_t>> fileRows;
  DictRows rows;
  int16_t fieldId = 0;
  for (const Table& t : tables) {
    fileRows.push_back(FileRow(t, fileRowLength));
    AddDictRows(t, fieldId, rows);
    // Every data file exists before any dictionary row is inserted.
    CreateDataFile(dir, t);
  }
  const std::vector<std::vector<uint8_t>>* contents[] = {&fileRows, &rows.fields, &rows.indexes,
                                                         &rows.exts};
  for (int i = 0; i < 4; ++i) {
    const std::string path = dir + "/" + tables[i].location;
    // The rows are inserted without an owner. This must happen before the owner is set below,
    // because these Insert calls pass no owner name.
    for (const auto& row : *contents[i]) Insert(path, row, nullptr);
    File f(path, nullptr);
    char owner[9] = {};
    std::memcpy(owner, kOwner, 8);
    // The owner name goes into both the data buffer and the key buffer of the set-owner call.
    std::memcpy(f.Key(), kOwner, 8);
    uint16_t length = 9;
    Check(f.Call(btrieve::ops::kSetOwner, owner, length, 0), "protect " + path);
  }
  for (const TypesRow& r : TypesRows()) Insert(dir + "/types.dat", TypesImage(r), nullptr);
  auto memo = [](int32_t id, const std::string& title, const std::string& body) {
    // A non-empty body gets one extra zero byte from the zero fill. "Hello memo" makes a 35-byte
    // record, while an empty body leaves only the 24 fixed bytes.
    std::vector<uint8_t> image(24 + (body.empty() ? 0 : body.size() + 1), 0);
    Put<int32_t>(image, 0, id);
    PutText(image, 4, 20, title);
    std::memcpy(image.data() + 24, body.data(), body.size());
    return image;
  };
  Insert(dir + "/memos.dat", memo(1, "first", "Hello memo"), nullptr);
  Insert(dir + "/memos.dat", memo(2, "second", ""), nullptr);
  Insert(dir + "/memos.dat", memo(3, "third", std::string(150, 'x')), nullptr);
  for (const CountersRow& r : CountersRows()) Insert(dir + "/counters.dat", CountersImage(r), nullptr);
  for (int32_t id = 1; id <= 3; ++id) {
    std::vector<uint8_t> image(259, ' ');
    Put<int32_t>(image, 0, id);
    // Each WNAME is a single letter repeated 255 times: 'B', 'C' or 'D' for ids 1 to 3.
    std::memset(image.data() + 4, 'A' + id, 255);
    Insert(dir + "/sub/wide.dat", image, nullptr);
  }
}

namespace {

// The record length a file was made with, from its statistics.
uint16_t TableRowLength(const std::string& path) {
  // The dictionary files carry the owner name after Build, so the stat call must open with kOwner.
  File f(path, kOwner);
  std::vector<uint8_t> stat(4096);
  uint16_t length = static_cast<uint16_t>(stat.size());
  Check(f.Call(btrieve::ops::kStat, stat.data(), length, 0), "stat " + path);
  btrieve::FileSpecImage spec;
  std::memcpy(&spec, stat.data(), sizeof spec);
  return spec.recordLength;
}

}  // namespace

void AddTable(const std::string& dir, const Table& table) {
  // The new FILE.DDF row is padded to the length Build used, which is read from the file rather
  // than assumed to be 97.
  const uint16_t fileRowLength = TableRowLength(dir + "/FILE.DDF");
  Insert(dir + "/FILE.DDF", FileRow(table, fileRowLength), kOwner);
  // Field ids on from the fixture's own, one block of them per file id.
  int16_t fieldId = static_cast<int16_t>(1000 + 64 * table.fileId);
  DictRows rows;
  AddDictRows(table, fieldId, rows);
  for (const auto& row : rows.fields) Insert(dir + "/FIELD.DDF", row, kOwner);
  for (const auto& row : rows.indexes) Insert(dir + "/INDEX.DDF", row, kOwner);
  for (const auto& row : rows.exts) Insert(dir + "/FIELDEXT.DDF", row, kOwner);
  CreateDataFile(dir, table);
}

void GiveFields(TBtrTable& cursor, const Table& table) {
  uint16_t number = 0;
  for (const Field& f : table.fields) {
    // Size-0 fields get no number, so the cursor's field numbers count only the fields that are
    // actually given.
    if (f.size == 0) continue;
    TFieldDDFRow row{};
    std::memset(row.Name, ' ', sizeof row.Name);
    std::memcpy(row.Name, f.name, std::strlen(f.name));
    row.DataType = f.extType ? f.extType : f.type;
    row.Offset = f.offset;
    row.Size = f.size;
    row.Decimals = f.decimals;
    TFieldDesc desc{};
    // The descriptor slot receives the raw bytes of the dictionary row, the same bytes a FIELD.DDF
    // record would hold.
    std::memcpy(&desc, &row, sizeof row);
    uint16_t type = 0, size = 0;
    // The cursor returns the logical type and size for this field, and these are then stored with
    // its cache item.
    cursor.GetFieldDescription(++number, 0, desc, type, size);
    new TFieldCacheItem(&cursor.FieldCache(), size, type, number, desc);
    // A field with an extension type still tells the engine its FIELD.DDF type, which is the one
    // used for key comparison.
    if (f.extType) cursor.SetEngineKeyType(number, f.type);
  }
}

}  // namespace dict_test
