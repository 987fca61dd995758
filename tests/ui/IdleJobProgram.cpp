// A program whose main form does all its work from the first idle event after it is shown, as
// the global change program does: the work shows progress, asks through a modal dialog and
// then says it is done; the user (the Qt backend's script) answers the dialog and the box and
// closes the main form. Prints what the work was told, one line each, then how often it ran.
#include <iostream>

#include "classlib/Dialogs.h"
#include "classlib/ui/Forms.h"
#include "classlib/ui/QtUi.h"

namespace {

class AskForm : public TForm {
 public:
  AskForm() : TForm("Form2") {
    SetCaption("Suffix needed");
    BorderStyle = bsDialog;
    Edit = AddEdit("Edit1");
    Edit->SetBounds(150, 20, 80, 21);
    Edit->CharCase = ecUpperCase;
    ActiveControl = Edit;
    TButton* proceed = AddButton("SaveBitBtn");
    proceed->SetBounds(10, 60, 120, 25);
    proceed->SetCaption("&Proceed");
    proceed->ModalResult = mrOk;
    TButton* exit = AddButton("ExitBitBtn");
    exit->SetBounds(150, 60, 120, 25);
    exit->SetCaption("&Discontinue");
    exit->Cancel = true;
    exit->ModalResult = mrCancel;
  }
  TEdit* Edit;
};

class MainForm : public TForm {
 public:
  MainForm() : TForm("Form1") {
    SetCaption("Idle job");
    label_ = AddLabel("Label1");
    label_->SetBounds(8, 16, 300, 16);
    TButton* close = AddButton("BitBtn1");
    close->SetBounds(100, 60, 75, 25);
    close->SetCaption("&Close");
    close->OnClick = [this] { Close(); };
    OnShow = [this] {
      Application().OnIdle = [this](bool& done) { AppIdle(done); };
      runPending_ = true;
    };
  }
  AskForm* Ask = nullptr;
  int Jobs = 0;

 private:
  void AppIdle(bool& done) {
    done = true;
    if (!runPending_) return;
    runPending_ = false;
    ++Jobs;
    for (int step = 0; step < 20; ++step) {
      label_->SetCaption("Working " + std::to_string(step));
      Application().ProcessMessages();
    }
    Ask->Edit->SetText("");
    const int answer = Ask->ShowModal();
    std::cout << "dialog:" << answer << ":" << Ask->Edit->Text() << std::endl;
    label_->SetCaption("Finished");
    Application().ProcessMessages();
    std::cout << "box:" << MessageDlg("Job done.", mtInformation, mbOK) << std::endl;
  }

  TLabel* label_;
  bool runPending_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  ui::InstallBackendForEnvironment(argc, argv);
  TApplication& application = Application();
  application.Initialize();
  MainForm* main = application.CreateForm<MainForm>();
  main->Ask = application.CreateForm<AskForm>();
  application.Run();
  std::cout << "jobs:" << main->Jobs << std::endl;
  ui::ShutdownUi();
  return 0;
}
