// TStringList: the class library's list of texts, as far as the programs use it.
#pragma once

#include <string>
#include <vector>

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
