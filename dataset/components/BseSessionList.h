// TqlSessionlist: every session component of the process, in creation order (the first is
// the default session), and the numbers in use by automatic session names. It is abstract:
// the library's start-up makes the concrete list, which supplies the facade, the default
// session, the session class and the process-wide session lock.
//
// Made with NewObject (AfterConstruction creates the lock) and freed with FreeObject
// (BeforeDestruction frees every session, newest first, then deletes the lock).
#pragma once

#include <string>

#include "classlib/Classes.h"
#include "classlib/Component.h"
#include "classlib/Objects.h"

class TqlSession;
class TVirtEng;

using TqlSessionClass = TqlSession* (*)(TComponent* owner);

class TqlSessionlist : public TObject {
 public:
  TqlSessionlist() = default;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  virtual TVirtEng* GetEngine() = 0;                // 0
  virtual TqlSession* GetDefaultSession() = 0;      // 1
  virtual TqlSessionClass GetSessionClass() = 0;    // 2
  virtual void CreateLock() = 0;                    // 3: the process-wide session lock
  virtual void DeleteLock() = 0;                    // 4

  // Under the list's lock: the first session added becomes the default session.
  void AppendSession(TqlSession* session);
  void RemoveSession(TqlSession* session);
  // Frees every session, newest first (each leaves the list as it is freed).
  void FreeAllSessions();
  // Empty name: the default session. Else the first session of that name, compared without
  // regard to case; nullptr when none.
  TqlSession* LookupSession(const std::string& name);
  // As LookupSession; EDatabaseError "Invalid session name %s" when there is none.
  TqlSession* RequireSession(const std::string& name);
  int Count();

  TThreadList& Sessions() { return sessions_; }
  // Guarded by the process-wide session lock, not by the list's.
  TBits& SessionNumbers() { return sessionNumbers_; }

 private:
  TThreadList sessions_;
  TBits sessionNumbers_;
};

// Set just before the engine is asked for the detach callback, which runs once, from the
// engine, when the engine library is detached while the program is itself a library.
extern TqlSession* DetachDefaultSession;
extern TqlSessionlist* DetachSessionList;
int32_t EngineDetachCallback(int32_t, intptr_t, void*);
