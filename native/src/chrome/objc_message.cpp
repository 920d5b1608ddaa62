/*
 * Out-of-line parts of the typed message sends: the two fatal reports for a bad send, and the
 * checked lookup that turns an instance variable's name into an address.
 */
#include "chrome/objc_message.hpp"

namespace ostrel::objc {

void unrecognized_selector(id receiver, SEL op) noexcept {
  chrome::fatal_stop(std::string("unrecognized selector ") + sel_getName(op) + " sent to an instance of " +
                     class_getName(object_getClass(receiver)));
}

void mismatched_send(id receiver, SEL op, std::string_view registered, std::string_view sent) noexcept {
  chrome::fatal_stop(std::string(sel_getName(op)) + " sent to an instance of " +
                     class_getName(object_getClass(receiver)) + " with types " + std::string(sent) +
                     ", registered as " + std::string(registered));
}

// Checks in turn for a nil object, a missing variable, a type encoding that differs from `types`,
// and storage smaller than `size`, and returns the first failure as an error. Otherwise the
// address is the variable's offset into the object's ivar storage.
ostrel::Result<void*> ivar_address(id obj, const char* name, std::string_view types, std::size_t size) {
  if (obj == nil) return ostrel::make_error(std::string("no object to read instance variable ") + name);
  Ivar ivar = class_getInstanceVariable(object_getClass(obj), name);
  if (ivar == nullptr) {
    return ostrel::make_error(std::string("class ") + class_getName(object_getClass(obj)) +
                              " has no instance variable " + name);
  }
  if (types != ivar_getTypeEncoding(ivar)) {
    return ostrel::make_error(std::string("instance variable ") + name + " is declared as " +
                              ivar_getTypeEncoding(ivar) + ", not " + std::string(types));
  }
  if (ivar->size < size) {
    return ostrel::make_error(std::string("instance variable ") + name + " is too small for its type");
  }
  return static_cast<void*>(obj->ivars.data() + ivar_getOffset(ivar));
}

}  // namespace ostrel::objc
