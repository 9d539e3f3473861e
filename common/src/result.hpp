#pragma once

#include <utility>
#include <variant>

namespace tessorin {

// The value-or-error outcome of every fallible operation. Errors travel as values so that no
// C++ exception ever crosses a layer of the addons.
template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Result of an operation that produces nothing on success.
struct Done {};

}  // namespace tessorin

// Declares `name` as the value of a Result expression, or returns its error from the enclosing
// function (which must return a Result with the same error type).
#define TESSORIN_TRY(name, expression)                         \
  auto name##_result = (expression);                           \
  if (!name##_result) return std::move(name##_result).error(); \
  auto name = std::move(name##_result).value()
