/*
 * Provides the class library's containers: a text list with optional case-insensitive sorting,
 * change events and name=value lines; a pointer list and a wrapper that guards it with a lock; a
 * growable bit set; collections whose items join and leave them as they are made and freed; and
 * byte streams held in memory. The text list fires OnChanging before and OnChange after each
 * change, but only while no BeginUpdate is outstanding; the closing EndUpdate fires OnChange
 * whether or not anything changed. Collections put off ItemsChanged the same way and fire it once,
 * at the end of the outermost update, and only if something changed.
 */
#include "classlib/Classes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "classlib/SysUtils.h"

namespace {
// Compares upper-cased copies, so "abc" and "ABC" count as equal and stable_sort keeps their
// existing order.
bool LessText(const std::string& a, const std::string& b) { return UpperCase(a) < UpperCase(b); }
}  // namespace

void TStringList::SetSorted(bool sorted) {
  sorted_ = sorted;
  // Turning sorting off leaves the current order; neither direction fires change events.
  if (sorted_) std::stable_sort(items_.begin(), items_.end(), LessText);
}

void TStringList::Changing() {
  if (updateCount_ == 0 && OnChanging) OnChanging(*this);
}

void TStringList::Changed() {
  if (updateCount_ == 0 && OnChange) OnChange(*this);
}

void TStringList::BeginUpdate() {
  // Counted only once the handler has let the change go ahead: a refusal leaves no update
  // open.
  Changing();
  ++updateCount_;
}

void TStringList::EndUpdate() {
  if (updateCount_ == 0) return;
  --updateCount_;
  Changed();
}

void TStringList::Assign(const TStringList& source) {
  if (&source == this) return;
  BeginUpdate();
  items_ = source.items_;
  // Assigned duplicates stay, even in a sorted list: sorting reorders but never removes entries.
  if (sorted_) SetSorted(true);
  EndUpdate();
}

int TStringList::Add(const std::string& s) {
  auto it = items_.end();
  if (sorted_) {
    // As the class library's list does by default, a sorted list ignores a text it already
    // holds and answers with that text's place.
    it = std::lower_bound(items_.begin(), items_.end(), s, LessText);
    // Example: in a sorted list ["APPLE", "pear"], Add("apple") returns 0 and inserts nothing.
    if (it != items_.end() && !LessText(s, *it)) return static_cast<int>(it - items_.begin());
  }
  const auto index = it - items_.begin();
  Changing();
  items_.insert(items_.begin() + index, s);
  Changed();
  return static_cast<int>(index);
}

void TStringList::Insert(int index, const std::string& s) {
  // Inserts at the given place even in a sorted list, without re-sorting.
  if (index < 0 || index > Count()) throw EAbort("List index out of bounds (" + IntToStr(index) + ")");
  Changing();
  items_.insert(items_.begin() + index, s);
  Changed();
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) throw EAbort("List index out of bounds (" + IntToStr(index) + ")");
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::SetStrings(int index, const std::string& s) {
  std::string& item = (*this)[index];
  Changing();
  item = s;
  Changed();
}

void TStringList::SetValues(const std::string& name, const std::string& value) {
  const int i = IndexOfName(name);
  // An empty value removes the name's line; a new name is added through Add, so a sorted list
  // places it by its whole text.
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(name + "=" + value);
  } else {
    SetStrings(i, name + "=" + value);
  }
}

int TStringList::IndexOf(const std::string& s) const {
  // A linear, case-insensitive scan, even in a sorted list.
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[static_cast<size_t>(i)], s)) return i;
  return -1;
}

std::string TStringList::Names(int index) const {
  const std::string& s = (*this)[index];
  size_t eq = s.find('=');
  // The text before the first '='; a line without '=' has an empty name.
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

int TStringList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<size_t>(i)];
    size_t eq = s.find('=');
    // Lines without '=' never match, and names compare case-insensitively.
    if (eq != std::string::npos && SameText(s.substr(0, eq), name)) return i;
  }
  return -1;
}

std::string TStringList::Values(const std::string& name) const {
  int i = IndexOfName(name);
  if (i < 0) return {};
  const std::string& s = items_[static_cast<size_t>(i)];
  // Everything after the first '=', so "a=b=c" gives "b=c".
  return s.substr(s.find('=') + 1);
}

std::string TStringList::Text() const {
  std::string out;
  // Every line ends with CR LF, the last one too; an empty list gives an empty string.
  for (const auto& s : items_) out += s + "\r\n";
  return out;
}

void TStringList::SetText(const std::string& text) {
  Changing();
  items_.clear();
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      items_.push_back(line);
      line.clear();
      // CR, LF and CR LF each end one line. Example: "a\r\nb\n\nc" gives "a", "b", "" and "c".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A final line with no text is not added, so "a\r\n" gives just "a" and Text() round-trips.
  if (!line.empty()) items_.push_back(line);
  if (sorted_) SetSorted(true);
  Changed();
}

void TStringList::LoadFromFile(const std::string& path) {
  // Read in binary so that SetText sees the CR characters itself.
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
  // The stream state is checked again after writing, so a failed write also raises.
  if (!out) throw EAbort("Cannot write file \"" + path + "\".");
}

void FreeObject(TObject* object) {
  if (!object) return;
  // BeforeDestruction runs on the whole object before delete; a null object is ignored.
  object->BeforeDestruction();
  delete object;
}

void TList::IndexError(int index) {
  throw EListError(Format("List index out of bounds (%d)", {index}));
}

int TList::Add(void* item) {
  // Duplicates are allowed; the new item's index is returned.
  items_.push_back(item);
  return Count() - 1;
}

void TList::Insert(int index, void* item) {
  if (index < 0 || index > Count()) IndexError(index);
  items_.insert(items_.begin() + index, item);
}

void TList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

int TList::Remove(void* item) {
  // Removes the first match only and returns its former index, or -1.
  int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

int TList::IndexOf(const void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::SetItems(int index, void* item) {
  CheckIndex(index);
  items_[static_cast<size_t>(index)] = item;
}

TList* TThreadList::LockList() {
  lock_.Enter();
  return &list_;
}

void TThreadList::UnlockList() { lock_.Leave(); }

void TThreadList::Add(void* item) {
  TThreadListLock list(*this);
  // Duplicates are ignored; the check and the add happen under one TThreadListLock.
  if (list->IndexOf(item) < 0) list->Add(item);
}

void TThreadList::Remove(void* item) {
  TThreadListLock list(*this);
  list->Remove(item);
}

void TThreadList::Clear() {
  TThreadListLock list(*this);
  list->Clear();
}

void TBits::CheckIndex(int index) {
  if (index < 0) throw EBitsError("Bits index out of range");
}

void TBits::SetSize(int size) {
  CheckIndex(size);
  // Growing adds false bits; shrinking drops the bits past the new size.
  bits_.resize(static_cast<size_t>(size), false);
}

bool TBits::Bits(int index) const {
  CheckIndex(index);
  // An index past the end reads false without growing the set.
  return index < Size() && bits_[static_cast<size_t>(index)];
}

void TBits::SetBits(int index, bool value) {
  CheckIndex(index);
  // Setting past the end grows the set to index + 1.
  if (index >= Size()) SetSize(index + 1);
  bits_[static_cast<size_t>(index)] = value;
}

int TBits::OpenBit() const {
  for (int i = 0; i < Size(); ++i)
    if (!bits_[static_cast<size_t>(i)]) return i;
  // Example: bits 1,1,0 give 2, and 1,1 also give 2 (the size), since every bit is set.
  return Size();
}

TCollectionItem::TCollectionItem(TCollection* collection) : collection_(collection) {
  // The item adds itself to the collection's list here and removes itself in the destructor, so
  // freeing an item is enough to remove it.
  if (collection_) collection_->InsertItem(this);
}

TCollectionItem::~TCollectionItem() {
  if (collection_) collection_->RemoveItem(this);
}

int TCollectionItem::Index() const {
  return collection_ ? collection_->items_.IndexOf(this) : -1;
}

TCollection::~TCollection() { Clear(); }

void TCollection::Clear() {
  // Each item leaves the list as it is freed; walking from the end keeps the indices valid.
  BeginUpdate();
  while (Count() > 0) FreeObject(Items(Count() - 1));
  EndUpdate();
}

void TCollection::EndUpdate() {
  // Only the outermost EndUpdate continues, and ItemsChanged fires only if InsertItem or
  // RemoveItem recorded a change during the update.
  if (updateCount_ == 0 || --updateCount_ > 0 || !changedInUpdate_) return;
  changedInUpdate_ = false;
  ItemsChanged();
}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.Add(item);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  items_.Remove(item);
  Changed();
}

void TCollection::Changed() {
  if (updateCount_ > 0)
    changedInUpdate_ = true;
  else
    ItemsChanged();
}

// The base stream does not resize.
void TStream::SetSize(int32_t) {}

int32_t TStream::Size() {
  // Finds the size by seeking to the end, then seeks back so the position is unchanged.
  const int32_t position = Seek(0, soFromCurrent);
  const int32_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // A count of 0 makes no call; a shorter read than asked raises.
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  const int32_t size = static_cast<int32_t>(bytes_.size());
  if (count <= 0 || position_ < 0 || position_ >= size) return 0;
  // Near the end a read returns fewer bytes: with 10 bytes, a position of 8 and a count of 5, it
  // returns 2.
  const int32_t n = std::min(count, size - position_);
  std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || position_ < 0) return 0;
  const size_t end = static_cast<size_t>(position_) + static_cast<size_t>(count);
  // Writing past the end grows the stream to position + count.
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int32_t TMemoryStream::Seek(int32_t offset, uint16_t origin) {
  switch (origin) {
    case soFromBeginning: position_ = offset; break;
    case soFromCurrent: position_ += offset; break;
    case soFromEnd: position_ = static_cast<int32_t>(bytes_.size()) + offset; break;
    default: break;
  }
  return position_;
}

void TMemoryStream::SetSize(int32_t size) {
  bytes_.resize(static_cast<size_t>(std::max(size, 0)));
  // The position is pulled back so it never lies past the new end.
  position_ = std::min(position_, static_cast<int32_t>(bytes_.size()));
}
