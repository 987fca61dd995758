// The login dialog and an application timer in Qt windows on the offscreen platform, driven
// by the backend's script as a user would.
#include <QApplication>

#include "classlib/ui/Forms.h"
#include "classlib/ui/LoginDialogs.h"
#include "tests/ui/QtScriptTest.h"

namespace {

using QtDialogsTest = QtScriptTest;

TEST_F(QtDialogsTest, TypedPasswordGoesToThePasswordBoxWhenTheUserIsKnown) {
  Script("type tiger\nclick OK\n");
  std::string user = "scott", password;
  ASSERT_TRUE(LoginDialog("MVWIN", user, password));
  EXPECT_EQ(user, "scott");
  EXPECT_EQ(password, "tiger");
}

TEST_F(QtDialogsTest, ATimerRunsWhileAFormWaitsAndMayEndIt) {
  Script("wait " + (dir_ / "never").string() + "\n");
  TForm form("Waiting");
  form.AddButton("Nothing")->SetCaption("Nothing");
  int fired = 0;
  const uint32_t id = Application().SetTimer(10, [&] {
    if (++fired == 3) form.SetModalResult(mrOk);
  });
  EXPECT_EQ(form.ShowModal(), mrOk);
  Application().KillTimer(id);
  EXPECT_EQ(fired, 3);
}

TEST_F(QtDialogsTest, TheScreenCursorBecomesTheApplicationsOverrideCursor) {
  Script("");
  Screen().SetCursor(crHourGlass);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen().SetCursor(crDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
