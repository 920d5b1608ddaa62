#pragma once
// A minimal object runtime of our own: classes declared while the program
// runs (a base class, instance variables, methods, a metaclass for class
// methods), selectors interned by name, and objects whose instance variables
// are found by name. Message sends live in objc_message.hpp.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::objc {

struct ClassRecord;
struct SelectorRecord;
struct IvarRecord;

// Every object, including a class, starts with the class it is an instance of.
struct Object {
  ClassRecord* isa = nullptr;
  std::vector<std::byte> ivars;  // instance-variable storage, zeroed at alloc
};

using id = Object*;
using Class = ClassRecord*;
using SEL = const SelectorRecord*;
using Ivar = const IvarRecord*;
using IMP = void (*)();
using BOOL = signed char;

inline constexpr id nil = nullptr;
inline constexpr BOOL YES = 1;
inline constexpr BOOL NO = 0;

// log2 of a pointer's alignment, as class_addIvar takes it.
inline constexpr std::uint8_t kPointerLog2Alignment = alignof(void*) == 8 ? 3 : 2;

struct SelectorRecord {
  std::string name;
};

struct IvarRecord {
  std::string name;
  std::string types;
  std::size_t size = 0;
  std::size_t offset = 0;
};

struct MethodRecord {
  SEL name = nullptr;
  IMP imp = nullptr;
  std::string types;
};

struct ClassRecord : Object {
  std::string name;
  ClassRecord* superclass = nullptr;
  bool is_metaclass = false;
  bool registered = false;
  std::size_t instance_size = 0;
  std::vector<std::unique_ptr<IvarRecord>> ivar_list;  // own ivars, declared order
  std::vector<std::unique_ptr<MethodRecord>> method_list;  // own methods, added order
  std::unique_ptr<ClassRecord> metaclass;              // class methods live here
};

SEL sel_registerName(const char* name);
const char* sel_getName(SEL sel);

// Only registered classes are found by name.
Class objc_getClass(const char* name);
// nullptr when the name is taken (registered or still being declared).
Class objc_allocateClassPair(Class superclass, const char* name, std::size_t extra_bytes);
// Only before the pair is registered; false on a duplicate name.
bool class_addIvar(Class cls, const char* name, std::size_t size, std::uint8_t log2_alignment,
                   const char* types);
// false when the class already has a method for that selector.
bool class_addMethod(Class cls, SEL name, IMP imp, const char* types);
void objc_registerClassPair(Class cls);

const char* class_getName(Class cls);
Class class_getSuperclass(Class cls);
std::size_t class_getInstanceSize(Class cls);
bool class_respondsToSelector(Class cls, SEL sel);
// Searches the class and its superclasses.
Ivar class_getInstanceVariable(Class cls, const char* name);
std::vector<Ivar> class_copyIvarList(Class cls);
std::vector<MethodRecord> class_copyMethodList(Class cls);

const char* ivar_getName(Ivar ivar);
const char* ivar_getTypeEncoding(Ivar ivar);
std::ptrdiff_t ivar_getOffset(Ivar ivar);

// For a class object this is its metaclass.
Class object_getClass(id obj);
inline id class_asObject(Class cls) { return cls; }

// The method a send of `sel` to `receiver` runs, searching superclasses;
// nullptr when none answers it.
const MethodRecord* object_findMethod(id receiver, SEL sel);

// Objects made by `alloc` are owned by the runtime until disposed; those never
// disposed live as long as the process.
id class_createInstance(Class cls);
void object_dispose(id obj);

}  // namespace ostrel::objc
