#include "dataset/core/BseRights.h"

TRightsRegistry::TRightsRegistry(std::string path) : TRegistry(std::move(path)) {
  SetAccess(KEY_ALL_ACCESS);
}

bool TRightsRegistry::OpenKey(const std::string& key, bool canCreate) {
  // A reader's mask must not stop it from making a key it was asked to create.
  return OpenKeyWith(key, canCreate, KEY_ALL_ACCESS);
}
