// The key layout version: which numbering of a file's keys a client's reads used. Like the
// batch read it is no operation of BTRCALL/BTRCALLID: the library exports it under its own
// name (kKeyLayoutSymbol), for callers that keep key numbers of their own (the SQL engine's
// walks) and look it up with dlsym.
//
// Contract. Every change of a file's keys (a key made or dropped; an owner set or cleared
// too) gives its layout a new version, above every earlier one. A client's connection to the file numbers the keys as
// the version it loaded last; a read that meets a newer version loads it and reads under
// it, within the same call. The version told for a position block is that connection's,
// as it stands when asked: a field read, no read of the file. So it only grows, but for
// the client's own change of the keys that fails. A caller that asks just before a Stat
// (which loads the newest version) and again right after a read learns, when the two are
// equal, that every read of that call numbered the keys as the Stat did; when they differ,
// that a read may have used other numbers. Answers 0 with the version, 3 for a block that
// names no open file of the client, 1 for no place to put the version.
#pragma once

#include <cstdint>

namespace btrieve {

// `clientId`: the 16-byte client id of BTRCALLID, or null for the calling process's client.
using KeyLayoutFn = int16_t (*)(void* positionBlock, void* clientId, int64_t* version);

inline constexpr const char* kKeyLayoutSymbol = "BtrKeyLayout";

}  // namespace btrieve
