/*
 * Implements the runtime declared in objc_runtime.hpp as free functions over one process-wide
 * Runtime, which owns every selector, class pair and allocated object in maps keyed by name or
 * address. A class is made with objc_allocateClassPair, given ivars and methods, then made
 * findable by name through objc_registerClassPair; ivars can only be added before registration,
 * while methods can be added at any time. Method and ivar lookups walk the superclass chain under
 * the runtime mutex and return pointers into records the runtime never erases. Instances are
 * created zero-filled at their class's instance size and stay in the runtime's table until
 * object_dispose.
 */
#include "chrome/objc_runtime.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace ostrel::objc {
namespace {

// The IMP behind +alloc: the message goes to a class object, so self is the class to instantiate.
id alloc_imp(id self, SEL) { return class_createInstance(static_cast<Class>(self)); }

// The runtime's tables: one per process, like the platform runtime it stands
// in for. Lookups take the lock; method bodies run outside it.
struct Runtime {
  // Guards the three tables and the class records' ivar and method lists; the public functions
  // that read or change them take it.
  std::mutex mutex;
  // Interning makes equal names give the same pointer, so method lookups compare SELs by address.
  std::unordered_map<std::string, std::unique_ptr<SelectorRecord>> selectors;
  std::unordered_map<std::string, std::unique_ptr<ClassRecord>> classes;
  // Keyed by the object's own address so object_dispose can find and free it from a bare id.
  std::unordered_map<id, std::unique_ptr<Object>> instances;
  // Stays nullptr until the constructor's make_pair_locked returns, which is how that call knows
  // it is building the root.
  Class root = nullptr;

  // Both halves of NSObject are marked registered so objc_getClass finds it, and alloc sits on its
  // metaclass, where every class object's lookup ends up through the metaclass superclass chain.
  Runtime() {
    root = make_pair_locked(nullptr, "NSObject");
    root->registered = true;
    root->metaclass->registered = true;
    add_method_locked(root->metaclass.get(), intern_locked("alloc"), reinterpret_cast<IMP>(&alloc_imp), "@@:");
  }

  // Caller holds the mutex. operator[] inserts an empty slot for an unseen name, which is then
  // filled; a known name returns its existing record.
  SEL intern_locked(const std::string& name) {
    auto& slot = selectors[name];
    if (!slot) slot = std::make_unique<SelectorRecord>(SelectorRecord{name});
    return slot.get();
  }

  // Caller holds the mutex and has checked that no class of this name exists, since emplace does
  // not replace an existing entry.
  Class make_pair_locked(Class superclass, const std::string& name) {
    auto cls = std::make_unique<ClassRecord>();
    cls->name = name;
    cls->superclass = superclass;
    // A subclass lays its ivars out after the superclass's, so inherited offsets stay valid: with
    // a superclass of size 16, new ivars start at 16 or later.
    cls->instance_size = superclass ? superclass->instance_size : 0;
    cls->metaclass = std::make_unique<ClassRecord>();
    cls->metaclass->name = name;
    cls->metaclass->is_metaclass = true;
    // The metaclass chain mirrors the class chain, so class methods are inherited; the root
    // metaclass has no superclass.
    cls->metaclass->superclass = superclass ? superclass->metaclass.get() : nullptr;
    cls->isa = cls->metaclass.get();
    // Every metaclass's isa is the root metaclass; the root metaclass, built while root is still
    // null, points at itself.
    cls->metaclass->isa = root ? root->metaclass.get() : cls->metaclass.get();
    Class raw = cls.get();
    classes.emplace(name, std::move(cls));
    return raw;
  }

  // Rejects only a selector the class itself already has; superclass methods are not searched, so
  // a subclass may override them.
  static bool add_method_locked(Class cls, SEL name, IMP imp, const char* types) {
    for (const auto& m : cls->method_list) {
      if (m->name == name) return false;
    }
    cls->method_list.push_back(std::make_unique<MethodRecord>(MethodRecord{name, imp, types}));
    return true;
  }
};

Runtime& runtime() {
  static Runtime instance;
  return instance;
}

}  // namespace

SEL sel_registerName(const char* name) {
  if (name == nullptr) return nullptr;
  Runtime& rt = runtime();
  std::lock_guard lock(rt.mutex);
  return rt.intern_locked(name);
}

// Never null, so the result can go straight into messages.
const char* sel_getName(SEL sel) { return sel ? sel->name.c_str() : "<null selector>"; }

Class objc_getClass(const char* name) {
  if (name == nullptr) return nullptr;
  Runtime& rt = runtime();
  std::lock_guard lock(rt.mutex);
  auto it = rt.classes.find(name);
  // Classes still being declared are not found.
  return it != rt.classes.end() && it->second->registered ? it->second.get() : nullptr;
}

Class objc_allocateClassPair(Class superclass, const char* name, std::size_t extra_bytes) {
  // Empty names and metaclass superclasses are refused before the lock is taken.
  if (name == nullptr || *name == '\0' || superclass == nullptr || superclass->is_metaclass) return nullptr;
  Runtime& rt = runtime();
  std::lock_guard lock(rt.mutex);
  // The count also catches names still being declared, because make_pair_locked inserts at
  // allocation.
  if (!superclass->registered || rt.classes.count(name) != 0) return nullptr;
  Class cls = rt.make_pair_locked(superclass, name);
  // extra_bytes sits before any ivar, so ivars added later are placed after it.
  cls->instance_size += extra_bytes;
  return cls;
}

bool class_addIvar(Class cls, const char* name, std::size_t size, std::uint8_t log2_alignment,
                   const char* types) {
  // Alignments above 64 bytes (log2 above 6) are refused.
  if (cls == nullptr || name == nullptr || types == nullptr || cls->is_metaclass || log2_alignment > 6) return false;
  Runtime& rt = runtime();
  std::lock_guard lock(rt.mutex);
  // Registered classes may already have instances at the old size, so their layout is fixed.
  if (cls->registered) return false;
  // Names are unique across the superclass chain, so class_getInstanceVariable's first match is
  // the only one.
  for (Class c = cls; c != nullptr; c = c->superclass) {
    for (const auto& ivar : c->ivar_list) {
      if (ivar->name == name) return false;
    }
  }
  const std::size_t alignment = std::size_t{1} << log2_alignment;
  // Rounds the current end up to the alignment: instance_size 12 with log2 3 gives (12 + 7) / 8 *
  // 8 = 16, and instance_size becomes 16 + size.
  const std::size_t offset = (cls->instance_size + alignment - 1) / alignment * alignment;
  cls->ivar_list.push_back(std::make_unique<IvarRecord>(IvarRecord{name, types, size, offset}));
  cls->instance_size = offset + size;
  return true;
}

bool class_addMethod(Class cls, SEL name, IMP imp, const char* types) {
  if (cls == nullptr || name == nullptr || imp == nullptr || types == nullptr) return false;
  Runtime& rt = runtime();
  std::lock_guard lock(rt.mutex);
  return Runtime::add_method_locked(cls, name, imp, types);
}

void objc_registerClassPair(Class cls) {
  if (cls == nullptr || cls->is_metaclass) return;
  Runtime& rt = runtime();
  std::lock_guard lock(rt.mutex);
  // Both halves are marked together so instance and class lookups agree.
  cls->registered = true;
  cls->metaclass->registered = true;
}

const char* class_getName(Class cls) { return cls ? cls->name.c_str() : "nil"; }

Class class_getSuperclass(Class cls) { return cls ? cls->superclass : nullptr; }

std::size_t class_getInstanceSize(Class cls) { return cls ? cls->instance_size : 0; }

bool class_respondsToSelector(Class cls, SEL sel) {
  if (cls == nullptr || sel == nullptr) return false;
  Runtime& rt = runtime();
  std::lock_guard lock(rt.mutex);
  // Given a metaclass, this answers for class methods.
  for (Class c = cls; c != nullptr; c = c->superclass) {
    for (const auto& m : c->method_list) {
      if (m->name == sel) return true;
    }
  }
  return false;
}

Ivar class_getInstanceVariable(Class cls, const char* name) {
  if (cls == nullptr || name == nullptr) return nullptr;
  Runtime& rt = runtime();
  std::lock_guard lock(rt.mutex);
  for (Class c = cls; c != nullptr; c = c->superclass) {
    for (const auto& ivar : c->ivar_list) {
      if (ivar->name == name) return ivar.get();
    }
  }
  return nullptr;
}

std::vector<Ivar> class_copyIvarList(Class cls) {
  std::vector<Ivar> out;
  if (cls == nullptr) return out;
  Runtime& rt = runtime();
  std::lock_guard lock(rt.mutex);
  // Only the class's own ivars, in declared order; inherited ones are not included.
  for (const auto& ivar : cls->ivar_list) out.push_back(ivar.get());
  return out;
}

std::vector<MethodRecord> class_copyMethodList(Class cls) {
  std::vector<MethodRecord> out;
  if (cls == nullptr) return out;
  Runtime& rt = runtime();
  std::lock_guard lock(rt.mutex);
  // The records are copied, so the result does not depend on the runtime's lists.
  for (const auto& m : cls->method_list) out.push_back(*m);
  return out;
}

const char* ivar_getName(Ivar ivar) { return ivar ? ivar->name.c_str() : nullptr; }
const char* ivar_getTypeEncoding(Ivar ivar) { return ivar ? ivar->types.c_str() : nullptr; }
std::ptrdiff_t ivar_getOffset(Ivar ivar) { return ivar ? static_cast<std::ptrdiff_t>(ivar->offset) : 0; }

Class object_getClass(id obj) { return obj ? obj->isa : nullptr; }

const MethodRecord* object_findMethod(id receiver, SEL sel) {
  if (receiver == nullptr || sel == nullptr) return nullptr;
  Runtime& rt = runtime();
  std::lock_guard lock(rt.mutex);
  // Starting at isa means a class object receiver searches its metaclass chain and finds class
  // methods such as alloc.
  for (Class c = receiver->isa; c != nullptr; c = c->superclass) {
    for (const auto& m : c->method_list) {
      if (m->name == sel) return m.get();
    }
  }
  return nullptr;
}

id class_createInstance(Class cls) {
  if (cls == nullptr || cls->is_metaclass) return nullptr;
  auto obj = std::make_unique<Object>();
  obj->isa = cls;
  // Zero-filled storage means object ivars never written read as nil.
  obj->ivars.assign(cls->instance_size, std::byte{0});
  Runtime& rt = runtime();
  // The object is built outside the lock; only the table insert needs it.
  std::lock_guard lock(rt.mutex);
  id raw = obj.get();
  rt.instances.emplace(raw, std::move(obj));
  return raw;
}

void object_dispose(id obj) {
  if (obj == nullptr) return;
  // The object is moved out under the lock and destroyed when doomed leaves scope, after the lock
  // is released.
  std::unique_ptr<Object> doomed;
  Runtime& rt = runtime();
  {
    std::lock_guard lock(rt.mutex);
    auto it = rt.instances.find(obj);
    // An id the runtime does not hold, including one already disposed, is ignored.
    if (it == rt.instances.end()) return;
    doomed = std::move(it->second);
    rt.instances.erase(it);
  }
}

}  // namespace ostrel::objc
