// The sessions the dataset tests open databases through. A test session keeps its aliases
// and configuration where the library's own sessions keep them, so that what a test writes to
// its registry file is what the library reads.
#pragma once

#include "dataset/core/BseSession.h"

namespace dataset_test {

// The library's registry root, as a session installs it.
TRegistryRoot LibraryRegistryRoot();

class TTestRootSession : public TBaseSession {
 public:
  using TBaseSession::TBaseSession;
  void InstallRegistryRoot() override;
};

// A session that opens no databases: the cursors are made by the test.
class TPlainSession : public TTestRootSession {
 public:
  using TTestRootSession::TTestRootSession;
  void CreateDatabase(const TDatabaseDesc&, const TDatabaseOpenArgs&, TBaseDatabase*&) override {}
};

// A session whose databases are of the given class (a driver's, or a test's own).
template <class Database>
class TDriverSession : public TTestRootSession {
 public:
  using TTestRootSession::TTestRootSession;
  void CreateDatabase(const TDatabaseDesc& descriptor, const TDatabaseOpenArgs& args,
                      TBaseDatabase*& database) override {
    database = NewObject<Database>(this, &Databases(), &descriptor, args);
  }
};

}  // namespace dataset_test
