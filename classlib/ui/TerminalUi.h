// The terminal backend: each box is printed; a question is asked on standard input and
// anything but an explicit yes is No (also at end of input). A form is printed (caption and
// labels; a label changed while it shows is printed again), each edit box becomes a prompt
// (an empty answer keeps its text) and its buttons a numbered choice; end of input closes it.
#pragma once

#include <cstdio>

#include "classlib/ui/UiBackend.h"

namespace ui {

class TerminalBackend : public Backend {
 public:
  TerminalBackend(std::FILE* in = stdin, std::FILE* out = stdout) : in_(in), out_(out) {}
  int ShowMessageBox(const MessageBoxRequest& request) override;
  std::unique_ptr<FormPeer> CreatePeer(TForm& form) override;
  void RunMessageLoop(TApplication& application) override;
  void ProcessMessages() override { std::fflush(out_); }
  void Quit() override {}

  // For the peers: prints the form; runs the waiting form until it closes.
  void PrintForm(const TForm& form);
  void Drive(TForm& form, bool messageLoop);

  // Reads one line of input; false at end of input.
  bool ReadLine(std::string& line);
  std::FILE* out() const { return out_; }
  // Prints ANSI text on the terminal as UTF-8.
  void Print(const std::string& ansiText);

 private:
  bool PromptEdits(TForm& form);
  bool ChooseButton(TForm& form);

  std::FILE* in_;
  std::FILE* out_;
};

}  // namespace ui
