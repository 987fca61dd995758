// The registry object of the dataset library: opens keys with an access mask chosen by its
// user (readers of the configuration set KEY_READ), but always creates missing keys with
// full access.
#pragma once

#include <string>

#include "classlib/Registry.h"

class TRightsRegistry : public TRegistry {
 public:
  explicit TRightsRegistry(std::string path = {});

  // True when the key was opened (or created). A key beginning with "\" is taken from the
  // root, any other from the current key.
  bool OpenKey(const std::string& key, bool canCreate) override;
};
