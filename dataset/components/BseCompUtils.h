// What the dataset components share besides their errors: the record of a callback a
// session asks for, text moves between the application's ANSI code page, the engine's native
// character set and the OEM code page, two property shortcuts, and the parameter text of a
// session alias.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "classlib/Classes.h"
#include "classlib/Objects.h"

class TBapiListItem;
class TBaseTable;
class TVirtEng;

// Callback kinds the components ask the engine for.
inline constexpr int32_t kCallbackServerCall = 21;     // an SQL call in progress (hourglass)
inline constexpr int32_t kCallbackCachedUpdates = 25;  // a cached update to apply
inline constexpr int32_t kCallbackConstraints = 26;    // a field or table constraint asked
inline constexpr int32_t kCallbackLogin = 28;          // a database login

// One callback a session asked for. It registers nothing with the engine: the engine here
// never calls back, so the record only keeps what was asked.
class TqlDBICallback : public TObject {
 public:
  using THandler = std::function<int32_t(void* buffer)>;

  // buffer, bufferSize and chain are what a registration would hand the engine; they are
  // not kept.
  TqlDBICallback(TObject* owner, TBaseTable* handle, int32_t callbackType, void* buffer,
                 uint32_t bufferSize, THandler handler, bool chain);

  TObject* Owner;
  TBaseTable* Handle;  // nullptr for a session's callbacks
  int32_t CallbackType;
  THandler Handler;
};

// The locale handle every caller in this library passes.
inline constexpr int32_t kNoLocale = 0;

// length characters of source converted through the facade into destination; nothing when
// length is 0.
void AnsiToNativeBuf(TVirtEng& engine, int32_t locale, const char* source, uint16_t length,
                     char* destination);
void NativeToAnsiBuf(TVirtEng& engine, int32_t locale, const char* source, uint16_t length,
                     char* destination);
// At most maxLength characters of text converted into buffer (which holds maxLength + 1
// bytes) and terminated; returns buffer. The system's code pages have no double-byte
// characters, so the terminator never splits one.
char* AnsiToNativeZ(TVirtEng& engine, int32_t locale, const std::string& text, uint16_t maxLength,
                    char* buffer);
// The null-terminated native text as ANSI.
std::string NativeToAnsiStr(TVirtEng& engine, int32_t locale, const char* text);
// The text in the OEM code page, the same length.
std::string AnsiToOemStr(const std::string& text);

// A 4-byte property of the object; 0 when the facade reports any failure.
int32_t GetIntProp(TVirtEng& engine, TBapiListItem* object, uint32_t id);
// Writes true as 1 and false as 0; whether the facade accepted it.
bool SetBoolProp(TVirtEng& engine, TBapiListItem* object, uint32_t id, bool value);

// The parameter text of a session alias: for each "name=value" line with a value, in order,
// name:"value"; (the value cut to 255 characters), in the OEM code page and without the
// last ';'. A value holding '"', or a name holding '"', ':' or ';', cannot be read back
// from such a text and is refused with EDatabaseError naming the parameter.
std::string BuildDriverParamString(const TStringList& params);
