// TStringList, TList and TCollection: the class library's lists, as far as the system uses
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "classlib/Objects.h"
#include "classlib/SysUtils.h"
#include "platform/Threads.h"

class TStringList {
 public:
  // OnChanging runs before each change of the texts (and may refuse it by raising), OnChange
  // after it; between BeginUpdate and the matching EndUpdate they run once, at those two
  // calls, instead.
  std::function<void(TStringList&)> OnChanging;
  std::function<void(TStringList&)> OnChange;
  void BeginUpdate();
  void EndUpdate();
  // The texts of source in place of these (one change).
  void Assign(const TStringList& source);

  int Count() const { return static_cast<int>(items_.size()); }
  bool Sorted() const { return sorted_; }
  // A sorted list keeps its texts in order without regard to case; Add inserts in place and
  // ignores a text the list already holds (returning that text's index).
  void SetSorted(bool sorted);

  int Add(const std::string& s);
  void Insert(int index, const std::string& s);
  void Delete(int index);
  void Clear();

  // Index of the first text equal to s without regard to case, or -1.
  int IndexOf(const std::string& s) const;

  const std::string& operator[](int index) const { return items_.at(static_cast<size_t>(index)); }
  std::string& operator[](int index) { return items_.at(static_cast<size_t>(index)); }
  const std::string& Strings(int index) const { return (*this)[index]; }
  void SetStrings(int index, const std::string& s);

  // "Name=Value" access.
  std::string Names(int index) const;
  std::string Values(const std::string& name) const;
  int IndexOfName(const std::string& name) const;
  // Sets the line of name to "name=value" (appending one when there is none); an empty value
  // deletes the line.
  void SetValues(const std::string& name, const std::string& value);

  // The texts joined, each followed by CR LF; SetText splits at CR LF, LF or CR.
  std::string Text() const;
  void SetText(const std::string& text);

  // Reads and writes a text file of lines. LoadFromFile raises EAbort when it cannot read.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  void Changing();
  void Changed();

  std::vector<std::string> items_;
  bool sorted_ = false;
  int updateCount_ = 0;
};

// Raised by TList for an index out of bounds: "List index out of bounds (<n>)".
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// The class library's list of untyped pointers. It never owns what it holds.
class TList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  int Add(void* item);
  void Insert(int index, void* item);  // 0 <= index <= Count
  void Delete(int index);
  // Removes the first occurrence; its former index, or -1.
  int Remove(void* item);
  int IndexOf(const void* item) const;
  // Read for every record a cursor's filters test, so it stays in the caller.
  void* Items(int index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)];
  }
  void SetItems(int index, void* item);
  void Clear() { items_.clear(); }

 private:
  [[noreturn]] static void IndexError(int index);
  void CheckIndex(int index) const {
    if (index < 0 || index >= Count()) IndexError(index);
  }
  std::vector<void*> items_;
};

// A list that several threads share: every access goes through LockList / UnlockList, and
// the thread holding the lock may take it again. Add ignores an item already held.
class TThreadList {
 public:
  TList* LockList();
  void UnlockList();
  void Add(void* item);
  void Remove(void* item);
  void Clear();

 private:
  platform::CriticalSection lock_;
  TList list_;
};

// Holds a thread list's lock for a scope, so that it is left also when the scope raises.
class TThreadListLock {
 public:
  explicit TThreadListLock(TThreadList& list) : owner_(list), list_(*list.LockList()) {}
  ~TThreadListLock() { owner_.UnlockList(); }
  TThreadListLock(const TThreadListLock&) = delete;
  TThreadListLock& operator=(const TThreadListLock&) = delete;
  TList& operator*() const { return list_; }
  TList* operator->() const { return &list_; }

 private:
  TThreadList& owner_;
  TList& list_;
};

// Raised by TBits for a negative index: "Bits index out of range".
class EBitsError : public Exception {
 public:
  using Exception::Exception;
};

// A growable array of bits, all clear at first.
class TBits {
 public:
  int Size() const { return static_cast<int>(bits_.size()); }
  // Grows with clear bits or cuts.
  void SetSize(int size);
  // A bit past the end reads clear; setting one grows the array.
  bool Bits(int index) const;
  void SetBits(int index, bool value);
  // The index of the first clear bit, Size when there is none.
  int OpenBit() const;

 private:
  static void CheckIndex(int index);
  std::vector<bool> bits_;
};

class TCollection;

// An item of a TCollection: joins the collection given at construction and leaves it when
// it is destroyed.
class TCollectionItem : public TObject {
 public:
  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;

  TCollection* Collection() const { return collection_; }
  // Position in the collection, -1 without one.
  int Index() const;

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
};

// An owning list of collection items: destroying or clearing it frees them.
class TCollection : public TObject {
 public:
  TCollection() = default;
  ~TCollection() override;

  int Count() const { return items_.Count(); }
  // Raises EListError for an index out of bounds.
  TCollectionItem* Items(int index) const { return static_cast<TCollectionItem*>(items_.Items(index)); }
  // Frees every item, the last first (one change).
  void Clear();
  // The changes between BeginUpdate and the matching EndUpdate are announced once, at
  // EndUpdate, and only when there was one.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();

 protected:
  // An item joined or left the collection (announced after the change).
  virtual void ItemsChanged() {}

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  void Changed();
  TList items_;
  int updateCount_ = 0;
  bool changedInUpdate_ = false;
};

// Raised by ReadBuffer and WriteBuffer when fewer bytes moved than asked.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

enum TSeekOrigin : uint16_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// The class library's stream: a byte sequence with a position.
class TStream : public TObject {
 public:
  // Bytes moved; fewer than count at the end.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // The new position.
  virtual int32_t Seek(int32_t offset, uint16_t origin) = 0;
  virtual void SetSize(int32_t size);

  int32_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int32_t position) { Seek(position, soFromBeginning); }
  int32_t Size();
  // Raise EStreamError "Stream read error" / "Stream write error" for a short move.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
};

// A stream over bytes it holds.
class TMemoryStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
  void SetSize(int32_t size) override;
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int32_t position_ = 0;
};
