// Field lists kept as RCDATA resources of the running module. A table name ending in
// ";RES:" and a resource name takes its fields from that resource instead of FIELD.DDF:
// TTblResReader parses the resource into a cursor's field cache, and TResFieldListTable
// offers the parsed fields as a field list cursor.
//
// Resource layout: a length byte n and n bytes of header; the version as decimal text and
// #0; then field records until the text "ABCD". A version-2 field record (little-endian):
// field number (2), name length m (1), m name bytes, then logical type, subtype, units 1,
// units 2, offset, length, Btrieve type and Btrieve length (2 bytes each).
#pragma once

#include <cstdint>
#include <string>

#include "dataset/core/BseTable.h"
#include "platform/Resources.h"

class TTblResBase {
 public:
  static constexpr const char* kVersion = "0002";
  static constexpr const char* kTerminator = "ABCD";

  // The cursor whose field cache is filled.
  explicit TTblResBase(TBaseTable* cursor, platform::InstanceHandle instance = platform::MainInstance())
      : cursor_(cursor), instance_(instance) {}
  virtual ~TTblResBase() = default;

 protected:
  TBaseTable* cursor_;
  platform::InstanceHandle instance_;
};

class TTblResReader : public TTblResBase {
 public:
  using TTblResBase::TTblResBase;

  // True when the resource was found and its fields were added to the cursor's field cache.
  // A missing resource or an unknown version answers false; a version-1 resource shows the
  // old-format message and ends the application. A resource cut short, without its
  // terminator, or whose version is not a number raises INVALIDRECSTRUCT naming it.
  bool ReadFields(const std::string& name);
};

class TResFieldListTable : public TBaseTable {
 public:
  // The resource is the value of ";RES:" in the table name.
  TResFieldListTable(TBapiListItem* database, const char* tableName, TQueltCollection* collection);
  void AfterConstruction() override;

  // 33: a list without fields does not open (INVALIDPARAM).
  void OpenCursor() override;
  // 54: the next field's descriptor into record; EOF after the last.
  void GetNextRecord(int32_t lock, void* record, TRecProps* props) override;
  // 80: the number of fields; the list stays where it was.
  void GetRecordCount(uint32_t& count) override;
  uint16_t GetPhysicalRecordSize() override;  // 14: one descriptor

  bool Found() const { return found_; }

 private:
  std::string resourceName_;
  bool found_ = false;
  int nextField_ = 1;
};
