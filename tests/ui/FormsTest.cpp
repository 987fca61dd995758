// Forms and the application loop over the scripted and terminal backends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "classlib/ui/ScriptedUi.h"
#include "classlib/ui/TerminalUi.h"

namespace {

// A dialog shaped like the global change program's suffix dialog: an upper-casing edit box
// of 7 characters, and a Proceed button whose handler keeps the dialog open (after a box)
// while the edit box is blank.
class SuffixDialog : public TForm {
 public:
  // Adds the prompt label, the edit, and two buttons.
  SuffixDialog() : TForm("Form2") {
    SetCaption("Suffix needed");
    Prompt = AddLabel("Label2");
    Prompt->SetCaption("New case suffix");
    Edit = AddEdit("Edit1");
    Edit->MaxLength = 7;
    Edit->CharCase = ecUpperCase;
    // The terminal backend uses this label's caption as the edit's prompt, as in "New case suffix
    // []: ".
    Prompt->FocusControl = Edit;
    Proceed = AddButton("SaveBitBtn");
    Proceed->SetCaption("&Proceed with global change");
    Proceed->OnClick = [this] {
      // Text that is empty or all spaces counts as blank. The handler then shows a box and returns
      // without setting a modal result, so ShowModal keeps the dialog running.
      if (Edit->Text().find_first_not_of(' ') == std::string::npos) {
        MessageDlg("Please supply a new matter suffix or discontinue merging.", mtInformation,
                   mbOK);
        return;
      }
      SetModalResult(mrOk);
    };
    Exit = AddButton("ExitBitBtn");
    Exit->SetCaption("&Discontinue");
    // Exit has no OnClick; Cancel plus ModalResult mrCancel are enough for a click to end the
    // dialog with mrCancel.
    Exit->Cancel = true;
    Exit->ModalResult = mrCancel;
  }
  TLabel* Prompt;
  TEdit* Edit;
  TButton* Proceed;
  TButton* Exit;
};

class MainForm : public TForm {
 public:
  MainForm() : TForm("Form1") {
    SetCaption("Main");
    Progress = AddLabel("Label1");
    Progress->SetCaption("waiting");
    Close = AddButton("BitBtn1");
    Close->SetCaption("&Close");
    // The qualification is needed because the member Close, the button, hides the inherited
    // TForm::Close.
    Close->OnClick = [this] { TForm::Close(); };
  }
  TLabel* Progress;
  TButton* Close;
};

class FormsTest : public ::testing::Test {
 protected:
  // Resets the shared application, so forms from CreateForm, the idle hook and the terminated
  // state do not carry into the next test.
  void TearDown() override { Application().Reset(); }
};

TEST_F(FormsTest, ModalDialogStaysOpenUntilItsHandlerLetsItGo) {
  ui::ScopedScriptedUi script;
  SuffixDialog dialog;
  // Two spaces count as blank, so the first click only brings up the box. The second click names
  // the button without its & mark and still reaches it. MaxLength and the upper-casing turn
  // "abcdefghij" into "ABCDEFG".
  script->TypeAndClick("  ", "&Proceed with global change");
  script->TypeAndClick("abcdefghij", "Proceed with global change");
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_EQ(dialog.Edit->Text(), "ABCDEFG");
  ASSERT_EQ(script->boxes().size(), 1u);
  EXPECT_EQ(script->boxes()[0].text, "Please supply a new matter suffix or discontinue merging.");
  EXPECT_FALSE(dialog.Visible());
}

TEST_F(FormsTest, ModalResultOfTheButtonAndOfClosingTheWindow) {
  ui::ScopedScriptedUi script;
  SuffixDialog dialog;
  // A step can also name a button by its component name rather than its caption.
  script->Click("ExitBitBtn");
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  // Steps exhausted: the window is closed, which is Cancel too, and the dialog can be shown
  // again afterwards.
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  script->TypeAndClick("x", "&Proceed with global change");
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  // All three ShowModal calls are recorded, the one closed for want of steps included.
  ASSERT_EQ(script->forms().size(), 3u);
  EXPECT_TRUE(script->forms()[0].modal);
}

TEST_F(FormsTest, IdleHookRunsAfterTheMainFormShowsAndTheLoopEndsWithTheMainForm) {
  ui::ScopedScriptedUi script;
  auto* main = Application().CreateForm<MainForm>();
  auto* dialog = Application().CreateForm<SuffixDialog>();
  int idleCalls = 0;
  bool shownAtFirstIdle = false;
  int dialogResult = -1;
  // The idle hook is installed only from OnShow, so it can run only once the main form has been
  // shown.
  main->OnShow = [&] {
    Application().OnIdle = [&](bool& done) {
      ++idleCalls;
      if (idleCalls == 1) {
        shownAtFirstIdle = main->Visible();
        main->Progress->SetCaption("working");
        dialogResult = dialog->ShowModal();
        done = false;  // asks for another idle call at once
      }
    };
  };
  // The first step goes to the dialog opened from the idle hook. The Close click is taken only
  // after that and ends the loop.
  script->TypeAndClick("ab", "&Proceed with global change");
  script->Click("&Close");
  Application().Run();
  EXPECT_TRUE(shownAtFirstIdle);
  EXPECT_EQ(dialogResult, mrOk);
  EXPECT_EQ(dialog->Edit->Text(), "AB");
  EXPECT_EQ(idleCalls, 2);  // the job, then the call it asked for; none once terminated
  EXPECT_TRUE(Application().Terminated());
  EXPECT_EQ(script->events(), (std::vector<std::string>{"form:Form1", "form:Form2"}));
}

TEST_F(FormsTest, TerminateBeforeRunShowsNothing) {
  ui::ScopedScriptedUi script;
  Application().CreateForm<MainForm>();
  // Terminating before Run makes Run show no form at all, the main one included.
  Application().Terminate();
  Application().Run();
  EXPECT_TRUE(script->forms().empty());
}

TEST_F(FormsTest, ModalFormEndsWhenTheApplicationTerminates) {
  ui::ScopedScriptedUi script;
  Application().CreateForm<MainForm>();
  SuffixDialog dialog;
  // Exit's modal result is cleared, so only the Terminate call ends the dialog, which still
  // returns mrCancel. Run is never called, so the dialog is the only form recorded.
  dialog.Exit->OnClick = [] { Application().Terminate(); };
  dialog.Exit->ModalResult = mrNone;
  script->Click("ExitBitBtn");
  script->Click("ExitBitBtn");  // must not be taken: the dialog has ended
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(script->forms().size(), 1u);
}

TEST_F(FormsTest, FailingClickHandlerIsShownAndTheFormCarriesOn) {
  ui::ScopedScriptedUi script;
  SuffixDialog dialog;
  // EConvertError reaches the user as an error box with its message; EAbort shows nothing. Neither
  // ends the dialog by itself.
  dialog.Proceed->OnClick = [] { throw EConvertError("'x' is not a valid integer value"); };
  dialog.Exit->OnClick = [] { throw EAbort("already shown"); };
  script->Click("&Proceed with global change");
  script->Click("ExitBitBtn");  // the silent failure still ends the dialog by its modal result
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  ASSERT_EQ(script->boxes().size(), 1u);
  EXPECT_EQ(script->boxes()[0].kind, mtError);
  EXPECT_EQ(script->boxes()[0].text, "'x' is not a valid integer value");
}

// A single & is dropped, && becomes a literal &, and a lone trailing & is kept.
TEST(StripMnemonic, RemovesMarksAndKeepsDoubledAmpersands) {
  EXPECT_EQ(StripMnemonic("&Run"), "Run");
  EXPECT_EQ(StripMnemonic("Save && &Exit"), "Save & Exit");
  EXPECT_EQ(StripMnemonic("trailing&"), "trailing&");
}

// ---- terminal ----

class TerminalFormsTest : public FormsTest {
 protected:
  // Runs body with the terminal backend reading input; returns what it printed.
  template <class Body>
  std::string WithTerminal(const std::string& input, Body body) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    // The input is written first, then rewound, so the backend reads it from the start.
    std::fputs(input.c_str(), in);
    std::rewind(in);
    // Install hands back the backend it replaced, so it can be restored after the body.
    auto previous = ui::Install(std::make_unique<ui::TerminalBackend>(in, out));
    body();
    Application().Reset();  // the forms' peers belong to this backend
    ui::Install(std::move(previous));
    std::string printed;
    // Rewinds so everything written can be read back.
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) printed += static_cast<char>(c);
    std::fclose(in);
    std::fclose(out);
    return printed;
  }
};

TEST_F(TerminalFormsTest, EditBecomesAPromptAndButtonsANumberedChoice) {
  int result = -1;
  std::string text;
  // "ab" answers the edit's prompt, and "1" picks the first listed button, Proceed.
  std::string printed = WithTerminal("ab\n1\n", [&] {
    SuffixDialog dialog;
    result = dialog.ShowModal();
    text = dialog.Edit->Text();
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(text, "AB");
  EXPECT_NE(printed.find("== Suffix needed =="), std::string::npos) << printed;
  EXPECT_NE(printed.find("New case suffix []: "), std::string::npos) << printed;
  EXPECT_NE(printed.find("  1) Proceed with global change\n  2) Discontinue\nChoice: "),
            std::string::npos)
      << printed;
}

TEST_F(TerminalFormsTest, BlankEditKeepsTheDialogOpenAndEndOfInputCancels) {
  int result = -1;
  // The empty line leaves the edit blank, so "1" only brings up the information box. The input
  // then ends, which cancels the dialog.
  std::string printed = WithTerminal("\n1\n", [&] {
    SuffixDialog dialog;
    result = dialog.ShowModal();
  });
  EXPECT_EQ(result, mrCancel);
  EXPECT_NE(printed.find("[Information] Please supply a new matter suffix"), std::string::npos)
      << printed;
}

TEST_F(TerminalFormsTest, ChoiceByCaptionAndRepeatedQuestionOnNonsense) {
  int result = -1;
  // "x" fills the edit, "7" matches no listed number so the question repeats, and "discontinue"
  // picks the button by its caption, whatever its case or & mark.
  std::string printed = WithTerminal("x\n7\ndiscontinue\n", [&] {
    SuffixDialog dialog;
    result = dialog.ShowModal();
  });
  EXPECT_EQ(result, mrCancel);
  EXPECT_NE(printed.find("Please choose one of the numbers."), std::string::npos) << printed;
}

TEST_F(TerminalFormsTest, APanelShowsItsCaptionAndWhatItHoldsOnlyWhileItCanBeUsed) {
  // First round: the empty line keeps "AB", and "1" picks Other, the only button offered, which
  // enables the panel. Second round: the empty line keeps it again, and "1" picks Proceed.
  std::string printed = WithTerminal("\n1\n\n1\n", [&] {
    SuffixDialog dialog;
    TPanel* panel = dialog.AddPanel("Panel1");
    dialog.Proceed->SetParent(panel);
    dialog.Exit->SetParent(panel);
    TLabel* note = dialog.AddLabel("Label3");
    note->SetCaption("a note in the panel");
    note->SetParent(panel);
    panel->SetCaption("Choose:");
    dialog.Edit->SetText("ab");
    // A disabled panel offers none of its buttons: a user cannot click them.
    panel->SetEnabled(false);
    TButton* other = dialog.AddButton("Other");
    other->SetCaption("&Other");
    other->OnClick = [panel] { panel->SetEnabled(true); };
    EXPECT_EQ(dialog.ShowModal(), mrOk);
  });
  // Nothing of the disabled panel shows; once enabled its caption is told and its buttons
  // are offered.
  EXPECT_NE(printed.find("== Suffix needed ==\nNew case suffix\nNew case suffix [AB]:   1) "
                         "Other\nChoice: Choose:\nNew case suffix [AB]:   1) Proceed with global "
                         "change\n  2) Discontinue\n  3) Other\n"),
            std::string::npos)
      << printed;
  // The panel's label is checked to appear nowhere in the output, before or after the panel is
  // enabled.
  EXPECT_EQ(printed.find("a note in the panel"), std::string::npos) << printed;
}

TEST_F(FormsTest, AControlSitsOnlyInAPanelOfItsFormAndNeverInsideItself) {
  SuffixDialog dialog, other;
  TPanel* outer = dialog.AddPanel("Panel1");
  TPanel* inner = dialog.AddPanel("Panel2");
  inner->SetParent(outer);
  // inner already sits in outer, so putting outer in inner would make a cycle. A form's control
  // may not go into another form's panel either. The three rejected calls leave the parents null.
  EXPECT_THROW(outer->SetParent(inner), Exception);
  EXPECT_THROW(outer->SetParent(outer), Exception);
  EXPECT_THROW(dialog.Proceed->SetParent(other.AddPanel("Panel1")), Exception);
  EXPECT_EQ(outer->Parent(), nullptr);
  EXPECT_EQ(dialog.Proceed->Parent(), nullptr);
  dialog.Proceed->SetParent(inner);
  // Reachable depends on the panels above the control as well; Visible reflects only the control's
  // own flag.
  EXPECT_TRUE(dialog.Proceed->Reachable());
  outer->SetVisible(false);
  EXPECT_FALSE(dialog.Proceed->Reachable()) << "hidden with the panel its panel sits in";
  EXPECT_TRUE(dialog.Proceed->Visible());
}

TEST_F(TerminalFormsTest, MainLoopPrintsLabelChangesAndEndsAtEndOfInput) {
  std::string printed = WithTerminal("", [&] {
    auto* main = Application().CreateForm<MainForm>();
    // The hook sets the caption once, then clears itself; Run ends when the empty input is
    // exhausted.
    Application().OnIdle = [main](bool&) {
      main->Progress->SetCaption("Changing client 1001");
      Application().OnIdle = nullptr;
    };
    Application().Run();
  });
  EXPECT_NE(printed.find("== Main ==\nwaiting\nChanging client 1001\n"), std::string::npos)
      << printed;
}

}  // namespace
