// The terminal backend: each box is printed; a question is asked on standard input and
// anything but an explicit yes is No (also at end of input).
#pragma once

#include <cstdio>

#include "classlib/ui/UiBackend.h"

namespace ui {

class TerminalBackend : public Backend {
 public:
  TerminalBackend(std::FILE* in = stdin, std::FILE* out = stdout) : in_(in), out_(out) {}
  int ShowMessageBox(const MessageBoxRequest& request) override;

  // Reads one line of input; false at end of input.
  bool ReadLine(std::string& line);
  std::FILE* out() const { return out_; }
  // Prints ANSI text on the terminal as UTF-8.
  void Print(const std::string& ansiText);

 private:
  std::FILE* in_;
  std::FILE* out_;
};

}  // namespace ui
