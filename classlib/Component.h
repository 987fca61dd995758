// TPersistent and TComponent of the class library, as far as the components need them: a
// component may have an owner, which frees it with itself; it has a name, unique among the
// components of its owner; it hears through Notification when a component joins or leaves
// its owner, or when a component it asked FreeNotification of is freed; and it is told
// through Loaded when a form has finished setting its properties.
//
// Components whose set-up or tear-down runs their own overrides are made with NewObject and
// freed with FreeObject (Objects.h): AfterConstruction tells the owner's components of the
// new one, BeforeDestruction frees the owned components and tells the others it is going.
// A component freed with plain delete still tells the others, from the base destructor.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "classlib/Objects.h"
#include "classlib/SysUtils.h"

class TPersistent : public TObject {
 public:
  TPersistent() = default;
  // Holders of values copy their own fields; the object base carries nothing to copy.
  TPersistent(const TPersistent&) : TObject() {}
  TPersistent& operator=(const TPersistent&) { return *this; }
  ~TPersistent() override = default;
};

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,     // from BeginLoading until Loaded
  csReading = 1u << 1,     // a form is setting the stored properties
  csWriting = 1u << 2,     // the component is being written to a form
  csDestroying = 1u << 3,  // being freed
  csDesigning = 1u << 4,   // on a form being designed
};
using TComponentState = unsigned;

class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

class TComponent : public TPersistent {
 public:
  // An owned component is freed by its owner unless it is freed first.
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // The owner and its components hear of the new component (opInsert).
  void AfterConstruction() override;
  // Marks the component destroying, tells the components that asked FreeNotification, frees
  // the owned components, then leaves the owner, whose components hear of it (opRemove).
  void BeforeDestruction() override;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }
  // The owned component of that name (without regard to case), or nullptr.
  TComponent* FindComponent(const std::string& name) const;

  const std::string& Name() const { return name_; }
  // Raises EComponentError "A component named %s already exists" when another component of
  // the owner has the name.
  virtual void SetName(const std::string& name);

  // component joined (opInsert) or is leaving (opRemove) the owner, or is a freed component
  // this one asked FreeNotification of. The base forgets a leaving component and passes the
  // news on to every owned component.
  virtual void Notification(TComponent* component, TOperation operation);
  // Asks to hear (through Notification, opRemove) when component is freed; it hears of this
  // one likewise.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  TComponentState ComponentState() const { return state_; }
  // A form sets csLoading and csReading while it assigns a component's stored properties,
  // then calls Loaded.
  void BeginLoading() { state_ |= csLoading | csReading; }
  virtual void Loaded();
  void SetWriting(bool writing) { SetState(csWriting, writing); }
  void SetDesigning(bool designing) { SetState(csDesigning, designing); }

 protected:
  // For an override of BeforeDestruction that must act as destroying before the base tears
  // the component down.
  void MarkDestroying() { state_ |= csDestroying; }

 private:
  void SetState(TComponentStateFlag flag, bool on);
  void Teardown();
  void Remove(TComponent* component);

  TComponent* owner_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  std::string name_;
  TComponentState state_ = 0;
  bool tornDown_ = false;
};
