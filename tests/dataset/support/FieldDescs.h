// Field descriptors as tests write them: a name and a type, then only what the test is about.
//   TFieldDesc amount = FieldDesc("AMOUNT", fldFLOAT).Place(12, 8);
#pragma once

#include <cstdint>
#include <cstring>

#include "dataset/core/FieldDesc.h"

namespace dataset_test {

class FieldDesc {
 public:
  explicit FieldDesc(const char* name, uint16_t type = 0) : d_{} {
    std::strncpy(d_.FieldName, name, sizeof d_.FieldName - 1);
    d_.FieldType = type;
  }
  FieldDesc& Number(uint16_t number) {
    d_.FieldNumber = number;
    return *this;
  }
  FieldDesc& SubType(uint16_t subType) {
    d_.FieldSubType = subType;
    return *this;
  }
  FieldDesc& Units(int16_t units1, int16_t units2 = 0) {
    d_.FieldUnits1 = units1;
    d_.FieldUnits2 = units2;
    return *this;
  }
  // Where the field lies in the record.
  FieldDesc& Place(uint16_t offset, uint16_t length) {
    d_.FieldOffset = offset;
    d_.FieldLength = length;
    return *this;
  }
  // The logical type and size the cursor hands out.
  FieldDesc& Local(uint16_t type, uint16_t size) {
    d_.LocalType = type;
    d_.LocalSize = size;
    return *this;
  }
  operator TFieldDesc() const { return d_; }

 private:
  TFieldDesc d_;
};

}  // namespace dataset_test
