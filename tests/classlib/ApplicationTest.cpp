// The application's timers, its exception handler, the screen cursor and the login and
// password dialogs, under the scripted and terminal backends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "classlib/ui/Forms.h"
#include "classlib/ui/LoginDialogs.h"
#include "classlib/ui/ScriptedUi.h"
#include "classlib/ui/TerminalUi.h"
#include "platform/TickCount.h"

namespace {

class TimerTest : public ::testing::Test {
 protected:
  // Every test reads the clock from `now`, so time moves only when the test advances it; TearDown
  // puts the default source back.
  void SetUp() override { platform::SetTickSource([this] { return now; }); }
  void TearDown() override { platform::SetTickSource({}); }
  uint32_t now = 1000;
};

TEST_F(TimerTest, TimersRunEveryIntervalUntilKilled) {
  int fired = 0;
  const uint32_t id = Application().SetTimer(50, [&] { ++fired; });
  EXPECT_NE(id, 0u);
  // The ticks until the next timer is due, or -1 when none is set.
  EXPECT_EQ(Application().NextTimerDue(), 50);
  now += 49;
  Application().ProcessMessages();
  EXPECT_EQ(fired, 0);
  now += 1;
  Application().ProcessMessages();
  EXPECT_EQ(fired, 1);
  // Firing restarts the interval from the time of firing, so 50 is due again.
  EXPECT_EQ(Application().NextTimerDue(), 50);  // the interval starts again
  now += 50;
  Application().DispatchTimers();
  EXPECT_EQ(fired, 2);
  Application().KillTimer(id);
  // Killing an id that is already gone does nothing.
  Application().KillTimer(id);  // again: nothing
  now += 500;
  Application().DispatchTimers();
  EXPECT_EQ(fired, 2);
  EXPECT_FALSE(Application().TimerActive(id));
  EXPECT_EQ(Application().NextTimerDue(), -1);
}

TEST_F(TimerTest, AProcedureMayKillItselfAndItsFailureIsShown) {
  ui::ScopedScriptedUi ui;
  uint32_t id = 0;
  // The lambda reads id by reference when it fires, by which time SetTimer has returned and set
  // it.
  id = Application().SetTimer(10, [&] {
    Application().KillTimer(id);
    throw Exception("timer failed");
  });
  now += 10;
  // The dispatch catches the procedure's exception and shows its message in one box.
  Application().DispatchTimers();
  EXPECT_FALSE(Application().TimerActive(id));
  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].text, "timer failed");
}

TEST(HandleException, ShowsWhatIsHandledExceptTheSilentAbort) {
  ui::ScopedScriptedUi ui;
  try {
    throw EDatabaseError("Database name missing");
  } catch (...) {
    // HandleException works on the exception in flight, so it is called inside the catch.
    Application().HandleException();
  }
  try {
    throw EAbort("silent");
  } catch (...) {
    Application().HandleException();
  }
  // Only the database error reaches a box; EAbort stays silent.
  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].text, "Database name missing");
  EXPECT_EQ(ui->boxes()[0].kind, mtError);
}

TEST(ScreenCursor, KeepsTheShapeSet) {
  Screen().SetCursor(crSQLWait);
  EXPECT_EQ(Screen().Cursor(), crSQLWait);
  Screen().SetCursor(crDefault);
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

TEST(LoginDialogs, ScriptedLoginTakesTheEnteredUserAndPassword) {
  ui::ScopedScriptedUi ui;
  ui->FillAndClick({{"UserName", "adams"}, {"Password", "pw"}}, "OK");
  std::string user = "scott", password;
  EXPECT_TRUE(LoginDialog("MVWIN", user, password));
  EXPECT_EQ(user, "adams");
  EXPECT_EQ(password, "pw");
  ASSERT_EQ(ui->forms().size(), 1u);
  EXPECT_EQ(ui->forms()[0].caption, "Database Login");
  // The form opens with the current user filled in and the password empty.
  EXPECT_EQ(ui->forms()[0].edits, (std::vector<std::string>{"scott", ""}));
  EXPECT_TRUE(ui->forms()[0].modal);

  ui->Click("Cancel");
  EXPECT_FALSE(LoginDialog("MVWIN", user, password));
  EXPECT_EQ(user, "adams");  // unchanged by a cancel
  // A step naming an edit the form lacks closes it, which counts as no login.
  ui->FillAndClick({{"NoSuchEdit", "x"}}, "OK");  // a step that does not fit closes the form
  EXPECT_FALSE(LoginDialog("MVWIN", user, password));
}

TEST(LoginDialogs, TerminalAsksEachBoxAndNeverShowsThePassword) {
  std::string input = "\nsecret\n1\n";  // keep the user, type the password, choose OK
  FILE* in = fmemopen(input.data(), input.size(), "r");
  char* output = nullptr;
  size_t outputSize = 0;
  FILE* out = open_memstream(&output, &outputSize);
  // Install returns the previous backend, which is restored before the streams close because the
  // terminal backend writes to them.
  auto previous = ui::Install(std::make_unique<ui::TerminalBackend>(in, out));
  std::string user = "scott", password = "old";
  const bool ok = LoginDialog("MVWIN", user, password);
  ui::Install(std::move(previous));
  std::fclose(in);
  std::fclose(out);
  const std::string shown(output, outputSize);
  // The open_memstream buffer stays valid after fclose and must be freed with free.
  std::free(output);
  EXPECT_TRUE(ok);
  EXPECT_EQ(user, "scott");
  EXPECT_EQ(password, "secret");
  EXPECT_NE(shown.find("User Name: [scott]: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Password: "), std::string::npos) << shown;
  // The typed password never appears in the output.
  EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
}

TEST(LoginDialogs, PasswordDialogConfirmsOrNot) {
  ui::ScopedScriptedUi ui;
  ui->FillAndClick({{"Password", "pw"}}, "OK");
  std::string password;
  EXPECT_TRUE(PasswordDialog(password));
  EXPECT_EQ(password, "pw");
  ui->Click("Cancel");
  EXPECT_FALSE(PasswordDialog(password));
}

}  // namespace
