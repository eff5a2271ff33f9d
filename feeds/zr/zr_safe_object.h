// CZrSafeObject: the reference-counted base of the feed reader's long-lived objects (categories,
// channels, loaders, the storage), and CZrSafeObjectPtr<T>, which holds one reference.
// The count is atomic: the service, update and window threads hold the same objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

class CZrSafeObject {
 public:
  CZrSafeObject() = default;
  CZrSafeObject(const CZrSafeObject&) = delete;
  CZrSafeObject& operator=(const CZrSafeObject&) = delete;
  virtual ~CZrSafeObject() = default;

  std::int32_t AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The holder that drops the last reference destroys the object.
  std::int32_t Release() {
    std::int32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t GetRefCount() const { return refs_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int32_t> refs_{0};
};

template <class T>
class CZrSafeObjectPtr {
 public:
  CZrSafeObjectPtr() = default;
  CZrSafeObjectPtr(std::nullptr_t) {}
  CZrSafeObjectPtr(T* object) { Assign(object); }
  CZrSafeObjectPtr(const CZrSafeObjectPtr& other) { Assign(other.object_); }
  CZrSafeObjectPtr(CZrSafeObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~CZrSafeObjectPtr() { Assign(nullptr); }

  CZrSafeObjectPtr& operator=(T* object) {
    Assign(object);
    return *this;
  }
  CZrSafeObjectPtr& operator=(const CZrSafeObjectPtr& other) {
    Assign(other.object_);
    return *this;
  }
  CZrSafeObjectPtr& operator=(CZrSafeObjectPtr&& other) noexcept {
    if (this != &other) {
      Assign(nullptr);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const CZrSafeObjectPtr& other) const { return object_ == other.object_; }
  bool operator==(std::nullptr_t) const { return object_ == nullptr; }

 private:
  // The new object gains its reference before the old one loses its own, so assigning an
  // object to the pointer that already holds it never destroys it.
  void Assign(T* object) {
    if (object) object->AddRef();
    T* old = std::exchange(object_, object);
    if (old) old->Release();
  }

  T* object_ = nullptr;
};
