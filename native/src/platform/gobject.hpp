#pragma once
// RAII owners for GLib and GObject handles.
#include <memory>
#include <utility>

#include <glib-object.h>

namespace ostrel::platform {

// Holds one reference to a GObject; copies take a reference of their own.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over one reference (a "transfer full" return value).
  explicit GObjectPtr(T* p) : p_(p) {}
  // Takes a new reference (a "transfer none" value kept beyond the call).
  static GObjectPtr ref(T* p) {
    if (p) g_object_ref(p);
    return GObjectPtr(p);
  }
  GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  GObjectPtr& operator=(GObjectPtr o) {
    std::swap(p_, o.p_);
    return *this;
  }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~GObjectPtr() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  void reset(T* p = nullptr) { GObjectPtr(p).swap(*this); }
  void swap(GObjectPtr& o) noexcept { std::swap(p_, o.p_); }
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

struct GHashTableDeleter {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableDeleter>;

// A list that owns a reference to each of its GObject elements.
struct GObjectListDeleter {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using GObjectListPtr = std::unique_ptr<GList, GObjectListDeleter>;

// The message of an error taken over from a GLib call, or `fallback`.
inline const char* error_message(const GErrorPtr& error, const char* fallback = "") {
  return error && error->message ? error->message : fallback;
}

}  // namespace ostrel::platform
