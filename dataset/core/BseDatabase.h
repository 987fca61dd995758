// TBaseDatabase: the abstract engine database, one open database of a session. It keeps the
// database descriptor (name, directory, type), the login parameters and the cursors opened
// through it; it finds an open cursor by table name or path, answers whether a table exists,
// builds index lists and in-memory tables, and sends index creation and removal to a cursor.
// The drivers supply opening of tables, the table and field lists and transactions by
// overriding the numbered virtual operations ("slots"), which keep their order and numbers.
//
// Databases are made with NewObject (AfterConstruction runs the set-up that calls overridden
// operations) and freed with FreeObject; freeing one frees every cursor still open through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dataset/core/BseList.h"
#include "dataset/core/BseTable.h"
#include "dataset/core/DatabaseDesc.h"
#include "dataset/core/FieldDesc.h"
#include "dataset/core/IndexDesc.h"

class TBaseSession;
class TMemTable;
class TSqlStmt;

inline constexpr int kDatabasePasswordSize = 33;
inline constexpr int kDatabaseUserNameSize = 32;

// The arguments of opening a database, from the facade through the session to the database's
// constructor. The optional parameters are field descriptors whose values lie in Values at
// each descriptor's offset.
struct TDatabaseOpenArgs {
  const char* DbType = nullptr;
  int32_t OpenMode = 0;
  int32_t ShareMode = 0;
  const char* Password = nullptr;
  uint16_t ParamCount = 0;
  const TFieldDesc* ParamDescs = nullptr;
  const void* ParamValues = nullptr;
};

// The open arguments of a table (slot 15) after the table name and the cursor variable.
// The index number of a table opened without a default index: the cursor keeps its own order.
inline constexpr uint16_t kNoDefaultIndex = 0xFFFF;

struct TTableOpenArgs {
  const char* TableType = nullptr;
  const char* IndexName = nullptr;
  const char* TagName = nullptr;
  uint16_t IndexNumber = 0;
  int32_t OpenMode = 0;
  int32_t ShareMode = 0;
  int32_t TranslateMode = 0;
  bool Unidirectional = false;
  const void* OptParams = nullptr;
};

// The largest value buffer of optional parameters (an alias's parameters are parsed into one
// of this size, the terminator included).
inline constexpr size_t kParamValuesMax = 1025;

// An optional parameter's name, and its value: the null-terminated text at the descriptor's
// offset in values, read no further than the descriptor's length (or the end of the value
// buffer when it gives none).
std::string ParamNameOf(const TFieldDesc& descriptor);
std::string ParamValueOf(const TFieldDesc& descriptor, const void* values);
// Writes a value back into its field, cut to the field, with the terminator only where the
// field has room for it.
void SetParamValue(const TFieldDesc& descriptor, void* values, const std::string& value);

class TBaseDatabase : public TBapiListItem {
 public:
  // Property ids known here (their low 16 bits).
  static constexpr uint16_t kPropFixedValue = 0;  // reads as the 16-bit value 27
  static constexpr uint16_t kPropTypeName = 2;

  // Slot 5. descriptor and password may be nullptr; the owner is the session, the collection
  // its database list.
  TBaseDatabase(TBaseSession* session, TQueltCollection* collection,
                const TDatabaseDesc* descriptor, const TDatabaseOpenArgs& args);
  ~TBaseDatabase() override;
  // The list-item base, the optional parameters (slot 9), then the modes (slot 6).
  void AfterConstruction() override;
  // Frees the cursors, then logs out (slot 50).
  void BeforeDestruction() override;

  // Slots 1-3.
  void GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) override;
  void CheckProp(uint32_t id, intptr_t value) override;

  virtual std::string TypeName();                                        // 4
  virtual void SetModes(int32_t openMode, int32_t shareMode);            // 6
  virtual bool Query7();                                                 // 7
  virtual void SetParam(const char* name, const char* value);            // 8
  virtual void SetParams(uint16_t count, const TFieldDesc* descriptors,
                         const void* values);                            // 9
  virtual void FindCursor(const char* name, TBaseTable*& cursor);        // 10
  virtual void SetDirectory(const char* path);                           // 11
  // Writes at most size bytes, the terminator included.
  virtual void GetDirectory(char* buffer, uint16_t size);                // 12
  virtual void Nothing13();                                              // 13
  virtual void Reserved14();                                             // 14
  virtual void OpenTable(const char* tableName, const TTableOpenArgs& args,
                         TBaseTable*& cursor) = 0;                       // 15
  virtual void OpenTableList(bool extended, const char* pattern, bool systemTables,
                             TBaseTable*& cursor) = 0;                   // 16
  virtual void OpenFieldList(const char* tableName, const char* tableType, bool physicalTypes,
                             TBaseTable*& cursor) = 0;                   // 17
  virtual void OpenTableListDefault(bool extended, TBaseTable*& cursor);  // 18
  virtual void Reserved19();                                             // 19
  virtual void OpenIndexList(const char* tableName, const char* tableType,
                             TBaseTable*& cursor);                       // 20
  virtual void Reserved21();                                             // 21
  // The table's validity checks; not supported here.
  virtual void OpenTableDescription(const char* tableName, const char* tableType,
                                    TBaseTable*& cursor);                // 22
  virtual void Reserved23();                                             // 23
  virtual void Reserved24();                                             // 24
  virtual void Reserved25();                                             // 25
  // The stored procedures of the database; not supported here.
  virtual void OpenProcedureList(int32_t value1, int32_t value2, int32_t value3,
                                 TBaseTable*& cursor);                   // 26
  virtual void Reserved27();                                             // 27
  virtual void Reserved28();                                             // 28
  virtual void Reserved29();                                             // 29
  virtual void TableExists(const char* name, bool& found);               // 30
  virtual void CountCursors(const char* name, int32_t a, uint32_t& count);  // 31
  // The cursor open on the table named up to the first ';' of name.
  virtual void FindCursorByTable(const char* name, TBaseTable*& cursor);  // 32
  virtual void EmptyTable(TBaseTable* cursor, const char* name);         // 33
  virtual void Reserved34();                                             // 34
  virtual void Reserved35();                                             // 35
  virtual void Reserved36();                                             // 36
  virtual void Reserved37();                                             // 37
  // descriptors holds fieldCount descriptors and is completed in place (TMemTable).
  virtual void CreateMemTable(const char* name, uint16_t fieldCount, TMemTable*& table,
                              TFieldDesc* descriptors);                  // 38
  virtual void Reserved39();                                             // 39
  virtual void Reserved40();                                             // 40
  virtual void RenameTable(const char* oldName, const char* tableType,
                           const char* newName);                         // 41
  virtual void DropTable(const char* name, const char* tableType);       // 42
  virtual void AddIndex(TBaseTable* cursor, const char* name, bool flag,
                        const TIndexDesc& descriptor);                   // 43
  virtual void DeleteIndex(TBaseTable* cursor, const char* name, uint16_t indexNumber,
                           const char* indexName, const char* tagName);  // 44
  virtual void BeginTransaction(int32_t isolation, void*& transaction);  // 45
  virtual void EndTransaction(void* transaction, int32_t mode);          // 46
  // record holds 10 bytes: the transaction state, then the second state value.
  virtual void GetTransactionInfo(void* transaction, void* record);      // 47
  virtual void Reserved48();                                             // 48
  virtual void Login();                                                  // 49
  virtual void Logout();                                                 // 50
  virtual void Reserved51();                                             // 51
  virtual void Reserved52();                                             // 52
  // Statements. 53 runs a text through 55 (which asks 56 for a statement of kind 2),
  // executes it once without a result cursor and frees it; 54 makes an empty statement; 56
  // gives a statement the text (a new one when statement is nullptr); 58 makes the
  // statement that runs a stored procedure. None is supported here.
  virtual void RunText(const char* text);                                // 53
  virtual void NewStatement(TSqlStmt*& statement);                       // 54
  virtual void TextStatement(const char* text, TSqlStmt*& statement);    // 55
  virtual void StatementOfKind(int32_t kind, const char* text, TSqlStmt*& statement,
                               int16_t value);                           // 56
  virtual void Reserved57();                                             // 57
  virtual void ProcedureStatement(const char* name, TSqlStmt*& statement);  // 58
  virtual void Reserved59();                                             // 59
  virtual void Nothing60();                                              // 60

  TBaseSession* Session() const;
  TQueltCollection& Cursors() { return *cursors_; }
  const TDatabaseDesc& Descriptor() const { return descriptor_; }
  TDatabaseDesc& Descriptor() { return descriptor_; }
  // The directory: the descriptor's physical name.
  const char* Directory() const { return descriptor_.PhysicalName; }
  const char* Password() const { return password_; }
  const char* UserName() const { return userName_; }
  bool LoggedIn() const { return loggedIn_; }
  int32_t TransactionState() const { return transactionState_; }
  int32_t OpenModeValue() const { return modes_[0]; }
  int32_t ShareModeValue() const { return modes_[1]; }

 protected:
  void SetLoggedIn(bool value) { loggedIn_ = value; }
  void SetTransactionState(int32_t state) { transactionState_ = state; }
  // Copies a password in, cut to 32 characters.
  void SetPassword(const char* password);
  // A cursor opened on name through slot 15 with the fixed arguments the database's own
  // operations use; it is freed by the caller.
  TBaseTable* OpenTemporaryCursor(const char* name);

 private:
  // The index list of an open cursor.
  TBaseTable* IndexListOf(TBaseTable* cursor);

  int32_t transactionState_ = 0;
  int32_t secondState_ = 0;
  TObjectPtr<TQueltCollection> cursors_;
  bool loggedIn_ = false;
  int32_t modes_[2] = {};
  char password_[kDatabasePasswordSize] = {};
  TDatabaseDesc descriptor_ = {};
  char userName_[kDatabaseUserNameSize] = {};
  TDatabaseOpenArgs pendingArgs_;  // the constructor's arguments until AfterConstruction
};
