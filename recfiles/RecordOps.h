// Direct record operations on a file number of the open-file table: reads in key order and
// by key with the lock retry, insertion with a zeroed automatic number, deletion, physical
// positions, and one transaction at a time. Every failure is an EAbort with its finished
// message; end of file and key not found are outcomes, not failures.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "recfiles/MVFileStructure.h"

// Operation codes of the comparisons FindRecord offers, by mode 0-4.
enum TFindMode : int { fmEqual = 0, fmGreater, fmLess, fmGreaterOrEqual, fmLessOrEqual };

using TKeyBuffer = std::array<uint8_t, 256>;

void ReadRecord(uint8_t n, TBytes& buffer, bool& eof, bool& locked, uint16_t op);
// 256 zero bytes with the key's bytes from the start (a longer key is cut to 256).
void KeyToBuffer(const std::string& key, TKeyBuffer& out);
bool GetByKey(uint8_t n, const std::string& key, TBytes& buffer, bool& locked, bool& eof,
              uint16_t op);
bool RetryLockedRead(uint8_t n, TBytes& buffer, const std::string& key, uint16_t op, bool& eof);
// lock: 0 none, 1 single no-wait lock, 2 multiple no-wait lock (low 7 bits count).
void ReadFirstRecord(uint8_t n, TBytes& buffer, bool& eof, uint8_t lock);
void ReadNextRecord(uint8_t n, TBytes& buffer, bool& eof, uint8_t lock);
bool GetEqualRecord(uint8_t n, const std::string& key, TBytes& buffer, uint8_t lock);
bool FindRecord(uint8_t n, const std::string& key, TBytes& buffer, bool& eof, int mode);
// Inserts four zero bytes (the automatic number) followed by data.
void InsertRecord(uint8_t n, const std::string& data);
void DeleteRecord(uint8_t n);
void DeleteRecordRetry(uint8_t n);
int32_t GetPosition(uint8_t n, TBytes& buffer);
void GetDirect(uint8_t n, TBytes& buffer, int32_t position);
void BeginTransaction();
void BeginLockTransaction(bool multiple);
void CommitTransaction();
void AbortTransaction();
