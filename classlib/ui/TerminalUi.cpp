#include "classlib/ui/TerminalUi.h"

#include <string>

#include "platform/CodePages.h"

namespace ui {
namespace {

const char* KindLabel(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    default: return "Message";
  }
}

bool IsYes(const std::string& answer) {
  std::string a;
  for (char c : answer)
    if (c != ' ' && c != '\t' && c != '\r') a += static_cast<char>(c | 0x20);
  return a == "y" || a == "yes";
}

}  // namespace

bool TerminalBackend::ReadLine(std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(in_)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line += static_cast<char>(c);
  }
  return any;
}

void TerminalBackend::Print(const std::string& ansiText) {
  std::string text = platform::AnsiToUtf8(ansiText);
  for (char& c : text)
    if (c == '\r') c = '\n';
  std::fputs(text.c_str(), out_);
}

int TerminalBackend::ShowMessageBox(const MessageBoxRequest& request) {
  std::fprintf(out_, "[%s] ", KindLabel(request.kind));
  Print(request.text);
  std::fputc('\n', out_);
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
