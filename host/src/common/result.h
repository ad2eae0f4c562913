// A value or the user-facing text of the failure that prevented it: the one result type of the host's layers
// (the picture code, the platform layer and the host logic).
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tesvo {

struct Failure {
  std::string text;
};

template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const std::string& error() const { return std::get<1>(state_).text; }

 private:
  std::variant<T, Failure> state_;
};

// For operations whose success carries nothing.
struct Done {};

}  // namespace tesvo
