// TBaseCfgrecord: one node of a session's configuration tree (an alias's parameters, say),
// held as field descriptors plus a buffer of values, each value at its descriptor's offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/core/BseList.h"
#include "dataset/core/FieldDesc.h"

class TBaseCfgrecord : public TBapiListItem {
 public:
  // nodeName is a null-terminated text (nullptr: empty). The data are set as SetData does.
  TBaseCfgrecord(TBapiListItem* session, const void* values, const TFieldDesc* descriptors,
                 int32_t count, const char* nodeName, TQueltCollection* collection);

  // Replaces the data: a count of 0 or less leaves the record empty; otherwise the count
  // descriptors are copied and, when values are given, as many bytes of them as the
  // descriptors reach (the largest offset + length).
  void SetData(int32_t count, const TFieldDesc* descriptors, const void* values);
  void ClearData() { SetData(0, nullptr, nullptr); }

  const std::string& NodeName() const { return nodeName_; }
  int32_t FieldCount() const { return static_cast<int32_t>(descriptors_.size()); }
  const TFieldDesc* Descriptors() const { return descriptors_.data(); }
  const std::vector<uint8_t>& Values() const { return values_; }

  // The null-terminated text at the first descriptor with one of the names (without regard
  // to case; the earlier descriptor wins whichever name it has), read no further than the
  // field and the values reach; empty when there is none.
  std::string TextOf(std::string_view name, std::string_view otherName) const;

 private:
  std::string nodeName_;
  std::vector<TFieldDesc> descriptors_;
  std::vector<uint8_t> values_;
};
