/*
 * Builds ETDBEngineError from the facade's error stack. Entry 0 is the given code with its
 * looked-up text, and each stack entry from 1 follows until a code of 0 or kCodeEndOfEntries. The
 * message joins the distinct non-empty texts, one per line, with a hex fallback when none remain.
 */
#include "dataset/components/BseEngineErrors.h"

#include "classlib/Classes.h"
#include "dataset/components/BseHourglass.h"
#include "dataset/core/BseEngine.h"

namespace {

// The text of the error-stack entry with code, trimmed; empty when none.
std::string FindTrimmedText(TVirtEng& engine, uint16_t code) {
  char text[kErrorTextMax + 1] = {};
  // A failed lookup gives an empty text, which AddLine then leaves out.
  if (engine.FindErrorText(code, text) != 0) return {};
  return Trim(text);
}

// A message line: an empty one, or one the message already has, is left out.
void AddLine(TStringList& lines, const std::string& line) {
  if (!line.empty() && lines.IndexOf(line) < 0) lines.Add(line);
}

}  // namespace

ETDBEngineError::ETDBEngineError(TVirtEng* engine, uint16_t code) {
  FreeHourglassTimer();
  errors_.emplace_back(engine ? FindTrimmedText(*engine, code) : std::string(), 0, code);
  TStringList lines;
  // kCodeNoTopText leaves out both the top code's text and each entry's code text.
  if (code != kCodeNoTopText) AddLine(lines, errors_.front().Text);
  if (engine) {
    for (uint16_t i = 1;; ++i) {
      int32_t native = 0;
      char text[kErrorTextMax + 1] = {};
      const uint16_t entryCode = engine->GetErrorEntry(i, native, text);
      if (entryCode == 0 || entryCode == kCodeEndOfEntries) break;
      errors_.emplace_back(text, native, entryCode);
      // An entry without a native code first adds its code's text, then its own text.
      if (native == 0 && code != kCodeNoTopText) AddLine(lines, FindTrimmedText(*engine, entryCode));
      AddLine(lines, Trim(text));
    }
  }
  std::string message = lines.Text();
  // Drops the line break that ends the last line.
  if (message.size() >= 2) message.resize(message.size() - 2);
  // Used only when every text was empty or left out.
  if (message.empty()) message = Format("Quelt Interface Error: ( %x )", {code});
  SetMessage(std::move(message));
}

void CheckEngineResult(TVirtEng* engine, uint16_t code) {
  if (code != 0) RaiseEngineResult(engine, code);
}

void RaiseEngineResult(TVirtEng* engine, uint16_t code) { throw ETDBEngineError(engine, code); }
