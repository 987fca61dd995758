// Components: names, ownership, and who hears of a component joining or leaving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/Component.h"

namespace {

// Records what it hears, as "insert:<name>" or "remove:<name>".
class Listener : public TComponent {
 public:
  Listener(TComponent* owner, std::vector<std::string>& log) : TComponent(owner), log_(log) {}
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    log_.push_back(Name() + (operation == opInsert ? " insert:" : " remove:") + component->Name());
  }

 private:
  std::vector<std::string>& log_;
};

TEST(Component, OwnerAndSiblingsHearOfAComponentJoiningAndLeaving) {
  std::vector<std::string> log;
  auto* form = NewObject<Listener>(nullptr, log);
  form->SetName("Form");
  auto* a = NewObject<Listener>(form, log);
  a->SetName("A");
  log.clear();
  auto* b = NewObject<Listener>(form, log);  // named after it joined: heard with no name
  b->SetName("B");
  // The newcomer hears of itself too, as every component of the owner does.
  EXPECT_EQ(log, (std::vector<std::string>{" insert:", "A insert:", "Form insert:"}));
  log.clear();
  FreeObject(a);
  // The owner passes the news on to every owned component, the leaving one included.
  EXPECT_EQ(log, (std::vector<std::string>{"B remove:A", "A remove:A", "Form remove:A"}));
  EXPECT_EQ(form->ComponentCount(), 1);
  FreeObject(form);
}

TEST(Component, FreeNotificationReachesAComponentOfAnotherOwner) {
  std::vector<std::string> log;
  auto* watcher = NewObject<Listener>(nullptr, log);
  watcher->SetName("Watcher");
  auto* watched = NewObject<TComponent>(nullptr);
  watched->SetName("Watched");
  watched->FreeNotification(watcher);
  FreeObject(watched);
  EXPECT_EQ(log, (std::vector<std::string>{"Watcher remove:Watched"}));
  // Either side going first leaves the other nothing to call.
  auto* second = NewObject<TComponent>(nullptr);
  second->FreeNotification(watcher);
  FreeObject(watcher);
  FreeObject(second);
  auto* third = NewObject<TComponent>(nullptr);
  std::vector<std::string> unused;
  auto* gone = NewObject<Listener>(nullptr, unused);
  third->FreeNotification(gone);
  third->RemoveFreeNotification(gone);
  FreeObject(third);
  EXPECT_TRUE(unused.empty());
  FreeObject(gone);
}

TEST(Component, AnOwnerFreesWhatItOwnsAndPlainDeleteStillTellsTheOthers) {
  std::vector<std::string> log;
  auto* form = NewObject<TComponent>(nullptr);
  auto* listener = NewObject<Listener>(form, log);
  listener->SetName("L");
  log.clear();
  auto* plain = new TComponent(form);
  plain->SetName("Plain");
  delete plain;
  EXPECT_EQ(log, (std::vector<std::string>{"L remove:Plain"}));
  EXPECT_EQ(form->ComponentCount(), 1);
  FreeObject(form);  // frees the listener with it (the sanitizer sees a leak otherwise)
}

TEST(Component, NamesAreUniqueAmongTheComponentsOfAnOwner) {
  auto* form = NewObject<TComponent>(nullptr);
  auto* a = NewObject<TComponent>(form);
  auto* b = NewObject<TComponent>(form);
  a->SetName("Table1");
  EXPECT_EQ(form->FindComponent("TABLE1"), a);
  try {
    b->SetName("table1");
    FAIL() << "a second Table1 was accepted";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "A component named table1 already exists");
  }
  a->SetName("Table1");  // its own name again is no clash
  b->SetName("Table2");
  auto* other = NewObject<TComponent>(nullptr);
  other->SetName("Table1");  // another owner, another namespace
  EXPECT_EQ(form->FindComponent("Table2"), b);
  FreeObject(other);
  FreeObject(form);
}

TEST(Component, LoadingStateEndsWithLoaded) {
  TComponent c(nullptr);
  c.BeginLoading();
  EXPECT_TRUE(c.ComponentState() & csLoading);
  EXPECT_TRUE(c.ComponentState() & csReading);
  c.Loaded();
  EXPECT_EQ(c.ComponentState(), 0u);
}

}  // namespace
