// Binds the SQL engine's two modules at run time: "WSSQL32.DLL", the SQL interface, and
// "WDBNM32.DLL", the database-name service. Nothing links them statically. The session
// loads them on first need; statements, cursors and the SQL database call the entry points
// through the wrappers in namespace sqlapi, which refuse a call through an entry point that
// is not bound instead of jumping through a null pointer.
//
// The wrappers live in a namespace of their own: the engine exports the same names with C
// linkage, and a global function of that name in the program would take the place of the
// engine's own inside the engine.
#pragma once

#include <cstdint>

#include "platform/Module.h"

constexpr const char* kSqlEngineDll = "WSSQL32.DLL";
constexpr const char* kDbNamesDll = "WDBNM32.DLL";

constexpr int kSqlEntryCount = 63;
constexpr int kDbNamesEntryCount = 5;

// The names, in the order they are bound.
extern const char* const SqlEntryNames[kSqlEntryCount];
extern const char* const DbNamesEntryNames[kDbNamesEntryCount];

// Statuses of the binding itself.
constexpr int16_t kSqlEngineNotLoaded = 200;  // the module cannot be loaded, or the entry is unbound
constexpr uint16_t kSqlEngineMajorVersion = 4;

// Process-wide state. A handle <= 32 means "not loaded"; an entry is non-null only while its
// module is loaded. A module that lacks one of its entries stays loaded with the entries
// bound before that one; the missing entry and those after it stay null.
extern platform::ModuleHandle SqlEngineModule;
extern platform::ModuleHandle DbNamesModule;
extern void* SqlEntries[kSqlEntryCount];
extern void* DbNamesEntries[kDbNamesEntryCount];
extern bool DbNamesUnavailable;
extern bool SqlVersionChecked;
extern bool SqlEngineAvailable;

// 0 when the SQL interface is (or already was) loaded, else 200: the module is missing. The
// first entry the module lacks is reported to the user, once per load; a complete SQL
// interface also tries the database-name service once.
int16_t LoadSqlEngine();
// Releases both modules; returns 0.
int16_t UnloadSqlEngine();
// Whether an engine of major version 4 is present; asked once per process.
bool CheckSqlEngineVersion();
bool IsSqlEngineLoaded();
bool IsDbNamesLoaded();

// Calls through the bound entries, with the argument shapes the engine publishes. Each one
// returns kSqlEngineNotLoaded, and calls nothing, when its entry is not bound.
namespace sqlapi {

int16_t XQLCursor(uint16_t* cursorId);
int16_t XQLCompile(uint16_t cursorId, uint16_t* length, const char* text);
int16_t XQLFree(uint16_t cursorId);
int16_t XQLExec(uint16_t cursorId);
int16_t XQLFetch(uint16_t cursorId, uint16_t option, uint16_t* bufferLength, void* buffer,
                 int32_t* rowCount);
int16_t XQLDescribe(uint16_t cursorId, uint16_t column, uint16_t* type, uint16_t* length,
                    uint16_t* decimals, uint16_t* displayWidth, uint16_t* nameLength,
                    char* name);
int16_t XQLSubst(uint16_t cursorId, uint16_t count, uint16_t nameLength, const char* name,
                 uint16_t valueLength, const char* value);
int16_t XQLVersion(void* versionRecord);
int16_t XQLLogin(const char* user, const char* password, const char* database,
                 const char* dictionaryPath, const char* server, int16_t flags);
int16_t XQLLogout();
int16_t xFetch(uint16_t cursorId, uint16_t* bufferLength, uint16_t option, int32_t* rowCount,
               int32_t* value, void* buffer);
int16_t xInsert(uint16_t cursorId, uint16_t* fieldCount, const char* fieldList,
                int32_t* rowCount, void* buffer);
int16_t xUpdate(uint16_t cursorId, uint16_t* fieldCount, const char* fieldList,
                int32_t* rowCount, void* buffer);
int16_t xRemove(uint16_t cursorId, uint16_t* fieldCount, const char* fieldList,
                int32_t* rowCount);
int16_t xReset(uint16_t* value);

int16_t SQLGetCountDatabaseNames(uint16_t* count);
int16_t SQLGetCountRemoteDatabaseNames(uint16_t* count);
int16_t SQLGetDatabaseNames(uint16_t* bufferLength, char* buffer);
int16_t SQLGetRemoteDatabaseNames(uint16_t* bufferLength, char* buffer);

}  // namespace sqlapi
