// The Qt windows backend on the offscreen platform, driven by its script as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "classlib/ui/Forms.h"
#include "classlib/ui/QtUi.h"
#include "tests/ui/QtScriptTest.h"

namespace {

namespace fs = std::filesystem;

// Like the terminal tests' dialog, but with widget bounds. Its Proceed handler treats only an
// empty text as blank, not one made of spaces.
class Dialog : public TForm {
 public:
  Dialog() : TForm("Form2") {
    SetCaption("Suffix needed");
    BorderStyle = bsDialog;
    ClientWidth = 494;
    ClientHeight = 116;
    Edit = AddEdit("Edit1");
    Edit->SetBounds(150, 60, 80, 21);
    Edit->MaxLength = 7;
    Edit->CharCase = ecUpperCase;
    ActiveControl = Edit;
    Proceed = AddButton("SaveBitBtn");
    Proceed->SetBounds(10, 88, 200, 25);
    Proceed->SetCaption("&Proceed");
    Proceed->OnClick = [this] {
      if (Edit->Text().empty()) {
        MessageDlg("Please supply a new matter suffix or discontinue merging.", mtInformation,
                   mbOK);
        return;
      }
      SetModalResult(mrOk);
    };
    Exit = AddButton("ExitBitBtn");
    Exit->SetBounds(250, 88, 200, 25);
    Exit->SetCaption("&Discontinue");
    Exit->Cancel = true;
    Exit->ModalResult = mrCancel;
  }
  TEdit* Edit;
  TButton* Proceed;
  TButton* Exit;
};

class QtFormsTest : public QtScriptTest {
 protected:
  // Resets the application before the base class tears down.
  void TearDown() override {
    Application().Reset();
    QtScriptTest::TearDown();
  }
};

TEST_F(QtFormsTest, DialogTypedIntoAndClickedThroughItsWidgets) {
  // With the edit still empty, the first click brings up the box, answered OK. Then ten characters
  // are typed, and the button is clicked by its caption without the & mark.
  Script("click &Proceed\nanswer OK\ntype abcdefghij\nclick Proceed\n");
  Dialog dialog;
  std::string widgetText;
  int maxLength = 0;
  // Wraps the original handler, copied in the init-capture, to read the live QLineEdit before
  // running it. The wrapper also runs on the first click; its values are overwritten by the
  // second.
  dialog.Proceed->OnClick = [&, inner = dialog.Proceed->OnClick] {
    auto* edit = QApplication::activeModalWidget()->findChild<QLineEdit*>("Edit1");
    widgetText = edit->text().toStdString();
    maxLength = edit->maxLength();
    inner();
  };
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_EQ(dialog.Edit->Text(), "ABCDEFG");
  EXPECT_EQ(widgetText, "ABCDEFG");
  // MaxLength reaches the widget itself, not only the text kept by the form.
  EXPECT_EQ(maxLength, 7);
  // The box is logged before the script step that answers it, then the answer.
  EXPECT_NE(Log().find("box:Information:OK:Please supply a new matter suffix or discontinue "
                       "merging.\nscript:answer OK\nanswer:OK\n"),
            std::string::npos)
      << Log();
}

TEST_F(QtFormsTest, PanelHoldsItsControlsWhicheverWasMadeFirst) {
  Script("type ab\nclick &Proceed\n");
  Dialog dialog;
  // SetParent moves the buttons' widgets into the panel even though they were created before it.
  TPanel* panel = dialog.AddPanel("Panel1");  // made after the buttons it takes
  panel->SetBounds(0, 80, 494, 36);
  panel->SetCaption("Choose:");
  dialog.Proceed->SetParent(panel);
  // Bounds set after reparenting are relative to the panel, hence QRect(8, 5, 200, 25).
  dialog.Proceed->SetBounds(8, 5, 200, 25);
  dialog.Exit->SetParent(panel);
  QString proceedParent, exitParent, panelText;
  QRect proceedBounds;
  int frame = 0;
  bool exitShownBefore = false, exitShownAfter = true;
  dialog.Proceed->OnClick = [&, inner = dialog.Proceed->OnClick] {
    QWidget* window = QApplication::activeModalWidget();
    auto* proceed = window->findChild<QPushButton*>("SaveBitBtn");
    auto* exit = window->findChild<QPushButton*>("ExitBitBtn");
    // The panel's widget is the QLabel named after it, and it shows the caption.
    auto* shown = window->findChild<QLabel*>("Panel1");
    proceedParent = proceed->parentWidget()->objectName();
    exitParent = exit->parentWidget()->objectName();
    proceedBounds = proceed->geometry();
    panelText = shown->text();
    frame = shown->frameStyle();
    exitShownBefore = exit->isVisible();
    // Hiding the panel hides the widgets it holds; the button's own Visible flag stays set.
    panel->SetVisible(false);
    exitShownAfter = exit->isVisible();
    inner();
  };
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_EQ(proceedParent.toStdString(), "Panel1");
  EXPECT_EQ(exitParent.toStdString(), "Panel1");
  EXPECT_EQ(proceedBounds, QRect(8, 5, 200, 25)) << "placed within the panel";
  EXPECT_EQ(panelText.toStdString(), "Choose:");
  EXPECT_EQ(frame, QFrame::Panel | QFrame::Raised);
  EXPECT_TRUE(exitShownBefore);
  EXPECT_FALSE(exitShownAfter) << "hidden with its panel";
}

TEST_F(QtFormsTest, BoxesAnswerWithTheirButtonsOrAreDismissed) {
  // The script answers the first box No and the second Yes. The third, with no steps left, is
  // closed by its title bar, which gives mrNo for a Yes/No box and mrOk for an OK box.
  Script("answer No\nanswer Yes\n");
  EXPECT_EQ(MessageDlg("Retry?", mtConfirmation, mbYes | mbNo), mrNo);
  EXPECT_EQ(MessageDlg("Retry?", mtConfirmation, mbYes | mbNo), mrYes);
  // The script has run out: each box is closed by its title-bar button.
  EXPECT_EQ(MessageDlg("Retry?", mtConfirmation, mbYes | mbNo), mrNo);
  EXPECT_EQ(MessageDlg("Failed.", mtError, mbOK), mrOk);
  EXPECT_NE(Log().find("box:Error:OK:Failed."), std::string::npos) << Log();
}

TEST_F(QtFormsTest, MainWindowShowsCaptionsAndRunsItsIdleJobOnce) {
  // The box comes from the idle job; the user can only answer it, not click the form, until
  // the job is done.
  Script("answer OK\nclick &Close\n");
  // Created by name, without a TForm subclass.
  TForm* main = Application().CreateForm<TForm>("Form1");
  main->SetCaption("Marovell Client and Matter Global Change");
  main->Position = poScreenCenter;
  TLabel* label = main->AddLabel("Label1");
  label->SetBounds(10, 10, 300, 20);
  label->SetCaption("starting");
  TButton* close = main->AddButton("BitBtn1");
  close->SetBounds(10, 50, 75, 25);
  close->SetCaption("&Close");
  bool closed = false;
  // Setting closed lets the hook count any idle call that comes after the Close click.
  close->OnClick = [main, &closed] {
    closed = true;
    main->Close();
  };
  int jobs = 0, idleAfterClose = 0;
  std::string shownTitle, shownButton, shownLabel;
  QPoint shownCentre, screenCentre;
  int boxResult = mrNone;
  main->OnShow = [&] {
    Application().OnIdle = [&](bool&) {
      // The box's own loop may call the hook again while the job waits for its answer (on a
      // busy machine it does): the job still runs once, as the programs' own guards make it.
      if (closed) ++idleAfterClose;
      // jobs++ yields its old value, so only the first call, at 0, runs the job; later calls just
      // count.
      if (jobs++) return;
      label->SetCaption("Finished");
      // Lets the caption reach its QLabel before the widget is read.
      Application().ProcessMessages();
      QWidget* window = QApplication::activeWindow();
      ASSERT_NE(window, nullptr);
      shownTitle = window->windowTitle().toStdString();
      shownButton = window->findChild<QPushButton*>("BitBtn1")->text().toStdString();
      shownLabel = window->findChild<QLabel*>("Label1")->text().toStdString();
      shownCentre = window->geometry().center();
      screenCentre = window->screen()->availableGeometry().center();
      boxResult = MessageDlg("Job done.", mtInformation, mbOK);
    };
  };
  Application().Run();
  // At least one, because the box's loop may call the hook again.
  EXPECT_GE(jobs, 1);
  EXPECT_EQ(idleAfterClose, 0);  // no idle call once the click has ended the application
  EXPECT_EQ(shownTitle, "Marovell Client and Matter Global Change");
  EXPECT_EQ(shownButton, "&Close");
  EXPECT_EQ(shownLabel, "Finished");
  // Centred to within the window frame's few pixels, which are known only once it shows.
  EXPECT_LE(std::abs(shownCentre.x() - screenCentre.x()), 4);
  EXPECT_LE(std::abs(shownCentre.y() - screenCentre.y()), 4)
      << shownCentre.x() << "," << shownCentre.y() << " on a screen centred at "
      << screenCentre.x() << "," << screenCentre.y();
  EXPECT_EQ(boxResult, mrOk);
  EXPECT_NE(Log().find("box:Information:OK:Job done.\nscript:answer OK\nanswer:OK\n"
                       "script:click &Close\n"),
            std::string::npos)
      << Log();
  EXPECT_TRUE(Application().Terminated());
}

// Qt ends the process when the display it is pointed at cannot be reached; a leftover
// DISPLAY must send the program to the terminal instead.
TEST_F(QtFormsTest, DisplayCountsOnlyWhenItCanBeReached) {
  // These are saved before the cases and restored after them.
  const char* names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  // An empty file named wayland-9 in the test directory, which serves as XDG_RUNTIME_DIR. The
  // cases expect WAYLAND_DISPLAY=wayland-9 and its full path to be available, and wayland-8, which
  // has no file, not.
  std::ofstream(dir_ / "wayland-9");
  const std::string runtime = dir_.string();
  const std::string socket = (dir_ / "wayland-9").string();
  struct Case {
    const char* platform;
    const char* x11;
    const char* wayland;
    bool available;
  } cases[] = {
      {"offscreen", nullptr, nullptr, true},
      {nullptr, nullptr, nullptr, false},
      {nullptr, ":65431", nullptr, false},  // no server has that socket
      {nullptr, ":65431.0", nullptr, false},
      {nullptr, "nonsense", nullptr, false},
      {nullptr, "otherhost:0", nullptr, true},  // cannot be checked without connecting
      {nullptr, nullptr, "wayland-9", true},
      {nullptr, nullptr, "wayland-8", false},
      {nullptr, nullptr, socket.c_str(), true},
  };
  for (const Case& c : cases) {
    // Each case starts from a cleared environment with only XDG_RUNTIME_DIR set, so no earlier
    // case's variables carry over.
    for (const char* name : names) unsetenv(name);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (c.platform) setenv("QT_QPA_PLATFORM", c.platform, 1);
    if (c.x11) setenv("DISPLAY", c.x11, 1);
    if (c.wayland) setenv("WAYLAND_DISPLAY", c.wayland, 1);
    EXPECT_EQ(ui::DisplayAvailable(), c.available)
        << (c.platform ? c.platform : "") << " " << (c.x11 ? c.x11 : "") << " "
        << (c.wayland ? c.wayland : "");
  }
  // Puts each variable back as it was, unset if it had no value.
  for (size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

}  // namespace
