// A value or an error, for operations whose caller decides what a failure means.
#pragma once

#include <utility>
#include <variant>

namespace helper {

template <class E>
struct Failure {
  E error;
};

// Wraps an error for returning as a Result. The decay lets an lvalue argument yield a Failure
// holding its own copy; the type must match the Result's error type exactly, since one Failure
// type does not convert to another.
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

// Holds a T at index 0 or an E at index 1. The implicit constructors let a function return either
// a T or fail(e). value() or error() on the other alternative throws std::bad_variant_access, so
// check ok() first.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

}  // namespace helper
