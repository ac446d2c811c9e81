#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace fray {

/// Thrown when code reaches through a `Ref` whose object has been destroyed.
class DeadReferenceError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

/// Base of everything that can be destroyed while others still hold it: entities and components.
class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  /// False from the moment the object is destroyed, even before its memory is freed.
  bool IsAlive() const { return *alive_; }
  /// Shared flag that outlives the object; `Ref` reads it.
  const std::shared_ptr<bool>& Lifeline() const { return alive_; }

 protected:
  void MarkDead() { *alive_ = false; }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  friend class World;
  friend class Entity;
};

/// A handle to an entity or component that tests false once its target is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : ptr_(p), alive_(p ? static_cast<const Object*>(p)->Lifeline() : nullptr) {}
  Ref(T& p) : Ref(&p) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& o) : Ref(o.Get()) {}

  /// The target, or nullptr when unset or destroyed.
  T* Get() const { return alive_ && *alive_ ? ptr_ : nullptr; }
  explicit operator bool() const { return Get() != nullptr; }
  /// Dereference; a dead or empty handle throws `DeadReferenceError`, which ends the current callback.
  T* operator->() const { return Checked(); }
  T& operator*() const { return *Checked(); }
  bool operator==(const Ref& o) const { return Get() == o.Get(); }
  bool operator==(const T* p) const { return Get() == p; }
  void Reset() { *this = Ref(); }

 private:
  T* Checked() const {
    T* p = Get();
    if (!p) throw DeadReferenceError(ptr_ ? "use of a destroyed object" : "use of an unset reference");
    return p;
  }
  T* ptr_ = nullptr;
  std::shared_ptr<bool> alive_;
};

}  // namespace fray
