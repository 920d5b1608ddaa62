#pragma once
// Errors as values: a command or service answers either a value or an error text.
#include <string>
#include <utility>
#include <variant>

namespace ostrel {

struct Error {
  std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const std::string& error() const { return std::get<1>(v_).message; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  bool failed_ = false;
};

namespace detail {
template <class T>
T take_value(Result<T>&& r) {
  return std::move(r).value();
}
inline void take_value(Result<void>&&) {}
}  // namespace detail

}  // namespace ostrel

// Unwraps a Result: its value, or the enclosing function returns its error
// (the function must return some Result). Written as a statement expression,
// which GCC and Clang both accept:
//   auto file = OSTREL_TRY(open_file(path));
//   OSTREL_TRY(write_all(file, text));
#define OSTREL_TRY(...)                                                         \
  ({                                                                            \
    auto ostrel_try_result_ = (__VA_ARGS__);                                    \
    if (!ostrel_try_result_) return std::move(ostrel_try_result_).take_error(); \
    ::ostrel::detail::take_value(std::move(ostrel_try_result_));                \
  })
