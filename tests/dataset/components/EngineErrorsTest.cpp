// The errors built from the facade's error stack, the session list, the hourglass and the
// shared text routines.
#include <cstring>
#include <thread>

#include "ComponentsTestSupport.h"
#include "classlib/ui/Forms.h"
#include "dataset/components/BseCompUtils.h"
#include "dataset/components/BseEngineErrors.h"
#include "dataset/components/BseHourglass.h"
#include "platform/TickCount.h"

namespace components_test {
namespace {

// The struct is zeroed and each copy leaves its last byte alone, so every text field stays
// terminated. codeName is CODE_ plus the code in upper-case hex, for example 0x2702 gives
// CODE_2702, which the expected messages below are built from.
TErrorStackEntry Entry(uint16_t code, const char* context, int32_t native = 0,
                       const char* nativeMessage = "") {
  TErrorStackEntry e = {};
  e.nativeCode = native;
  std::strncpy(e.nativeMessage, nativeMessage, sizeof e.nativeMessage - 1);
  e.errorCode = code;
  std::snprintf(e.codeName, sizeof e.codeName, "CODE_%X", code);
  std::strncpy(e.context, context, sizeof e.context - 1);
  return e;
}

// Each test starts the default session so the facade exists, then empties the facade's error stack
// so nothing left from starting reaches a message.
class EngineErrorTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    DefaultSession().SetActive(true);
    ASSERT_NE(Engine(), nullptr);
    Engine()->ErrorStack().Clear();
  }
  // Entries given newest first (entry 1 first).
  void Stack(std::vector<TErrorStackEntry> entries) {
    Engine()->ErrorStack().Clear();
    // Pushing from the back of the list makes the first given entry the last one pushed, that is,
    // the newest.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) Engine()->ErrorStack().Push(*it);
  }
};

TEST_F(EngineErrorTest, CodeZeroRaisesNothing) {
  // A result of zero is success: nothing is raised even with an entry waiting on the stack.
  Stack({Entry(0x2702, "ignored")});
  EXPECT_NO_THROW(CheckEngineResult(Engine(), 0));
}

// The error's entry 0 always carries the result code itself with native code 0. Each further entry
// is one stack entry the walk reached, newest first. So the entry count is one plus the entries
// walked: two stacked entries give 3, and a walk stopped at the second of three gives 2.
TEST_F(EngineErrorTest, MessageAndEntriesFromTheStack) {
  struct Case {
    const char* what;
    std::vector<TErrorStackEntry> stack;
    uint16_t code;
    std::string message;
    int entries;
  } cases[] = {
      {"one entry: its text once, though both the code and the entry give it",
       {Entry(0x2702, "Bad value")}, 0x2702,
       "DBI Error Code = CODE_2702\r\nBad value", 2},
      {"native code: the native message leads the entry's text",
       {Entry(0x2C08, "ctx", 46, "Access denied")}, 0x2C08,
       "Access denied\r\nDBI Error Code = CODE_2C08\r\nctx", 2},
      {"top code 0x2EC4: only the entries' own texts",
       {Entry(0x2702, "first"), Entry(0x2728, "second")}, 0x2EC4,
       "DBI Error Code = CODE_2702\r\nfirst\r\nDBI Error Code = CODE_2728\r\nsecond", 3},
      {"two entries with the same text: one line, two entries",
       {Entry(0x2702, "same"), Entry(0x2702, "same")}, 0x2702,
       "DBI Error Code = CODE_2702\r\nsame", 3},
      {"an entry with 0x2A06 ends the walk",
       {Entry(0x2702, "kept"), Entry(0x2A06, "stop"), Entry(0x2728, "never")}, 0x2702,
       "DBI Error Code = CODE_2702\r\nkept", 2},
      {"no entries: the interface error with the code in hexadecimal", {}, 0x2A04,
       "Quelt Interface Error: ( 2A04 )", 1},
  };
  // SCOPED_TRACE labels any failure with the case text, and ADD_FAILURE lets the loop go on to the
  // next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stack(c.stack);
    try {
      CheckEngineResult(Engine(), c.code);
      ADD_FAILURE() << "nothing raised";
    } catch (const ETDBEngineError& e) {
      EXPECT_EQ(e.Message(), c.message);
      ASSERT_EQ(e.ErrorCount(), c.entries);
      EXPECT_EQ(e.Errors(0).Code, c.code);
      EXPECT_EQ(e.Errors(0).NativeCode, 0);
      // Error entry i corresponds to stack entry i - 1.
      for (int i = 1; i < e.ErrorCount(); ++i)
        EXPECT_EQ(e.Errors(i).Code, uint16_t{c.stack[static_cast<size_t>(i - 1)].errorCode});
    }
  }
}

// CloseCursor on a null cursor fails inside the facade, which pushes its own stack entry. The
// raised error keeps the facade's code and its code name in the message.
TEST_F(EngineErrorTest, AFacadeFailureArrivesWithItsCodeAndContext) {
  // A nil cursor through a checked operation: the facade's own capture fills the stack.
  TBaseTable* none = nullptr;
  try {
    CheckEngineResult(Engine(), Engine()->CloseCursor(none));
    FAIL() << "nothing raised";
  } catch (const ETDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), DBIERR_INVALIDHNDL);
    EXPECT_NE(e.Message().find("DBI Error Code = DBIERR_INVALIDHNDL"), std::string::npos)
        << e.Message();
  }
}

TEST_F(EngineErrorTest, WithoutAFacadeOnlyTheCodeIsKnown) {
  try {
    // With no facade there is no stack to read, so the error holds one entry and the interface
    // text with the code in hex.
    RaiseEngineResult(nullptr, 0x2706);
  } catch (const ETDBEngineError& e) {
    EXPECT_EQ(e.Message(), "Quelt Interface Error: ( 2706 )");
    EXPECT_EQ(e.ErrorCount(), 1);
  }
}

// ---- session list ----

TEST_F(ComponentsTest, FirstSessionAddedIsTheDefaultOnly) {
  // The fixture's default session was added first, so a later one is never the default.
  // lockCreated shows the process-wide lock exists by now.
  TqlSession* second = NewSession(nullptr, "Second");
  EXPECT_TRUE(DefaultSession().IsDefault());
  EXPECT_FALSE(second->IsDefault());
  EXPECT_TRUE(TheWorld().lockCreated);
}

TEST_F(ComponentsTest, LookupByNameIgnoresCaseAndEmptyGivesTheDefault) {
  // Lookup ignores case even for the accented letter, so é (0xE9) matches É (0xC9). An empty name
  // and btrieve both give the default session, and an unknown name gives null. RequireSession
  // turns that null into the invalid-name error.
  TqlSession* second = NewSession(nullptr, "Caf\xE9 Two");
  TqlSessionlist& list = *TheWorld().list;
  EXPECT_EQ(list.LookupSession(""), &DefaultSession());
  EXPECT_EQ(list.LookupSession("btrieve"), &DefaultSession());
  EXPECT_EQ(list.LookupSession("CAF\xC9 TWO"), second);
  EXPECT_EQ(list.LookupSession("nobody"), nullptr);
  EXPECT_EQ(DatabaseErrorOf([&] { list.RequireSession("nobody"); }), "Invalid session name nobody");
}

TEST_F(ComponentsTest, FreeingTheListFreesEverySessionNewestFirst) {
  std::vector<std::string> freed;
  // The recorder hears opRemove as each session is freed and keeps the session's name in order.
  struct Recorder : TComponent {
    explicit Recorder(std::vector<std::string>& out) : TComponent(nullptr), out_(out) {}
    void Notification(TComponent* c, TOperation op) override {
      if (op == opRemove) out_.push_back(static_cast<TqlSession*>(c)->SessionName());
    }
    std::vector<std::string>& out_;
  } recorder(freed);
  TqlSession* a = NewSession(nullptr, "A");
  TqlSession* b = NewSession(nullptr, "B");
  a->FreeNotification(&recorder);
  b->FreeNotification(&recorder);
  DefaultSession().FreeNotification(&recorder);
  TheWorld().list->FreeAllSessions();
  // Freed newest first, with the default session, created first, freed last. The fixture's pointer
  // is cleared by hand because the list has already freed that session.
  EXPECT_EQ(freed, (std::vector<std::string>{"B", "A", "Btrieve"}));
  EXPECT_EQ(TheWorld().list->Count(), 0);
  TheWorld().defaultSession = nullptr;
}

// The detach callback finds the default session and the session list through the two globals. It
// marks the default session detached before freeing every session, and the watcher reads that mark
// during the default's removal. The globals and the fixture's pointer are reset afterwards, since
// they point at freed objects.
TEST_F(ComponentsTest, EngineDetachMarksTheDefaultSessionAndFreesTheSessions) {
  NewSession(nullptr, "Other");
  DetachDefaultSession = &DefaultSession();
  DetachSessionList = TheWorld().list;
  bool detachedSeen = false;
  struct Watch : TComponent {
    explicit Watch(bool& seen) : TComponent(nullptr), seen_(seen) {}
    void Notification(TComponent* c, TOperation op) override {
      if (op == opRemove && c == TheWorld().defaultSession)
        seen_ = static_cast<TqlSession*>(c)->EngineDetached();
    }
    bool& seen_;
  } watch(detachedSeen);
  DefaultSession().FreeNotification(&watch);
  EXPECT_EQ(EngineDetachCallback(0, 0, nullptr), 0);
  EXPECT_TRUE(detachedSeen);
  EXPECT_EQ(TheWorld().list->Count(), 0);
  DetachDefaultSession = nullptr;
  DetachSessionList = nullptr;
  TheWorld().defaultSession = nullptr;
}

// ---- driver parameter text ----

TEST(DriverParamString, PairsInOrderWithoutTheLastSemicolon) {
  // Each pair becomes NAME:"value", joined by semicolons. An empty value and a line without '='
  // are left out, and a semicolon inside a quoted value stays as it is. An empty list gives empty
  // text.
  TStringList params;
  params.Add("USER NAME=scott");
  params.Add("EMPTY=");
  params.Add("PATH=C:\\data;x:y");
  params.Add("NOEQUALS");
  EXPECT_EQ(BuildDriverParamString(params), "USER NAME:\"scott\";PATH:\"C:\\data;x:y\"");
  EXPECT_EQ(BuildDriverParamString(TStringList()), "");
}

// A 300-character value is cut to its first 255, and each value is converted to OEM before
// quoting.
TEST(DriverParamString, ValuesAreCutTo255AndConvertedToOem) {
  TStringList params;
  params.Add("LONG=" + std::string(300, 'v'));
  params.Add("NAME=Jos\xE9");  // e acute: 0xE9 in ANSI, 0x82 in OEM
  EXPECT_EQ(BuildDriverParamString(params),
            "LONG:\"" + std::string(255, 'v') + "\";NAME:\"Jos\x82\"");
}

TEST(DriverParamString, AQuoteThatWouldReadBackWronglyIsRefusedNamingTheParameter) {
  // Each line would not read back as the same name and value: a quote in the value or the name, or
  // a colon in the name. The message starts with Invalid parameter followed by the text before
  // '=', here A:B for the second line.
  for (const char* line : {"PASSWORD=se\"cret", "A:B=x", "Q\"=x"}) {
    SCOPED_TRACE(line);
    TStringList params;
    params.Add(line);
    const std::string name = std::string(line).substr(0, std::string(line).find('='));
    const std::string message = DatabaseErrorOf([&] { BuildDriverParamString(params); });
    EXPECT_EQ(message.rfind("Invalid parameter " + name + ":", 0), 0u) << message;
  }
}

// ---- hourglass ----

class HourglassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tick source is the fixture's own counter, which the tests move by hand; 0xFFFFFFF0 plus
    // 50 wraps past zero, so the delay must be measured as an unsigned difference.
    platform::SetTickSource([this] { return now; });
  }
  void TearDown() override {
    // The hourglass state and the cursor are shared by every test, so any timer left is killed and
    // both are reset; the tick source is emptied.
    if (Hourglass().TimerId) Application().KillTimer(Hourglass().TimerId);
    Hourglass() = THourglassState{};
    Screen().SetCursor(crDefault);
    platform::SetTickSource({});
  }
  uint32_t now = 0xFFFFFFF0u;  // the delay is measured across the tick count's wrap
};

// StartHourglass shows the SQL wait cursor at once and starts a timer. At exactly 50 ticks the
// timer keeps the cursor. A second start keeps the timer but counts again from the current tick,
// so 40 more is still within the delay. The next 11 make 51 since the restart, which restores the
// default cursor and kills the timer.
TEST_F(HourglassTest, ShowsSqlWaitUntilATickFindsTheDelayPassed) {
  StartHourglass();
  const uint32_t timer = Hourglass().TimerId;
  ASSERT_NE(timer, 0u);
  EXPECT_TRUE(Application().TimerActive(timer));
  EXPECT_EQ(Screen().Cursor(), crSQLWait);

  now += 50;  // exactly the delay: not more than it
  Application().DispatchTimers();
  EXPECT_EQ(Screen().Cursor(), crSQLWait);
  StartHourglass();  // another call: same timer, the delay starts again
  EXPECT_EQ(Hourglass().TimerId, timer);
  now += 40;
  Application().DispatchTimers();
  EXPECT_EQ(Screen().Cursor(), crSQLWait);

  now += 11;
  Application().DispatchTimers();
  EXPECT_EQ(Screen().Cursor(), crDefault);
  EXPECT_EQ(Hourglass().TimerId, 0u);
  EXPECT_FALSE(Application().TimerActive(timer));
}

TEST_F(HourglassTest, AnEngineErrorEndsItOnlyOnceTheDelayPassed) {
  StartHourglass();
  // An error built at tick 0, within the delay, leaves the wait cursor.
  ETDBEngineError early(nullptr, 0x2702);
  EXPECT_EQ(Screen().Cursor(), crSQLWait);
  now += 51;
  std::thread([] { ETDBEngineError elsewhere(nullptr, 0x2702); }).join();
  EXPECT_EQ(Screen().Cursor(), crSQLWait);  // another thread's error leaves it alone
  // Built on this thread past the delay, at 51 ticks, the error restores the default cursor.
  ETDBEngineError late(nullptr, 0x2702);
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

// ---- text and property helpers ----

TEST_F(EngineErrorTest, NativeTextMovesThroughTheSessionsCodePage) {
  // AnsiToNativeZ copies at most 4 characters and terminates them. "Jos\xE9 and more" therefore
  // becomes Jos plus the OEM é in a buffer prefilled with x. The reverse call gives back the ANSI
  // é, and empty text stays empty both ways.
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  AnsiToNativeZ(*Engine(), kNoLocale, "Jos\xE9 and more", 4, buffer);
  EXPECT_STREQ(buffer, "Jos\x82");
  EXPECT_EQ(NativeToAnsiStr(*Engine(), kNoLocale, "Jos\x82"), "Jos\xE9");
  EXPECT_EQ(NativeToAnsiStr(*Engine(), kNoLocale, ""), "");
  EXPECT_EQ(AnsiToOemStr(""), "");
}

TEST_F(EngineErrorTest, PropertyShortcutsReportFailureAsZeroAndFalse) {
  // The shortcuts write and read the session's configuration mode property. Given a null handle,
  // the failure shows as 0 and false, with nothing raised.
  TBaseSession* session = DefaultSession().Handle();
  EXPECT_TRUE(SetBoolProp(*Engine(), session, TqlSession::kPropConfigMode, true));
  EXPECT_EQ(GetIntProp(*Engine(), session, TqlSession::kPropConfigMode), 1);
  EXPECT_TRUE(SetBoolProp(*Engine(), session, TqlSession::kPropConfigMode, false));
  EXPECT_EQ(GetIntProp(*Engine(), session, TqlSession::kPropConfigMode), 0);
  EXPECT_EQ(GetIntProp(*Engine(), nullptr, TqlSession::kPropConfigMode), 0);
  EXPECT_FALSE(SetBoolProp(*Engine(), nullptr, TqlSession::kPropConfigMode, true));
}

}  // namespace
}  // namespace components_test
