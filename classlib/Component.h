// TPersistent and TComponent of the class library, as far as the components need them: a
// component may have an owner, which frees it with itself, and is told through Loaded when a
// form has finished setting its properties. A component whose tear-down calls its own
// virtual operations does it in BeforeDestruction, which its owner (or FreeComponent) runs
// before the destructor.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class TPersistent {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = default;
  TPersistent& operator=(const TPersistent&) = default;
  virtual ~TPersistent() = default;
};

enum TComponentStateFlag : unsigned { csLoading = 1u << 0, csDestroying = 1u << 1 };
using TComponentState = unsigned;

class TComponent : public TPersistent {
 public:
  // An owned component is freed by its owner unless it is freed first.
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }

  TComponentState ComponentState() const { return state_; }
  // A form sets csLoading while it assigns a component's stored properties, then calls Loaded.
  void BeginLoading() { state_ |= csLoading; }
  virtual void Loaded();
  // Runs before the destructor, while overrides still answer; sets csDestroying.
  virtual void BeforeDestruction() { state_ |= csDestroying; }

 private:
  void Remove(TComponent* component);

  TComponent* owner_;
  std::vector<TComponent*> components_;
  TComponentState state_ = 0;
  std::string name_;
};

// BeforeDestruction, then delete; nothing for nullptr.
void FreeComponent(TComponent* component);

struct TComponentFree {
  void operator()(TComponent* component) const { FreeComponent(component); }
};
template <class T>
using TComponentPtr = std::unique_ptr<T, TComponentFree>;
