// The library's start-up and its concrete components over the real engines: the session list
// and the default session "Btrieve" made without starting any engine, sessions and
// databases opened by name on a dictionary fixture through the one facade, the one session
// lock, and the shut-down that stops everything and lets go of the engine.
#include <gtest/gtest.h>

#include <thread>

#include "binding/BtrIntrf.h"
#include "dataset/components/BtrMain.h"
#include "dataset/core/BseEngine.h"
#include "dataset/sql/SqlSession.h"
#include "tests/dataset/btrieve/BtrTestSupport.h"
#include "tests/dataset/btrieve/SessionFixture.h"

namespace {

class BtrMainTest : public btr_test::SessionFixture {
 protected:
  void TearDown() override {
    while (QbSessionList()) ShutdownBtrMain();
    SessionFixture::TearDown();
  }

  // The number of Types rows read through a component database's engine handle.
  size_t TypesRows(TqlDatabase& database) {
    TVirtEng* engine = QbEngine();
    TBaseTable* cursor = nullptr;
    TTableOpenArgs args;
    EXPECT_EQ(engine->OpenTable(database.Handle(), "Types", args, cursor), 0);
    if (!cursor) return 0;
    std::vector<uint8_t> record(1024, 0);
    const size_t rows = btr_test::Walk(*cursor, record).size();
    engine->CloseCursor(cursor);
    return rows;
  }

};

TEST_F(BtrMainTest, StartupMakesTheDefaultSessionAndStartsNoEngine) {
  StartupBtrMain();
  TqbSessionList* list = QbSessionList();
  TqbSession* session = QbDefaultSession();
  ASSERT_NE(list, nullptr);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->SessionName(), "Btrieve");
  EXPECT_TRUE(session->IsDefault());
  EXPECT_FALSE(session->Active());
  EXPECT_EQ(session->Owner(), nullptr);
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(list->LookupSession(""), session);
  EXPECT_NE(QbSessionLock(), nullptr);
  EXPECT_EQ(QbEngine(), nullptr);
  EXPECT_FALSE(BtrieveLoaded()) << "start-up starts no engine";

  // Counted: only the first start-up and the last shut-down act.
  StartupBtrMain();
  EXPECT_EQ(QbSessionList(), list);
  EXPECT_EQ(QbDefaultSession(), session);
  ShutdownBtrMain();
  EXPECT_EQ(QbSessionList(), list);
  ShutdownBtrMain();
  EXPECT_EQ(QbSessionList(), nullptr);
  EXPECT_EQ(QbDefaultSession(), nullptr);
  EXPECT_EQ(QbSessionLock(), nullptr);
  ShutdownBtrMain();  // one too many does nothing
  EXPECT_EQ(QbSessionList(), nullptr);
}

TEST_F(BtrMainTest, SessionsOpenDatabasesByNameThroughOneFacadeAndShutdownLetsGo) {
  StartupBtrMain();
  TqbSession& defaultSession = *QbDefaultSession();
  TqlDatabase* database = defaultSession.OpenDatabase(Data());
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(defaultSession.Active()) << "the first database starts its session";
  EXPECT_TRUE(BtrieveLoaded());
  ASSERT_NE(QbEngine(), nullptr);
  EXPECT_NE(dynamic_cast<TqbDatabase*>(database), nullptr);
  EXPECT_NE(dynamic_cast<TBtrSqlSession*>(defaultSession.Handle()), nullptr);
  EXPECT_NE(dynamic_cast<TBtrSqlDatabase*>(database->Handle()), nullptr);
  EXPECT_EQ(TypesRows(*database), dict_test::TypesRows().size());

  // A second session shares the facade and has an engine session of its own.
  auto* second = static_cast<TqbSession*>(QbSessionList()->GetSessionClass()(nullptr));
  second->SetSessionName("Second");
  TqlDatabase* other = second->OpenDatabase(Data());
  EXPECT_NE(second->Handle(), defaultSession.Handle());
  EXPECT_EQ(QbSessionList()->LookupSession("second"), second);
  EXPECT_EQ(TypesRows(*other), dict_test::TypesRows().size());

  ShutdownBtrMain();
  EXPECT_EQ(QbEngine(), nullptr);
  EXPECT_FALSE(BtrieveLoaded()) << "the sessions' engine goes with them";
}

TEST_F(BtrMainTest, OneSessionLockForTheProcess) {
  StartupBtrMain();
  TqbSession& session = *QbDefaultSession();
  session.CriticalSectionStart();
  bool enteredElsewhere = true;
  std::thread([&] {
    enteredElsewhere = QbSessionLock()->TryEnter();
    if (enteredElsewhere) QbSessionLock()->Leave();
  }).join();
  EXPECT_FALSE(enteredElsewhere);
  session.CriticalSectionEnd();
  std::thread([&] {
    enteredElsewhere = QbSessionLock()->TryEnter();
    if (enteredElsewhere) QbSessionLock()->Leave();
  }).join();
  EXPECT_TRUE(enteredElsewhere);
}

}  // namespace
