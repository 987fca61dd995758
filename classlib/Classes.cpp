#include "classlib/Classes.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "classlib/SysUtils.h"

namespace {
bool LessText(const std::string& a, const std::string& b) { return UpperCase(a) < UpperCase(b); }
}  // namespace

void TStringList::SetSorted(bool sorted) {
  sorted_ = sorted;
  if (sorted_) std::stable_sort(items_.begin(), items_.end(), LessText);
}

int TStringList::Add(const std::string& s) {
  if (!sorted_) {
    items_.push_back(s);
    return Count() - 1;
  }
  // As the class library's list does by default, a sorted list ignores a text it already
  // holds and answers with that text's place.
  auto it = std::lower_bound(items_.begin(), items_.end(), s, LessText);
  if (it == items_.end() || LessText(s, *it)) it = items_.insert(it, s);
  return static_cast<int>(it - items_.begin());
}

void TStringList::Insert(int index, const std::string& s) {
  if (index < 0 || index > Count()) throw EAbort("List index out of bounds (" + IntToStr(index) + ")");
  items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) throw EAbort("List index out of bounds (" + IntToStr(index) + ")");
  items_.erase(items_.begin() + index);
}

int TStringList::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[static_cast<size_t>(i)], s)) return i;
  return -1;
}

std::string TStringList::Names(int index) const {
  const std::string& s = (*this)[index];
  size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

int TStringList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<size_t>(i)];
    size_t eq = s.find('=');
    if (eq != std::string::npos && SameText(s.substr(0, eq), name)) return i;
  }
  return -1;
}

std::string TStringList::Values(const std::string& name) const {
  int i = IndexOfName(name);
  if (i < 0) return {};
  const std::string& s = items_[static_cast<size_t>(i)];
  return s.substr(s.find('=') + 1);
}

std::string TStringList::Text() const {
  std::string out;
  for (const auto& s : items_) out += s + "\r\n";
  return out;
}

void TStringList::SetText(const std::string& text) {
  items_.clear();
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      items_.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) items_.push_back(line);
  if (sorted_) SetSorted(true);
}

void TStringList::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EAbort("Cannot open file \"" + path + "\".");
  std::ostringstream ss;
  ss << in.rdbuf();
  SetText(ss.str());
}

void TStringList::SaveToFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw EAbort("Cannot create file \"" + path + "\".");
  out << Text();
  if (!out) throw EAbort("Cannot write file \"" + path + "\".");
}
