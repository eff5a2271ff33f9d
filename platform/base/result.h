// A value or the platform error code that explains why there is none.
#pragma once

#include <utility>
#include <variant>

#include "platform/api/errors.h"

namespace platform {

struct Error {
  DWORD code;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error e) : v_(e) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  DWORD error() const { return ok() ? ERROR_SUCCESS : std::get<1>(v_).code; }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(e.code) {}
  bool ok() const { return error_ == ERROR_SUCCESS; }
  explicit operator bool() const { return ok(); }
  DWORD error() const { return error_; }

 private:
  DWORD error_ = ERROR_SUCCESS;
};

// Sets the thread's last error from a failed result and returns the platform's failure value.
template <class R, class T>
R fail_with(const Result<T>& r, R failure) {
  SetLastError(r.error());
  return failure;
}

}  // namespace platform
