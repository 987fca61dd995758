/*
 * Backs every concrete class of the library with one process-wide state: the start-up count, the
 * session list, the default session, the engine facade and the session lock. The Engine,
 * DefaultSession and SetSessionList overrides only read that state. A session stores the facade
 * through SetEngineObject, and the list's CreateLock and DeleteLock make and reset the lock.
 * StartupBtrMain and ShutdownBtrMain are counted, so only the outermost pair builds and frees the
 * list and the default session.
 */
#include "dataset/components/BtrMain.h"

#include <memory>

#include "classlib/DbTypes.h"
#include "classlib/Objects.h"
#include "dataset/core/BseEngine.h"
#include "dataset/sql/SqlSession.h"

namespace {

// The engine stays nullptr until a session stores a facade through SetEngineObject.
struct TBtrMainState {
  int startups = 0;
  TqbSessionList* sessionList = nullptr;
  TqbSession* defaultSession = nullptr;
  TVirtEng* engine = nullptr;
  std::unique_ptr<platform::CriticalSection> lock;
};

// Every facade call of a component asks for the engine here, so the state is set up before
// any code runs (no first-use check on each call) and outlives every object made later.
constinit TBtrMainState gMainState;

TBtrMainState& MainState() { return gMainState; }

}  // namespace

// ---- TqbSessionList ------------------------------------------------------------------------

TVirtEng* TqbSessionList::GetEngine() { return MainState().engine; }
TqlSession* TqbSessionList::GetDefaultSession() { return MainState().defaultSession; }

TqlSessionClass TqbSessionList::GetSessionClass() {
  return [](TComponent* owner) -> TqlSession* { return NewObject<TqbSession>(owner); };
}

void TqbSessionList::CreateLock() {
  // The lock is made only when absent, so a repeated call keeps the lock already in use.
  if (!MainState().lock) MainState().lock = std::make_unique<platform::CriticalSection>();
}

void TqbSessionList::DeleteLock() { MainState().lock.reset(); }

// ---- TqbSession ----------------------------------------------------------------------------

TVirtEng* TqbSession::Engine() { return MainState().engine; }
void TqbSession::SetEngineObject(TVirtEng* engine) { MainState().engine = engine; }

void TqbSession::CriticalSectionStart() {
  // A session outliving the list (and so the lock) has nothing left to guard.
  if (MainState().lock) MainState().lock->Enter();
}

void TqbSession::CriticalSectionEnd() {
  if (MainState().lock) MainState().lock->Leave();
}

void TqbSession::SetSessionList() { SetSessionListObject(MainState().sessionList); }
TBapiListItemClass TqbSession::GetEngineClass() { return &CreateListItem<TBtrSqlSession>; }
TqlSession* TqbSession::DefaultSession() { return MainState().defaultSession; }

TqlDatabaseClass TqbSession::GetDatabaseClass() {
  return [](TComponent* owner) -> TqlDatabase* { return NewObject<TqbDatabase>(owner); };
}

TqlTableClass TqbSession::GetTableClass() {
  return [](TComponent* owner) -> TComponent* { return NewObject<TqbTable>(owner); };
}

// ---- TqbDatabase ---------------------------------------------------------------------------

TVirtEng* TqbDatabase::Engine() { return MainState().engine; }
void TqbDatabase::SetSessionList() { SetSessionListObject(MainState().sessionList); }
TqlSession* TqbDatabase::DefaultSession() { return MainState().defaultSession; }

// ---- TqbTable, TqbBatchMove ------------------------------------------------------------------

TVirtEng* TqbTable::Engine() { return MainState().engine; }
void TqbTable::SetSessionList() { SetSessionListObject(MainState().sessionList); }
TqlSession* TqbTable::DefaultSession() { return MainState().defaultSession; }

TqlBatchMoveClass TqbTable::GetBatchMoveClass() {
  return [](TComponent* owner) -> TqlBatchMove* { return NewObject<TqbBatchMove>(owner); };
}

std::unique_ptr<TStream> TqbTable::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  // A missing or non-blob field raises before any blob stream is made.
  if (!field) DatabaseError(dbmsg::FieldNameMissing, this);
  auto* blob = dynamic_cast<TBlobField*>(field);
  if (!blob) DatabaseErrorFmt("Field '%s' is not a blob field", {field->DisplayName()}, this);
  return TqlBlobStream::Create<TqbBlobStream>(blob, mode);
}

TVirtEng* TqbBlobStream::Engine() { return MainState().engine; }

TVirtEng* TqbBatchMove::Engine() { return MainState().engine; }

// ---- start-up and shut-down ------------------------------------------------------------------

void StartupBtrMain() {
  TBtrMainState& state = MainState();
  // The post-increment lets only the call that finds zero go on. For example, a second call sees
  // 1, leaves the count at 2 and returns.
  if (state.startups++ > 0) return;
  try {
    state.sessionList = NewObject<TqbSessionList>();
    state.defaultSession = NewObject<TqbSession>(nullptr);
    state.defaultSession->SetSessionName("Btrieve");
  } catch (...) {
    // Forcing the count to 1 lets ShutdownBtrMain bring it to 0 and free whatever was already made
    // before the exception is raised again.
    state.startups = 1;
    ShutdownBtrMain();
    throw;
  }
}

void ShutdownBtrMain() {
  TBtrMainState& state = MainState();
  // Without a start-up this does nothing. Otherwise only the call that brings the count to zero
  // goes on, so two start-ups need two shut-downs.
  if (state.startups == 0 || --state.startups > 0) return;
  // Frees every session, the default one last, which takes the facade with it.
  TqbSessionList* list = state.sessionList;
  if (list) FreeObject(list);
  // Both are cleared after the free, so QbSessionList and QbDefaultSession return nullptr once
  // shut down.
  state.sessionList = nullptr;
  state.defaultSession = nullptr;
}

TqbSessionList* QbSessionList() { return MainState().sessionList; }
TqbSession* QbDefaultSession() { return MainState().defaultSession; }
TVirtEng* QbEngine() { return MainState().engine; }
// The state keeps ownership of the lock, and this returns nullptr after the list's DeleteLock.
platform::CriticalSection* QbSessionLock() { return MainState().lock.get(); }
