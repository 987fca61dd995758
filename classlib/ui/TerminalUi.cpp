/*
 * Runs forms and message boxes as a text dialogue on two stdio streams. A peer prints the form
 * when it is shown and prints labels again when they change. Drive alternates between prompting
 * for each reachable edit box and offering a numbered choice of the reachable buttons, until the
 * form stops waiting. End of input in either step closes the form. Print turns the forms' ANSI
 * strings into UTF-8, and typed lines are turned back into ANSI.
 */
#include "classlib/ui/TerminalUi.h"

#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "platform/CodePages.h"

namespace ui {
namespace {

// Blanks, tabs and carriage returns are dropped wherever they appear, and letters are lowered by
// setting bit 0x20, so "YES\r" and " y " both count as yes.
bool IsYes(const std::string& answer) {
  std::string a;
  for (char c : answer)
    if (c != ' ' && c != '\t' && c != '\r') a += static_cast<char>(c | 0x20);
  return a == "y" || a == "yes";
}

template <class T>
std::vector<T*> Usable(const TForm& form) {
  std::vector<T*> found;
  for (const auto& control : form.Controls()) {
    auto* typed = dynamic_cast<T*>(control.get());
    if (typed && typed->Reachable()) found.push_back(typed);
  }
  return found;
}

// Labels, and panels with a caption, are printed; the rest is prompted for.
bool PrintsCaption(const TControl& control) {
  return dynamic_cast<const TLabel*>(&control) ||
         (dynamic_cast<const TPanel*>(&control) && !control.Caption().empty());
}

// The caption of the label that names the edit box, else the edit box's name.
std::string PromptFor(const TForm& form, const TEdit& edit) {
  for (const auto& control : form.Controls())
    if (auto* label = dynamic_cast<TLabel*>(control.get()); label && label->FocusControl == &edit)
      return StripMnemonic(label->Caption());
  return edit.Name();
}

class TerminalPeer : public FormPeer {
 public:
  TerminalPeer(TerminalBackend& backend, TForm& form) : backend_(backend), form_(form) {}
  void Show() override { backend_.PrintForm(form_); }
  void Hide() override {}
  void RunModal() override { backend_.Drive(form_, false); }
  // A change to the form itself (null control) prints nothing. A printable control is printed
  // again only while the form is visible.
  void Changed(TControl* control) override {
    if (form_.Visible() && control && control->Reachable() && PrintsCaption(*control)) {
      backend_.Print(control->Caption());
      std::fputc('\n', backend_.out());
    }
  }
  void Focus(TControl&) override {}

 private:
  TerminalBackend& backend_;
  TForm& form_;
};

}  // namespace

std::unique_ptr<FormPeer> TerminalBackend::CreatePeer(TForm& form) {
  return std::make_unique<TerminalPeer>(*this, form);
}

void TerminalBackend::PrintForm(const TForm& form) {
  std::fputs("\n== ", out_);
  Print(form.Caption());
  std::fputs(" ==\n", out_);
  for (TControl* control : Usable<TControl>(form)) {
    if (!PrintsCaption(*control)) continue;
    Print(control->Caption());
    std::fputc('\n', out_);
  }
  std::fflush(out_);
}

void TerminalBackend::RunMessageLoop(TApplication& application) {
  Drive(*application.MainForm(), true);
}

void TerminalBackend::Drive(TForm& form, bool messageLoop) {
  while (StillWaiting(form, messageLoop)) {
    // The || short-circuits: once the edit prompts reach end of input, no button choice is asked
    // before the form is closed.
    if (!PromptEdits(form) || !ChooseButton(form)) form.Close();
  }
}

// False at end of input.
bool TerminalBackend::PromptEdits(TForm& form) {
  for (TEdit* edit : Usable<TEdit>(form)) {
    // A secret text is never shown, not even the one the box already holds.
    Print(PromptFor(form, *edit) + (edit->PasswordChar ? " " : " [" + edit->Text() + "]: "));
    std::fflush(out_);
    std::string line;
    if (!ReadLine(line)) return false;
    // Drops the carriage return of CRLF input. An empty line leaves the edit's text unchanged.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) edit->SetText(platform::Utf8ToAnsi(line));
  }
  return true;
}

// Asks until a button is chosen and clicks it; false at end of input.
bool TerminalBackend::ChooseButton(TForm& form) {
  std::vector<TButton*> buttons = Usable<TButton>(form);
  for (;;) {
    // Two buttons "&OK" and "Cancel" print as "  1) OK" and "  2) Cancel". The answer "2", or
    // "Cancel" as SameText compares it, then clicks Cancel.
    for (size_t i = 0; i < buttons.size(); ++i) {
      std::fprintf(out_, "  %zu) ", i + 1);
      Print(StripMnemonic(buttons[i]->Caption()));
      std::fputc('\n', out_);
    }
    std::fputs("Choice: ", out_);
    std::fflush(out_);
    std::string line;
    if (!ReadLine(line)) {
      std::fputc('\n', out_);
      return false;
    }
    std::string answer = Trim(line);
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (answer == std::to_string(i + 1) ||
          SameText(answer, StripMnemonic(buttons[i]->Caption()))) {
        Application().RunHandler([&] { buttons[i]->Click(); });
        return true;
      }
    }
    // With no reachable buttons nothing can match, so the question repeats until input ends.
    std::fputs("Please choose one of the numbers.\n", out_);
  }
}

bool TerminalBackend::ReadLine(std::string& line) {
  line.clear();
  int c;
  bool any = false;
  // A last line without a newline still counts. Only end of input before any character gives
  // false.
  while ((c = std::fgetc(in_)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line += static_cast<char>(c);
  }
  return any;
}

void TerminalBackend::Print(const std::string& ansiText) {
  std::string text = platform::AnsiToUtf8(ansiText);
  // Each carriage return starts a new line, so "a\r\nb" prints as "a", an empty line, then "b".
  for (char& c : text)
    if (c == '\r') c = '\n';
  std::fputs(text.c_str(), out_);
}

int TerminalBackend::ShowMessageBox(const MessageBoxRequest& request) {
  std::fprintf(out_, "[%s] ", KindName(request.kind));
  Print(request.text);
  std::fputc('\n', out_);
  // A box without Yes or No reads no input. One with OK gives mrOk; the others give their dismiss
  // result.
  if (!(request.buttons & (mbYes | mbNo))) {
    std::fflush(out_);
    return request.buttons & mbOK ? mrOk : DismissResult(request.buttons);
  }
  std::fputs("Yes or No? [y/N] ", out_);
  std::fflush(out_);
  std::string answer;
  bool got = ReadLine(answer);
  if (!got) std::fputc('\n', out_);
  return got && IsYes(answer) ? mrYes : mrNo;
}

}  // namespace ui
