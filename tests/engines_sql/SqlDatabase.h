// The SQL test database: a dictionary (FILE.DDF, FIELD.DDF, INDEX.DDF, PROC.DDF, protected
// by the dictionary owner name) and two record files. It is built through RecordFiles, so
// the engine's own tests can build it through the engine's entry points and the dataset
// library's tests through the library's binding of them.
//
// clients (variable length, note last): ID autoinc 4 @0 (key 0), CODE string 8 @4 (key 1,
// duplicates), NAME zstring 21 @12, BALANCE decimal 6.2 @33, OPENED date @39, ACTIVE
// logical 1 @43, RATE float 8 @44, NOTES note 200 @52.
// fees: ID autoinc 4 @0 (key 0), CLIENT integer 4 @4 (key 1, duplicates), AMOUNT decimal
// 5.2 @8, HOURS integer 2 @13, SPENT time @15, BIG numeric 20.2 @19.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/DictionaryFiles.h"

namespace sqltest {

inline constexpr const char* kDictionaryOwner = "..VX....";

// The record-engine operations the builder needs; each one fails the test on an error.
class RecordFiles {
 public:
  virtual ~RecordFiles() = default;
  virtual void Create(const std::string& path, const std::string& createRecord) = 0;
  // Opens the file (with the owner name, when given), inserts the rows and closes it.
  virtual void Insert(const std::string& path, const std::string& owner,
                      const std::vector<std::string>& rows) = 0;
  // Protects the file with the owner name.
  virtual void Protect(const std::string& path, const std::string& owner) = 0;
};

// Builds the database: the record files in `dir`, the dictionary in `dictionary` (a
// directory ending with "/").
void BuildSqlDatabase(RecordFiles& files, const std::string& dir, const std::string& dictionary);

// Rows and records of the database's files.
using btrtools::FieldRow;
using btrtools::FileRow;
std::string ProcRow(const std::string& name, const std::string& text);
std::string ClientRow(uint32_t id, const std::string& code, const std::string& name,
                      const std::string& balance, int year, int month, int day, bool active,
                      double rate, const std::string& notes);
std::string FeeRow(uint32_t id, int32_t client, const std::string& amount, int16_t hours, int h,
                   int m, int s, int hundredths, const std::string& big);
// A packed decimal image of `digits` (with an optional leading "-"), `length` bytes.
std::string Packed(const std::string& digits, size_t length);

}  // namespace sqltest
