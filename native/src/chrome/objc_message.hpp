#pragma once
// Typed message sends and instance-variable access on top of objc_runtime.
// A send checks the method's registered type encoding against the types of
// the call; a send to nil answers zero.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.hpp"
#include "chrome/fatal_stop.hpp"
#include "chrome/geometry.hpp"
#include "chrome/objc_runtime.hpp"

namespace ostrel::objc {

template <class T>
struct Encoding;
template <>
struct Encoding<void> {
  static constexpr std::string_view value = "v";
};
template <>
struct Encoding<BOOL> {
  static constexpr std::string_view value = "c";
};
template <>
struct Encoding<std::uint64_t> {
  static constexpr std::string_view value = "Q";
};
template <>
struct Encoding<double> {
  static constexpr std::string_view value = "d";
};
template <>
struct Encoding<id> {
  static constexpr std::string_view value = "@";
};
template <>
struct Encoding<SEL> {
  static constexpr std::string_view value = ":";
};
template <>
struct Encoding<void*> {
  static constexpr std::string_view value = "^v";
};
template <>
struct Encoding<chrome::Point> {
  static constexpr std::string_view value = "{Point=dd}";
};
template <>
struct Encoding<chrome::Size> {
  static constexpr std::string_view value = "{Size=dd}";
};
template <>
struct Encoding<chrome::Rect> {
  static constexpr std::string_view value = "{Rect={Point=dd}{Size=dd}}";
};

// "c@:@" for BOOL(id self, SEL, id), and so on.
template <class R, class... Args>
std::string method_types() {
  std::string out(Encoding<R>::value);
  out += "@:";
  (out.append(Encoding<Args>::value), ...);
  return out;
}

[[noreturn]] void unrecognized_selector(id receiver, SEL op) noexcept;
[[noreturn]] void mismatched_send(id receiver, SEL op, std::string_view registered,
                                  std::string_view sent) noexcept;

template <class R, class... Args>
R objc_msgSend(id self, SEL op, Args... args) {
  if (self == nil) {
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return R{};
    }
  }
  const MethodRecord* method = object_findMethod(self, op);
  if (method == nullptr) unrecognized_selector(self, op);
  static const std::string sent = method_types<R, Args...>();
  if (method->types != sent) mismatched_send(self, op, method->types, sent);
  using Fn = R (*)(id, SEL, Args...);
  return reinterpret_cast<Fn>(method->imp)(self, op, args...);
}

// The address of `obj`'s instance variable `name`, if it is declared with
// exactly `types`.
ostrel::Result<void*> ivar_address(id obj, const char* name, std::string_view types, std::size_t size);

template <class T>
ostrel::Result<T> object_getIvarChecked(id obj, const char* name) {
  void* address = OSTREL_TRY(ivar_address(obj, name, Encoding<T>::value, sizeof(T)));
  T value{};
  std::memcpy(&value, address, sizeof(T));
  return value;
}

template <class T>
ostrel::Result<void> object_setIvarChecked(id obj, const char* name, T value) {
  void* address = OSTREL_TRY(ivar_address(obj, name, Encoding<T>::value, sizeof(T)));
  std::memcpy(address, &value, sizeof(T));
  return {};
}

// A selector registered at its first use and reused afterwards.
#define OSTREL_SELECTOR(name_literal)                                                  \
  ([]() -> ::ostrel::objc::SEL {                                                       \
    static const ::ostrel::objc::SEL cached = ::ostrel::objc::sel_registerName(name_literal); \
    return cached;                                                                     \
  }())

// Owns an object made by the runtime; disposes of it when dropped.
class OwnedObject {
 public:
  OwnedObject() = default;
  explicit OwnedObject(id obj) : obj_(obj) {}
  ~OwnedObject() { object_dispose(obj_); }
  OwnedObject(OwnedObject&& other) noexcept : obj_(std::exchange(other.obj_, nil)) {}
  OwnedObject& operator=(OwnedObject&& other) noexcept {
    if (this != &other) {
      object_dispose(obj_);
      obj_ = std::exchange(other.obj_, nil);
    }
    return *this;
  }
  OwnedObject(const OwnedObject&) = delete;
  OwnedObject& operator=(const OwnedObject&) = delete;
  id get() const { return obj_; }

 private:
  id obj_ = nil;
};

}  // namespace ostrel::objc
