// TStringList, TList and TCollection: the class library's lists, as far as the system uses
// them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/Objects.h"
#include "classlib/SysUtils.h"

class TStringList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  bool Sorted() const { return sorted_; }
  // A sorted list keeps its texts in order without regard to case; Add inserts in place and
  // ignores a text the list already holds (returning that text's index).
  void SetSorted(bool sorted);

  int Add(const std::string& s);
  void Insert(int index, const std::string& s);
  void Delete(int index);
  void Clear() { items_.clear(); }

  // Index of the first text equal to s without regard to case, or -1.
  int IndexOf(const std::string& s) const;

  const std::string& operator[](int index) const { return items_.at(static_cast<size_t>(index)); }
  std::string& operator[](int index) { return items_.at(static_cast<size_t>(index)); }
  const std::string& Strings(int index) const { return (*this)[index]; }
  void SetStrings(int index, const std::string& s) { (*this)[index] = s; }

  // "Name=Value" access.
  std::string Names(int index) const;
  std::string Values(const std::string& name) const;
  int IndexOfName(const std::string& name) const;

  // The texts joined, each followed by CR LF; SetText splits at CR LF, LF or CR.
  std::string Text() const;
  void SetText(const std::string& text);

  // Reads and writes a text file of lines. LoadFromFile raises EAbort when it cannot read.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::string> items_;
  bool sorted_ = false;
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
  void* Items(int index) const;
  void SetItems(int index, void* item);
  void Clear() { items_.clear(); }

 private:
  [[noreturn]] static void IndexError(int index);
  void CheckIndex(int index) const;
  std::vector<void*> items_;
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
  // Frees every item, the last first.
  void Clear();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item) { items_.Add(item); }
  void RemoveItem(TCollectionItem* item) { items_.Remove(item); }
  TList items_;
};

// The class library's bit set: grows when a bit past its size is set.
class TBits {
 public:
  int Size() const { return static_cast<int>(bits_.size()); }
  // Raises EListError for a negative size.
  void SetSize(int size);
  // A bit past the size reads false; a negative index raises EListError.
  bool Bits(int index) const;
  void SetBits(int index, bool value);
  // Index of the first clear bit (Size when all are set).
  int OpenBit() const;

 private:
  std::vector<bool> bits_;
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
