// The names a session's alias list delivers, in order.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "dataset/core/BseSession.h"

namespace sqldriver {

// The loop has no exit of its own: only EQueltEOFError, thrown by GetNextRecord past the last
// record, ends it.
inline std::vector<std::string> AliasNames(TBaseSession& session) {
  TBaseTable* list = nullptr;
  session.OpenAliasList(list);
  std::vector<std::string> names;
  TDatabaseDesc desc;
  try {
    for (;;) {
      // Cleared each pass so no bytes of the previous record stay in desc.
      std::memset(&desc, 0, sizeof desc);
      list->GetNextRecord(0, &desc, nullptr);
      names.push_back(desc.Name);
    }
  } catch (const EQueltEOFError&) {
  }
  session.CloseList(list);
  return names;
}

}  // namespace sqldriver
