// The library's concrete session list, session and database components, and its start-up:
// one session list, one facade, one session lock and the default session "Btrieve" for the
// whole process. The sessions they start are Btrieve sessions that also reach the SQL engine.
//
// The start-up makes the session list and the default session but starts no session, so it
// loads no engine; the shut-down frees the list, which stops and frees every session.
#pragma once

#include "dataset/components/BseBlobStream.h"
#include "dataset/components/BseDBTables.h"
#include "dataset/components/BseMainDatabase.h"
#include "dataset/components/BseMainSession.h"
#include "dataset/components/BseSessionList.h"
#include "platform/Threads.h"

class TqbSessionList : public TqlSessionlist {
 public:
  TVirtEng* GetEngine() override;              // 0
  TqlSession* GetDefaultSession() override;    // 1
  TqlSessionClass GetSessionClass() override;  // 2
  void CreateLock() override;                  // 3
  void DeleteLock() override;                  // 4
};

class TqbSession : public TqlSession {
 public:
  using TqlSession::TqlSession;

  TVirtEng* Engine() override;                         // 12
  void SetEngineObject(TVirtEng* engine) override;     // 13
  void CriticalSectionStart() override;                // 14
  void CriticalSectionEnd() override;                  // 15
  void SetSessionList() override;                      // 16
  TBapiListItemClass GetEngineClass() override;        // 17
  TqlSession* DefaultSession() override;               // 18
  TqlDatabaseClass GetDatabaseClass() override;        // 19
  TqlTableClass GetTableClass() override;              // 20
};

class TqbDatabase : public TqlDatabase {
 public:
  using TqlDatabase::TqlDatabase;

  bool LoginPromptDefault() override { return false; }  // 12
  TVirtEng* Engine() override;                          // 13
  void SetSessionList() override;                       // 14
  TqlSession* DefaultSession() override;                // 15
};

class TqbTable : public TqlTable {
 public:
  using TqlTable::TqlTable;

  TVirtEng* Engine() override;                          // 125
  void SetSessionList() override;                       // 126
  TqlSession* DefaultSession() override;                // 127
  TqlBatchMoveClass GetBatchMoveClass() override;       // 135
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
};

class TqbBatchMove : public TqlBatchMove {
 public:
  using TqlBatchMove::TqlBatchMove;

  TVirtEng* Engine() override;                          // 12
};

class TqbBlobStream : public TqlBlobStream {
 public:
  TVirtEng* Engine() override;                          // 4

 protected:
  friend class TqlBlobStream;
  using TqlBlobStream::TqlBlobStream;
};

// Counted: only the first start-up makes the session list and the default session, only the
// last shut-down frees them.
void StartupBtrMain();
void ShutdownBtrMain();

// The process-wide objects; nullptr outside start-up and shut-down (the facade also until
// the first session starts).
TqbSessionList* QbSessionList();
TqbSession* QbDefaultSession();
TVirtEng* QbEngine();
platform::CriticalSection* QbSessionLock();
