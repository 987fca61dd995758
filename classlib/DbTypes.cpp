/*
 * Names field types for messages, and raises the dataset layer's errors with the component's name
 * in front when it has one.
 */
#include "classlib/DbTypes.h"

#include "classlib/Component.h"

std::string_view FieldTypeName(TFieldType type) {
  static constexpr std::string_view kNames[] = {
      "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency",
      "BCD", "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo",
      "Graphic", "FmtMemo", "ParadoxOle", "dBaseOle", "TypedBinary", "Cursor", "FixedChar",
      "WideString", "Largeint", "ADT", "Array", "Reference", "DataSet",
  };
  // Ties the table's length to the enumeration, so a new field type without a name fails to
  // compile.
  static_assert(std::size(kNames) == ftDataSet + 1);
  return kNames[type];
}

void DatabaseError(std::string_view message, const TComponent* component) {
  // For example, a component named Table1 gives "Table1: Record not found"; an unnamed one gives
  // the bare message.
  if (component && !component->Name().empty())
    throw EDatabaseError(Format("%s: %s", {component->Name(), message}));
  throw EDatabaseError(std::string(message));
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<FormatArg> args,
                      const TComponent* component) {
  DatabaseError(Format(format, args), component);
}
