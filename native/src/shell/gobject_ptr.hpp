/*
 * Owning wrappers for GLib handles: GObjectPtr holds one GObject reference and drops it when it is
 * destroyed, and the two unique_ptr aliases free g_malloc'd strings and GErrors.
 */
#pragma once
// RAII owners for GLib/GObject handles.
#include <memory>
#include <utility>

#include <glib-object.h>

namespace ostrel::shell {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over one reference.
  explicit GObjectPtr(T* p) : p_(p) {}
  // For a borrowed pointer: this adds a reference, whereas the explicit constructor adopts one the
  // caller already holds.
  static GObjectPtr ref(T* p) {
    if (p) g_object_ref(p);
    return GObjectPtr(p);
  }
  GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  // Taking `o` by value covers both copy and move and makes self-assignment harmless; the old
  // pointer is unreferenced when `o` dies.
  GObjectPtr& operator=(GObjectPtr o) {
    std::swap(p_, o.p_);
    return *this;
  }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~GObjectPtr() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  // The caller now owns the reference and must unref it.
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace ostrel::shell
