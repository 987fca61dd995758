/*
 * Thin helpers over the facade and the platform's code pages: buffer conversions that skip empty
 * input and ignore the facade's result count, bounded and string forms built on them, integer and
 * bool property shortcuts, and the alias parameter text.
 */
#include "dataset/components/BseCompUtils.h"

#include <algorithm>
#include <cstring>

#include "classlib/SysUtils.h"
#include "dataset/core/BseEngine.h"
#include "platform/CodePages.h"

TqlDBICallback::TqlDBICallback(TObject* owner, TBaseTable* handle, int32_t callbackType,
                               void* /*buffer*/, uint32_t /*bufferSize*/, THandler handler,
                               bool /*chain*/)
    : Owner(owner), Handle(handle), CallbackType(callbackType), Handler(std::move(handler)) {}

void AnsiToNativeBuf(TVirtEng& engine, int32_t /*locale*/, const char* source, uint16_t length,
                     char* destination) {
  // With length 0 the facade is not called at all.
  if (length == 0) return;
  uint32_t result = 0;
  engine.AnsiToNative(destination, result, length, source);
}

void NativeToAnsiBuf(TVirtEng& engine, int32_t /*locale*/, const char* source, uint16_t length,
                     char* destination) {
  if (length == 0) return;
  uint32_t result = 0;
  engine.NativeToAnsi(destination, result, length, source);
}

char* AnsiToNativeZ(TVirtEng& engine, int32_t locale, const std::string& text, uint16_t maxLength,
                    char* buffer) {
  // A 300-character text with maxLength 255 converts 255 characters, and the terminator goes to
  // buffer[255].
  const auto length = static_cast<uint16_t>(std::min<size_t>(text.size(), maxLength));
  AnsiToNativeBuf(engine, locale, text.data(), length, buffer);
  buffer[length] = '\0';
  return buffer;
}

std::string NativeToAnsiStr(TVirtEng& engine, int32_t locale, const char* text) {
  const size_t length = std::strlen(text);
  std::string out(length, '\0');
  NativeToAnsiBuf(engine, locale, text, static_cast<uint16_t>(length), out.data());
  return out;
}

std::string AnsiToOemStr(const std::string& text) {
  return text.empty() ? std::string() : platform::AnsiToOem(text);
}

int32_t GetIntProp(TVirtEng& engine, TBapiListItem* object, uint32_t id) {
  int32_t value = 0;
  uint16_t length = 0;
  // Any nonzero code gives 0, which cannot be told apart from a stored 0.
  if (engine.GetObjectProp(object, id, &value, sizeof value, length) != 0) return 0;
  return value;
}

bool SetBoolProp(TVirtEng& engine, TBapiListItem* object, uint32_t id, bool value) {
  return engine.SetObjectProp(object, id, value ? 1 : 0) == 0;
}

std::string BuildDriverParamString(const TStringList& params) {
  std::string result;
  for (const std::string& line : params) {
    const size_t eq = line.find('=');
    // Lines without '=' or with nothing after it are skipped.
    if (eq == std::string::npos || line.size() <= eq + 1) continue;
    const std::string name = line.substr(0, eq);
    const std::string value = line.substr(eq + 1, 255);
    // The text's reader ends a name at ':' or '"' and a value at '"'; such a parameter
    // would come back as another one.
    if (value.find('"') != std::string::npos || name.find_first_of("\":;") != std::string::npos)
      throw EDatabaseError(Format(
          "Invalid parameter %s: a name cannot hold '\"', ':' or ';', nor a value '\"'", {name}));
    // For the lines "A=1" and "B=x" the text grows to A:"1";B:"x"; before the last ';' is removed.
    result += name + ":\"" + value + "\";";
  }
  // The text is converted while it still ends with ';'. The conversion keeps the length, so the
  // last character removed below is still that ';'.
  result = AnsiToOemStr(result);
  if (!result.empty()) result.pop_back();
  return result;
}
