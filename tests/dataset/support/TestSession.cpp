/*
 * Builds a registry root whose path is kBtrieveRootPath, and test root sessions install that root
 * through InstallRegistryRoot.
 */
#include "tests/dataset/support/TestSession.h"

#include "binding/BtrRegistry.h"

namespace dataset_test {

TRegistryRoot LibraryRegistryRoot() {
  TRegistryRoot root;
  root.Path = kBtrieveRootPath;
  return root;
}

void TTestRootSession::InstallRegistryRoot() { SetRegistryRoot(LibraryRegistryRoot()); }

}  // namespace dataset_test
