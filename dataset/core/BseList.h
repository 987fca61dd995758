// The root of the dataset library's engine objects and the collections that hold them.
//
// Every engine object (facade, session, database, cursor, statement, configuration record,
// in-memory record) is a TBapiListItem: it knows its owner and sits in at most one
// collection, which it joins when its construction is complete and leaves when it is
// destroyed. They are made with NewObject (or through a TBapiListItemClass) and freed with
// FreeObject, so that descendants may run their own virtual operations while being set up
// and torn down.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "binding/BseErrs.h"
#include "classlib/Classes.h"
#include "classlib/Objects.h"

class TQueltCollection;

class TBapiListItem : public TObject {
 public:
  TBapiListItem(TBapiListItem* owner, TQueltCollection* collection);
  // The form a class reference calls: the two further arguments are the descendants' own (a
  // session takes its name and directory there); the base ignores them.
  TBapiListItem(TBapiListItem* owner, TQueltCollection* collection, const void* arg1,
                const void* arg2);
  ~TBapiListItem() override;

  // Joins the collection through its Insert. Overrides call this first.
  void AfterConstruction() override;

  // Property access by numeric id. The base knows no property: GetProp raises not-supported,
  // SetProp and CheckProp ignore the call. GetProp never writes more than maxLength bytes.
  virtual void GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length);
  virtual void SetProp(uint32_t id, intptr_t value);
  virtual void CheckProp(uint32_t id, intptr_t value);

  // Whether the object a handle names still exists (nil does not).
  static bool Exists(const TBapiListItem* item);

  TBapiListItem* Owner() const { return owner_; }
  TQueltCollection* Collection() const { return collection_; }
  // Position in the collection; 0 without one.
  int Index() const;

 protected:
  // Hands a property value out through GetProp's buffer. A buffer too small for it is
  // refused (INVALIDPARAM) rather than written past.
  template <class T>
  static void PutProp(void* value, uint16_t maxLength, uint16_t& length, T v) {
    if (!value || maxLength < sizeof(T)) RaiseEngineError(DBIERR_INVALIDPARAM);
    std::memcpy(value, &v, sizeof(T));
    length = sizeof(T);
  }

 private:
  TBapiListItem* owner_;
  TQueltCollection* collection_;
};

// Every facade call checks its handle, a walk several times a record, while objects leave
// seldom: a thread takes the object it last found alive as alive until some object has left.
// The check of that case stays in the caller; the rest looks at the list of live objects.
namespace live_handles {
struct TLastLive {
  const TBapiListItem* item = nullptr;
  uint64_t removals = 0;
};
// How many objects have left; moves once an object is out of the list.
extern std::atomic<uint64_t> gRemovals;
extern constinit thread_local TLastLive tLastLive;
// Looks the object up in the list and remembers it for this thread when alive.
bool Lookup(const TBapiListItem* item, uint64_t removals);
}  // namespace live_handles

inline bool TBapiListItem::Exists(const TBapiListItem* item) {
  if (!item) return false;
  // The count is read before the list: an object that leaves after it was found changes it.
  const uint64_t removals = live_handles::gRemovals.load(std::memory_order_acquire);
  const live_handles::TLastLive& last = live_handles::tLastLive;
  if (item == last.item && removals == last.removals) return true;
  return live_handles::Lookup(item, removals);
}

// Raises INVALIDHNDL for a nil handle and for a handle whose object is gone.
inline void CheckLiveHandle(const TBapiListItem* item) {
  if (!TBapiListItem::Exists(item)) RaiseEngineError(DBIERR_INVALIDHNDL);
}

// A class reference: builds a descendant (constructor, then AfterConstruction) from the
// four arguments of the virtual constructor.
using TBapiListItemClass = TBapiListItem* (*)(TBapiListItem* owner, TQueltCollection* collection,
                                              const void* arg1, const void* arg2);
template <class T>
TBapiListItem* CreateListItem(TBapiListItem* owner, TQueltCollection* collection,
                              const void* arg1, const void* arg2) {
  return NewObject<T>(owner, collection, arg1, arg2);
}

// The library's object list. It owns its items: destroying it frees them.
class TQueltCollection : public TObject {
 public:
  TQueltCollection() = default;
  ~TQueltCollection() override;

  // Appends.
  virtual void Insert(TObject* item);

  // The item, or nullptr for an index out of range.
  TObject* At(int index) const;
  // The item; an index out of range raises EListError.
  TObject* Items(int index) const { return static_cast<TObject*>(items_.Items(index)); }
  void AtInsert(int index, TObject* item) { items_.Insert(index, item); }
  // Removes without freeing.
  void AtDelete(int index) { items_.Delete(index); }
  void DeleteAll() { items_.Clear(); }
  void Remove(TObject* item) { items_.Remove(item); }
  int IndexOf(const TObject* item) const { return items_.IndexOf(item); }
  int Count() const { return items_.Count(); }
  void FreeItem(TObject* item) { FreeObject(item); }
  // Frees every item, the last first, then empties the list.
  void FreeAll();

 private:
  TList items_;
};

// A collection kept in the order of Compare over KeyOf. With Duplicates (the default) equal
// keys are all kept, a new one before the others; without, an equal key is not inserted.
class TSortedCollection : public TQueltCollection {
 public:
  bool Duplicates = true;

  void Insert(TObject* item) override;
  // The item itself.
  virtual const void* KeyOf(TObject* item) const;
  // Negative, 0 or positive as key1 orders before, with or after key2.
  virtual int Compare(const void* key1, const void* key2) const = 0;
  // Search by halving: true when an equal key exists. index is where key belongs: with
  // Duplicates the first equal item, without it the equal item found.
  virtual bool Search(const void* key, int& index) const;
};
