/*
 * Builds the SQL test database: the four dictionary files and the clients and fees record files,
 * each created, filled and, for the dictionary files only, protected through a RecordFiles
 * implementation. It also encodes the record images that tests compare against. ClientRow and
 * FeeRow place fields at the offsets the FIELD.DDF rows declare. Packed writes the packed decimal
 * fields those records hold.
 */
#include "tests/engines_sql/SqlDatabase.h"

#include <algorithm>
#include <cstring>

#include "engines/sql/SqlApi.h"
#include "tools/CreateRecord.h"

namespace sqltest {
namespace {

using btrtools::CreateRecord;
using Seg = btrtools::Segment;

constexpr uint16_t kModifiable = 0x0002;
constexpr uint16_t kDuplicates = 0x0001;
constexpr uint8_t kIntegerKey = 1, kAutoIncKey = 15;
constexpr uint16_t kVariableLength = 0x0001;
// Length of a clients record before NOTES. The note text and its terminating zero follow it, which
// is why clients.dat is created with kVariableLength.
constexpr size_t kClientFixed = 52;

void Put(std::string& rec, size_t offset, const void* data, size_t n) {
  std::memcpy(rec.data() + offset, data, n);
}

// resize blank-pads a shorter text and cuts a longer one, so the result is always exactly `length`
// bytes.
std::string Padded(const std::string& text, size_t length) {
  std::string r = text;
  r.resize(length, ' ');
  return r;
}

}  // namespace

// The name is blank-padded to kProcNameSize and the text follows it. The rest of the kProcRowSize
// row stays zero, so the text must fit in kProcRowSize - kProcNameSize bytes.
std::string ProcRow(const std::string& name, const std::string& text) {
  std::string row(sqlengine::kProcRowSize, '\0');
  Put(row, 0, Padded(name, sqlengine::kProcNameSize).data(), sqlengine::kProcNameSize);
  Put(row, sqlengine::kProcNameSize, text.data(), text.size());
  return row;
}

// Worked example: Packed("123450", 6) pads to the 11 digits "00000123450" and packs two digits a
// byte as 00 00 01 23 45, then ends with 0F (last digit 0, sign F). Packed("-2025", 6) ends with
// 5D instead.
std::string Packed(const std::string& text, size_t length) {
  const bool negative = !text.empty() && text[0] == '-';
  std::string digits = negative ? text.substr(1) : text;
  // Pads the digits to 2*length-1 so the last byte keeps one digit and the sign nibble. The text
  // must hold at most that many digits.
  digits.insert(0, 2 * length - 1 - digits.size(), '0');
  std::string out(length, '\0');
  for (size_t i = 0; i + 1 < length; ++i)
    out[i] = static_cast<char>(((digits[2 * i] - '0') << 4) | (digits[2 * i + 1] - '0'));
  // The low nibble of the last byte is the sign: D for a leading "-", F otherwise.
  out[length - 1] = static_cast<char>(((digits.back() - '0') << 4) | (negative ? 0x0D : 0x0F));
  return out;
}

std::string ClientRow(uint32_t id, const std::string& code, const std::string& name,
                      const std::string& balance, int year, int month, int day, bool active,
                      double rate, const std::string& notes) {
  std::string rec(kClientFixed, '\0');
  Put(rec, 0, &id, 4);
  Put(rec, 4, Padded(code, 8).data(), 8);
  // At most 20 name bytes are copied, so byte 32 of the 21-byte NAME field stays zero and
  // terminates it.
  Put(rec, 12, name.data(), std::min<size_t>(name.size(), 20));
  Put(rec, 33, Packed(balance, 6).data(), 6);
  // OPENED is four bytes at 39: day, month, then a two-byte year. Year, month and day 0 leave it
  // all zero.
  rec[39] = static_cast<char>(day);
  rec[40] = static_cast<char>(month);
  const uint16_t y = static_cast<uint16_t>(year);
  Put(rec, 41, &y, 2);
  rec[43] = active;
  Put(rec, 44, &rate, 8);
  // NOTES starts at 52, right after the fixed part. An empty note still adds its terminating zero.
  return rec + notes + std::string(1, '\0');
}

std::string FeeRow(uint32_t id, int32_t client, const std::string& amount, int16_t hours, int h,
                   int m, int s, int hundredths, const std::string& big) {
  std::string rec(39, '\0');
  Put(rec, 0, &id, 4);
  Put(rec, 4, &client, 4);
  Put(rec, 8, Packed(amount, 5).data(), 5);
  Put(rec, 13, &hours, 2);
  // SPENT is stored low to high: hundredths, seconds, minutes, hours at 15 to 18.
  rec[15] = static_cast<char>(hundredths);
  rec[16] = static_cast<char>(s);
  rec[17] = static_cast<char>(m);
  rec[18] = static_cast<char>(h);
  // Exactly 20 bytes of `big` are copied, so it must hold at least 20 characters.
  Put(rec, 19, big.data(), 20);
  return rec;
}

void BuildSqlDatabase(RecordFiles& files, const std::string& dir, const std::string& dictionary) {
  auto make = [&](const std::string& path, const std::string& create,
                  const std::vector<std::string>& rows) {
    // Rows are inserted with an empty owner before Protect runs, since Insert opens the file with
    // the owner it is given.
    files.Create(path, create);
    files.Insert(path, "", rows);
    // The dictionary files are protected by the dictionary owner name, as the product's are;
    // the record files are not, also when they share the dictionary's directory.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".DDF") == 0)
      files.Protect(path, kDictionaryOwner);
  };
  // FILE.DDF names clients by a bare file name and fees by a path under `dir`.
  make(dictionary + "FILE.DDF", CreateRecord(97, {{Seg{1, 2, 0, kIntegerKey}}}),
       {FileRow(1, "clients", "clients.dat"), FileRow(2, "fees", dir + "/fees.dat"),
        FileRow(3, "X$File", "FILE.DDF", 0x10)});
  make(dictionary + "FIELD.DDF",
       CreateRecord(32, {{Seg{1, 2, 0, kIntegerKey}}, {Seg{3, 2, kDuplicates, kIntegerKey}}}),
       {FieldRow(1, 1, "ID", 15, 0, 4), FieldRow(2, 1, "CODE", 0, 4, 8),
        FieldRow(3, 1, "NAME", 11, 12, 21), FieldRow(4, 1, "BALANCE", 5, 33, 6, 2),
        FieldRow(5, 1, "OPENED", 3, 39, 4), FieldRow(6, 1, "ACTIVE", 7, 43, 1),
        FieldRow(7, 1, "RATE", 2, 44, 8), FieldRow(8, 1, "NOTES", 12, 52, 200),
        FieldRow(9, 1, "UNUSED", 0, 0, 0), FieldRow(10, 2, "ID", 15, 0, 4),
        FieldRow(11, 2, "CLIENT", 1, 4, 4), FieldRow(12, 2, "AMOUNT", 5, 8, 5, 2),
        FieldRow(13, 2, "HOURS", 1, 13, 2), FieldRow(14, 2, "SPENT", 4, 15, 4),
        FieldRow(15, 2, "BIG", 8, 19, 20, 2)});
  make(dictionary + "INDEX.DDF", CreateRecord(10, {{Seg{1, 2, kDuplicates, kIntegerKey}}}), {});
  make(dictionary + "PROC.DDF", CreateRecord(sqlengine::kProcRowSize, {{Seg{1, 29}}}), {});
  // Segment positions are one-based: Seg{5, 8} covers CODE at offset 4. Key 1 allows duplicates,
  // which the two "C001" rows need.
  make(dir + "/clients.dat",
       CreateRecord(kClientFixed,
                    {{Seg{1, 4, 0, kAutoIncKey}}, {Seg{5, 8, kDuplicates | kModifiable}}},
                    kVariableLength),
       {ClientRow(1, "C001", "Smith & Sons", "123450", 2024, 3, 5, true, 1.5, "First note"),
        ClientRow(2, "C002", "Jones", "-2025", 2023, 12, 31, false, 2.25, ""),
        ClientRow(3, "C001", "Smith Again", "10", 0, 0, 0, true, 0.5, "Third")});
  make(dir + "/fees.dat",
       CreateRecord(39, {{Seg{1, 4, 0, kAutoIncKey}},
                         {Seg{5, 4, kDuplicates | kModifiable, kIntegerKey}}}),
       {FeeRow(1, 1, "10000", 2, 9, 30, 0, 50, "0001234567890123456I"),
        FeeRow(2, 1, "5050", 1, 0, 0, 0, 0, "0000000000000000000{"),
        FeeRow(3, 2, "1000", 3, 17, 5, 59, 99, "0000000000000000012}")});
}

}  // namespace sqltest
