#include "dataset/components/BtrMain.h"

#include <memory>

#include "classlib/Objects.h"
#include "dataset/core/BseEngine.h"
#include "dataset/sql/SqlSession.h"

namespace {

struct TBtrMainState {
  int startups = 0;
  TqbSessionList* sessionList = nullptr;
  TqbSession* defaultSession = nullptr;
  TVirtEng* engine = nullptr;
  std::unique_ptr<platform::CriticalSection> lock;
};

TBtrMainState& State() {
  static TBtrMainState state;
  return state;
}

}  // namespace

// ---- TqbSessionList ------------------------------------------------------------------------

TVirtEng* TqbSessionList::GetEngine() { return State().engine; }
TqlSession* TqbSessionList::GetDefaultSession() { return State().defaultSession; }

TqlSessionClass TqbSessionList::GetSessionClass() {
  return [](TComponent* owner) -> TqlSession* { return NewObject<TqbSession>(owner); };
}

void TqbSessionList::CreateLock() {
  if (!State().lock) State().lock = std::make_unique<platform::CriticalSection>();
}

void TqbSessionList::DeleteLock() { State().lock.reset(); }

// ---- TqbSession ----------------------------------------------------------------------------

TVirtEng* TqbSession::Engine() { return State().engine; }
void TqbSession::SetEngineObject(TVirtEng* engine) { State().engine = engine; }

void TqbSession::CriticalSectionStart() {
  // A session outliving the list (and so the lock) has nothing left to guard.
  if (State().lock) State().lock->Enter();
}

void TqbSession::CriticalSectionEnd() {
  if (State().lock) State().lock->Leave();
}

void TqbSession::SetSessionList() { SetSessionListObject(State().sessionList); }
TBapiListItemClass TqbSession::GetEngineClass() { return &CreateListItem<TBtrSqlSession>; }
TqlSession* TqbSession::DefaultSession() { return State().defaultSession; }

TqlDatabaseClass TqbSession::GetDatabaseClass() {
  return [](TComponent* owner) -> TqlDatabase* { return NewObject<TqbDatabase>(owner); };
}

TqlTableClass TqbSession::GetTableClass() { return nullptr; }

// ---- TqbDatabase ---------------------------------------------------------------------------

TVirtEng* TqbDatabase::Engine() { return State().engine; }
void TqbDatabase::SetSessionList() { SetSessionListObject(State().sessionList); }
TqlSession* TqbDatabase::DefaultSession() { return State().defaultSession; }

// ---- start-up and shut-down ------------------------------------------------------------------

void StartupBtrMain() {
  TBtrMainState& state = State();
  if (state.startups++ > 0) return;
  try {
    state.sessionList = NewObject<TqbSessionList>();
    state.defaultSession = NewObject<TqbSession>(nullptr);
    state.defaultSession->SetSessionName("Btrieve");
  } catch (...) {
    state.startups = 1;
    ShutdownBtrMain();
    throw;
  }
}

void ShutdownBtrMain() {
  TBtrMainState& state = State();
  if (state.startups == 0 || --state.startups > 0) return;
  // Frees every session, the default one last, which takes the facade with it.
  TqbSessionList* list = state.sessionList;
  if (list) FreeObject(list);
  state.sessionList = nullptr;
  state.defaultSession = nullptr;
}

TqbSessionList* QbSessionList() { return State().sessionList; }
TqbSession* QbDefaultSession() { return State().defaultSession; }
TVirtEng* QbEngine() { return State().engine; }
platform::CriticalSection* QbSessionLock() { return State().lock.get(); }
