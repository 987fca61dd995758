/*
 * Keeps two kinds of link between components. In ownership, an owner lists its components and
 * frees them when it goes. In free notification, both partners hold the link, so either one hears
 * when the other is freed. A component joins its owner's list as soon as it is built, but the
 * owner's Notification waits until AfterConstruction. Teardown undoes both kinds of link.
 */
#include "classlib/Component.h"

#include <algorithm>

namespace {

void Erase(std::vector<TComponent*>& list, TComponent* component) {
  list.erase(std::remove(list.begin(), list.end(), component), list.end());
}

}  // namespace

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() { Teardown(); }

void TComponent::AfterConstruction() {
  if (owner_) owner_->Notification(this, opInsert);
}

void TComponent::BeforeDestruction() { Teardown(); }

// Runs from both BeforeDestruction and the destructor, so tornDown_ lets only the first call act.
// The order is partners, then owned components, then the owner. The loop over components_ ends
// because each freed child's own Teardown removes it from this list through Remove.
void TComponent::Teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  state_ |= csDestroying;
  // Each partner forgets this one before it hears of it, so it cannot call back into a
  // list being walked.
  while (!freeNotifies_.empty()) {
    // Popping before the partner hears keeps this list consistent even if the partner's
    // Notification calls back into this component.
    TComponent* partner = freeNotifies_.back();
    freeNotifies_.pop_back();
    Erase(partner->freeNotifies_, this);
    partner->Notification(this, opRemove);
  }
  // Freed last-created first; each one leaves the list as it goes.
  while (!components_.empty()) FreeObject(components_.back());
  if (owner_) {
    // The owner hears first, and through it every other owned component, while this component is
    // still in its list; only then does it leave.
    owner_->Notification(this, opRemove);
    owner_->Remove(this);
    owner_ = nullptr;
  }
}

// An empty name never matches, so any number of components may stay unnamed without colliding.
TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* component : components_)
    if (SameText(component->name_, name)) return component;
  return nullptr;
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (owner_) {
    TComponent* other = owner_->FindComponent(name);
    // Renaming to a different case of the same name finds this component itself, which is allowed.
    if (other && other != this)
      throw EComponentError(Format("A component named %s already exists", {name}));
  }
  name_ = name;
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component) RemoveFreeNotification(component);
  // An owned component may leave the list while it hears the news: the index is kept
  // inside the list as it shrinks.
  for (int i = ComponentCount() - 1; i >= 0; --i) {
    // Example: with three components, if notifying index 2 makes two of them leave, the count
    // drops to 1 and the next i is clamped from 1 to 0.
    if (i >= ComponentCount()) i = ComponentCount() - 1;
    if (i < 0) break;
    components_[static_cast<std::size_t>(i)]->Notification(component, operation);
  }
}

// Null and self are ignored, and neither side ever gets a duplicate entry, so one
// RemoveFreeNotification clears the link.
void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
    freeNotifies_.push_back(component);
  if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
      component->freeNotifies_.end())
    component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  Erase(freeNotifies_, component);
  Erase(component->freeNotifies_, this);
}

// Only the two loading flags are cleared; writing, designing and destroying stay as they were.
void TComponent::Loaded() { state_ &= ~static_cast<TComponentState>(csLoading | csReading); }

void TComponent::SetState(TComponentStateFlag flag, bool on) {
  if (on)
    state_ |= flag;
  else
    state_ &= ~static_cast<TComponentState>(flag);
}

void TComponent::Remove(TComponent* component) { Erase(components_, component); }
