// The class library's root object: a virtual destructor plus the two steps that run around
// construction and destruction. C++ constructors and destructors cannot reach an override,
// so objects whose set-up or tear-down calls their own virtual operations are made with
// NewObject (constructor, then AfterConstruction) and freed with FreeObject
// (BeforeDestruction, then destructor).
#pragma once

#include <memory>
#include <utility>

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}
};

// BeforeDestruction, then delete; nothing for nullptr.
void FreeObject(TObject* object);

// Constructs T and runs its AfterConstruction; an exception there frees the object again
// (with its BeforeDestruction, which must cope with a half-built object) and passes on.
template <class T, class... Args>
T* NewObject(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  try {
    object->AfterConstruction();
  } catch (...) {
    FreeObject(object);
    throw;
  }
  return object;
}

struct TObjectFree {
  void operator()(TObject* object) const { FreeObject(object); }
};
template <class T>
using TObjectPtr = std::unique_ptr<T, TObjectFree>;

template <class T, class... Args>
TObjectPtr<T> MakeObject(Args&&... args) {
  return TObjectPtr<T>(NewObject<T>(std::forward<Args>(args)...));
}
