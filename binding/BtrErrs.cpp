/*
 * Turns record engine statuses into exceptions. StatusCodeMap pairs each native status with the
 * DBI code that EBtrieveEngineError reports through MapErrorCode, while the status itself stays as
 * the native code. The message is built on request from the status text resources and any key the
 * error carries.
 */
#include "binding/BtrErrs.h"

#include "resources/StringTable.h"

// Lookup takes the first pair for a status, so status 9 maps to DBIERR_EOF and the later pair for
// it is never reached; statuses paired with 0 report an error code of 0.
const TErrorCodePair StatusCodeMap[kStatusCodeMapCount] = {
    {0, 0},                         {1, DBIERR_INVALIDPARAM},       {2, DBIERR_READERR},
    {3, DBIERR_READERR},            {4, DBIERR_RECNOTFOUND},        {5, DBIERR_NOUNIQUERECS},
    {6, DBIERR_NOSUCHINDEX},        {7, DBIERR_INVALIDINDEXNAME},   {8, DBIERR_NOCURRREC},
    {9, DBIERR_EOF},                {9, DBIERR_BOF},                {10, DBIERR_KEYVIOL},
    {11, DBIERR_INVALIDFILENAME},   {12, DBIERR_NOSUCHFILE},        {13, DBIERR_UNKNOWNFILE},
    {14, DBIERR_UNKNOWNFILE},       {15, DBIERR_READERR},           {16, DBIERR_WRITEERR},
    {17, DBIERR_CANNOTCLOSE},       {18, DBIERR_NODISKSPACE},       {19, DBIERR_SYSCORRUPT},
    {20, DBIERR_NOTINITIALIZED},    {35, DBIERR_INVALIDDIR},        {42, DBIERR_LOSTEXCLACCESS},
    {47, DBIERR_NOFILEHANDLES},     {51, DBIERR_INVALIDPASSWORD},   {66, DBIERR_DBLIMIT},
    {78, DBIERR_DEADLOCK},          {80, DBIERR_FILEBUSY},          {81, DBIERR_LOCKED},
    {82, DBIERR_NOCURRREC},         {84, DBIERR_LOCKED},            {85, DBIERR_FILEBUSY},
    {86, DBIERR_OPENTBLLIMIT},      {87, DBIERR_CURSORLIMIT},       {88, DBIERR_INVALIDMODE},
    {91, DBIERR_OSUNKNOWNSRVERR},   {101, DBIERR_NOMEMORY},         {130, DBIERR_LOCKFILELIMIT},
    {133, DBIERR_USECOUNT},         {204, DBIERR_NOSUCHTABLE},      {205, DBIERR_INVALIDPASSWORD},
    {206, DBIERR_CURSORLIMIT},      {209, DBIERR_INVALIDUSRPASS},   {211, DBIERR_RECTOOBIG},
    {231, DBIERR_INVALIDRECSTRUCT}, {285, DBIERR_NOTABLESUPPORT},   {348, DBIERR_UNKNOWNDB},
    {538, DBIERR_INVALIDIDXDESC},   {2120, DBIERR_CLIENTSLIMIT},    {-101, 0},
    {-102, 0},                      {-103, 0},                      {-104, 0},
    {-105, 0},                      {-106, 0},                      {-107, 0},
    {-109, DBIERR_EOF},             {-110, 0},                      {-111, 0},
    {-112, 0},                      {-113, 0},                      {-114, 0},
    {-115, 0},                      {-116, 0},
};

EBtrieveEngineError::EBtrieveEngineError(int16_t status)
    : EQueltEngineError(
          MapErrorCode(StatusCodeMap, kStatusCodeMapCount, static_cast<uint16_t>(status))) {
  // The status is stored after the base is built, since the base constructor takes only the mapped
  // code.
  nativeCode_ = status;
}

EBtrieveEngineError::EBtrieveEngineError(int16_t status, std::string_view key)
    : EBtrieveEngineError(status) {
  keyText_ = ShortString(key);
}

std::string BtrieveStatusText(int16_t status) {
  return ShortString(resources::LoadStr(resources::kStatusTextBase + status));
}

std::string EBtrieveEngineError::NativeMessage() const {
  std::string text = BtrieveStatusText(Status());
  // A status without a text gives just its number, and the key is then left out of the message.
  if (text.empty()) return ShortString(Format("Btrieve Error %d.", {nativeCode_}));
  std::string out = ShortString(Format("Btrieve Status %d - %s", {nativeCode_, text}) + ".");
  // The key goes on its own line, and the whole message is cut again to 255, so a long key loses
  // its end.
  if (!keyText_.empty()) out = ShortString(out + "\r\nKey=[" + keyText_ + "]");
  return out;
}

void RaiseBtrieveError(int16_t status) {
  // Status 9 is thrown as EQueltEOFError, not as EBtrieveEngineError, so it carries no status or
  // key and is caught with the boundary errors.
  if (status == 9) RaiseEOF();
  throw EBtrieveEngineError(status);
}

void RaiseBtrieveErrorKey(int16_t status, std::string_view key) {
  if (status == 9) RaiseEOF();
  throw EBtrieveEngineError(status, key);
}
