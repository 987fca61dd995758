/*
 * Holds the process's sessions in creation order under the thread list's lock and marks the first
 * one added as the default. Lookups compare names without regard to case, and teardown frees the
 * sessions newest first before the concrete list deletes the session lock.
 */
#include "dataset/components/BseSessionList.h"

#include "dataset/components/BseMainSession.h"

TqlSession* DetachDefaultSession = nullptr;
TqlSessionlist* DetachSessionList = nullptr;

void TqlSessionlist::AfterConstruction() { CreateLock(); }

void TqlSessionlist::BeforeDestruction() {
  FreeAllSessions();
  DeleteLock();
}

void TqlSessionlist::AppendSession(TqlSession* session) {
  TThreadListLock list(sessions_);
  if (list->Count() == 0) session->SetIsDefault(true);
  list->Add(session);
}

void TqlSessionlist::RemoveSession(TqlSession* session) { sessions_.Remove(session); }

void TqlSessionlist::FreeAllSessions() {
  TThreadListLock list(sessions_);
  while (list->Count() > 0) {
    // Taking the last item each time frees the newest session first, so the default session at
    // index 0 goes last.
    auto* session = static_cast<TqlSession*>(list->Items(list->Count() - 1));
    FreeObject(session);
    // A session that did not leave the list must not be freed again.
    list->Remove(session);
  }
}

TqlSession* TqlSessionlist::LookupSession(const std::string& name) {
  // An empty name goes straight to the concrete list's default session without taking the list's
  // lock.
  if (name.empty()) return GetDefaultSession();
  TThreadListLock list(sessions_);
  for (int i = 0; i < list->Count(); ++i) {
    auto* session = static_cast<TqlSession*>(list->Items(i));
    if (AnsiSameText(session->SessionName(), name)) return session;
  }
  return nullptr;
}

TqlSession* TqlSessionlist::RequireSession(const std::string& name) {
  TqlSession* session = LookupSession(name);
  if (!session) throw EDatabaseError(Format("Invalid session name %s", {name}));
  return session;
}

int TqlSessionlist::Count() {
  TThreadListLock list(sessions_);
  return list->Count();
}

// Flags the default session as detached before the list frees every session. Either step is
// skipped while its global is nullptr, and the result is always 0.
int32_t EngineDetachCallback(int32_t, intptr_t, void*) {
  if (DetachDefaultSession) DetachDefaultSession->SetEngineDetached(true);
  if (DetachSessionList) DetachSessionList->FreeAllSessions();
  return 0;
}
