// Small text and buffer routines shared by the engine binding and the dataset library.
//
// Two text forms occur. A short string is a std::string of at most ShortStringMax bytes (the
// length-byte string of the original platform): every routine that produces one keeps within
// that bound and reads at most that many bytes of a short string it is given. A null-terminated
// text is a char buffer. Buffer lengths are 16-bit counts, as the engine's are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/Unaligned.h"

inline constexpr std::size_t ShortStringMax = 255;
// GetNetUserName's buffer: the name and its terminator.
inline constexpr std::size_t NetUserNameSize = 256;

// Keeps only '+', '-', '.' and the digits, in order.
void KeepNumericChars(const std::string& source, std::string& out);

// length bytes of a fixed-width field (at most ShortStringMax of them) as text, with blanks and
// control characters trimmed at both ends.
void FixedToStr(const void* source, uint16_t length, std::string& out);
// FixedToStr with a 0 byte appended, so that out.data() also reads as a null-terminated text.
// The terminator counts towards the short string's bound: a text of ShortStringMax characters
// loses its last one to make room.
void FixedToStrZ(const void* source, uint16_t length, std::string& out);

// Record images and engine buffers hold their numbers at offsets of no particular alignment.
using unaligned::Load;
using unaligned::Store;

// Unsigned byte comparison: -1, 0 or 1 at the first difference; 0 when length is 0.
int32_t CompareBytes(const void* a, const void* b, uint16_t length);

// Appends c unless s already holds maxLength characters (maxLength is capped at
// ShortStringMax).
void AppendChar(std::string& s, std::size_t maxLength, char c);

// out := source with a trailing '\' unless it ends in one; an empty source gives "\". A source
// of ShortStringMax characters has no room for it and is copied unchanged.
void AddBackslash(const std::string& source, std::string& out);

void ZeroFill(void* buffer, uint16_t count);
void CharString(char c, uint16_t count, std::string& out);
// The blank-field test: all count bytes are 0 (true for count 0).
bool IsAllZero(const void* buffer, uint16_t count);

// Copies source without c; returns the new length.
uint16_t RemoveChar(const std::string& source, char c, std::string& out);

void ReplaceChar(void* buffer, uint16_t length, char oldChar, char newChar);
// As ReplaceChar, but only outside quotes: each quote character toggles the inside state
// (starting outside) and is never replaced itself.
void ReplaceCharOutsideQuotes(void* buffer, uint16_t length, char oldChar, char newChar,
                              char quote);

// Tells a directory path from an alias name: ':', '\' or '/' make a path; so does '.' when
// checkDot is set. A null name is no path.
bool IsPathName(const char* name, bool checkDot);

uint32_t MinCardinal(uint32_t a, uint32_t b);

// Replaces the first occurrence of search in text by replacement (nothing when replacement is
// null) and cuts the result to maxLength characters; text must hold maxLength + 1 bytes.
// Returns false, with text untouched, when search does not occur (or is empty or null).
bool StrReplaceFirst(char* text, const char* search, const char* replacement, uint16_t maxLength);

// Ends text at the first c; returns text. Null text or no c: unchanged.
char* StrCutAt(char* text, char c);

// Copies text into a fixed field of size bytes (size > 0): cut so that the terminator fits,
// the rest of the field zero-filled.
void StrCopyBounded(char* field, std::size_t size, std::string_view text);
// A null-terminated text read no further than max bytes; empty for a null text.
std::string_view BoundedText(const char* text, std::size_t max);

// The login name of the process (its user's name when there is no login name), null-terminated
// in out, which holds NetUserNameSize bytes; empty when neither can be told.
void GetNetUserName(char* out);
