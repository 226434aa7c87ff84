// Move-only owners for Win32 handles: each closes its handle exactly once.
#pragma once

#include <windows.h>

#include <utility>

namespace helper {

// Owns one value of a handle kind described by Traits: `invalid()`, the empty value;
// `is_valid(value)`; `close(value)`.
template <class Traits>
class UniqueResource {
 public:
  using Value = typename Traits::Value;

  UniqueResource() = default;
  explicit UniqueResource(Value value) : value_(value) {}
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { reset(); }

  Value get() const { return value_; }
  bool valid() const { return Traits::is_valid(value_); }
  explicit operator bool() const { return valid(); }

  // Gives up ownership without closing.
  Value release() { return std::exchange(value_, Traits::invalid()); }

  // Closes the owned value, if any, and owns `value` instead.
  void reset(Value value = Traits::invalid()) {
    Value old = std::exchange(value_, value);
    if (Traits::is_valid(old)) Traits::close(old);
  }

 private:
  Value value_ = Traits::invalid();
};

// Kernel handles: files, pipes, processes, threads. Win32 uses both NULL and
// INVALID_HANDLE_VALUE for "no handle", depending on the call.
struct KernelHandleTraits {
  using Value = HANDLE;
  static HANDLE invalid() { return nullptr; }
  static bool is_valid(HANDLE value) { return value != nullptr && value != INVALID_HANDLE_VALUE; }
  static void close(HANDLE value) { CloseHandle(value); }
};

using UniqueHandle = UniqueResource<KernelHandleTraits>;

}  // namespace helper
