// What the session and database components call on a dataset bound to them. The datasets
// with a database binding derive from this besides their dataset base, so that the
// components reach them without knowing the dataset classes.
#pragma once

#include <string>

class TqlBoundDataset {
 public:
  virtual ~TqlBoundDataset() = default;

  virtual std::string SessionName() const = 0;
  // The SessionName property, with its checks.
  virtual void SetSessionName(const std::string& name) = 0;
  // Only the field behind SessionName: a session with an automatic name hands its name to a
  // dataset that joins its owner.
  virtual void SetSessionNameField(const std::string& name) = 0;
  // Closes the dataset and detaches it from its database (which removes it from the
  // database's datasets).
  virtual void Disconnect() = 0;
};
