/*
 * Builds notification objects from a runtime class that is declared once, with a selector field
 * for the name, an object field, and two accessor methods that read them. make_notification
 * creates an instance and fills both fields, so the accessors find their variables.
 */
#include "chrome/notification.hpp"

namespace ostrel::chrome {
namespace {

using objc::id;
using objc::SEL;

SEL name_imp(id self, SEL) {
  auto name = objc::object_getIvarChecked<SEL>(self, "name");
  if (!name) fatal_stop(name.error());
  return *name;
}

id object_imp(id self, SEL) {
  auto object = objc::object_getIvarChecked<id>(self, "object");
  if (!object) fatal_stop(object.error());
  return *object;
}

objc::Class notification_class() {
  // Declared on the first call and then reused; the instance variables and methods are added
  // before the class is registered.
  static const objc::Class cls = [] {
    objc::Class c = objc::objc_allocateClassPair(objc::objc_getClass("NSObject"), "NSNotification", 0);
    if (c == nullptr) fatal_stop("the notification class could not be declared");
    const bool ok =
        objc::class_addIvar(c, "name", sizeof(SEL), objc::kPointerLog2Alignment, ":") &&
        objc::class_addIvar(c, "object", sizeof(id), objc::kPointerLog2Alignment, "@") &&
        objc::class_addMethod(c, objc::sel_registerName("name"), reinterpret_cast<objc::IMP>(&name_imp),
                              objc::method_types<SEL>().c_str()) &&
        objc::class_addMethod(c, objc::sel_registerName("object"), reinterpret_cast<objc::IMP>(&object_imp),
                              objc::method_types<id>().c_str());
    if (!ok) fatal_stop("the notification class could not be declared");
    objc::objc_registerClassPair(c);
    return c;
  }();
  return cls;
}

}  // namespace

objc::OwnedObject make_notification(const char* name, objc::id object) {
  // The returned OwnedObject owns the instance; `object` is only stored in it, not owned.
  objc::OwnedObject note(objc::class_createInstance(notification_class()));
  if (!objc::object_setIvarChecked<SEL>(note.get(), "name", objc::sel_registerName(name)) ||
      !objc::object_setIvarChecked<id>(note.get(), "object", object)) {
    fatal_stop("notification not filled");
  }
  return note;
}

}  // namespace ostrel::chrome
