/*
 * Exercises the objc runtime layer that the chrome code sends messages through: selector
 * interning, classes built at run time, ivars read and written with an encoding check, and
 * objc_msgSend with typed results. Most tests start from declare_counter_class, which registers a
 * fresh NSObject subclass with two ivars and four methods and allocates one instance. The death
 * tests check that a send with the wrong types, or with a selector the class does not answer,
 * stops the process with a message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "chrome/objc_message.hpp"

namespace ostrel::objc {
namespace {

// Each test declares classes under its own names: the runtime is per process.
std::string unique_name(const char* base) {
  // The counter makes each name new, since a class name can be allocated only once per process, as
  // ClassPairRulesHold checks.
  static int counter = 0;
  return std::string(base) + "_" + std::to_string(++counter);
}

// Returns 7 rather than YES, so the test can see the BOOL value pass through unchanged.
BOOL answer_seven(id, SEL, id) { return 7; }
// Adds the argument to the stored payload: with payload 40 and value 2, the send answers 42.
std::uint64_t add_payload(id self, SEL, id, std::uint64_t value) {
  return object_getIvarChecked<std::uint64_t>(self, "payload").value() + value;
}
void store_argument(id self, SEL, id argument) { (void)object_setIvarChecked<id>(self, "last", argument); }
// A struct result checks that a Rect comes back intact through a send.
chrome::Rect make_rect(id, SEL) { return chrome::Rect{{1.5, 2.5}, {3.5, 4.5}}; }

struct Declared {
  Class cls;
  id instance;
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT can only be used in functions returning
// void; failures still fail the calling test.
Declared declare_counter_class() {
  Class cls = objc_allocateClassPair(objc_getClass("NSObject"), unique_name("Counter").c_str(), 0);
  EXPECT_NE(cls, nullptr);
  // Alignment is given as a log2 value: 3 means 8-byte alignment for the 64-bit payload.
  EXPECT_TRUE(class_addIvar(cls, "payload", sizeof(std::uint64_t), 3, "Q"));
  EXPECT_TRUE(class_addIvar(cls, "last", sizeof(id), kPointerLog2Alignment, "@"));
  EXPECT_TRUE(class_addMethod(cls, sel_registerName("answer:"), reinterpret_cast<IMP>(&answer_seven), "c@:@"));
  EXPECT_TRUE(
      class_addMethod(cls, sel_registerName("add:to:"), reinterpret_cast<IMP>(&add_payload), "Q@:@Q"));
  EXPECT_TRUE(class_addMethod(cls, sel_registerName("store:"), reinterpret_cast<IMP>(&store_argument), "v@:@"));
  EXPECT_TRUE(class_addMethod(cls, sel_registerName("rect"), reinterpret_cast<IMP>(&make_rect),
                              method_types<chrome::Rect>().c_str()));
  // Registration fixes the layout, so all ivars must be added before this call.
  objc_registerClassPair(cls);
  // The instance comes from sending alloc to the class itself, viewed as an object.
  id instance = objc_msgSend<id>(class_asObject(cls), sel_registerName("alloc"));
  return {cls, instance};
}

TEST(ChromeRuntime, SelectorsAreInternedByName) {
  // A name built at run time must give the same selector as the literal.
  EXPECT_EQ(sel_registerName("windowDidResize:"), sel_registerName(std::string("windowDidResize:").c_str()));
  EXPECT_NE(sel_registerName("windowDidResize:"), sel_registerName("windowDidMove:"));
  EXPECT_STREQ(sel_getName(sel_registerName("frame")), "frame");
}

TEST(ChromeRuntime, DeclaredClassAnswersSendsWithItsArgumentsAndResults) {
  Declared d = declare_counter_class();
  ASSERT_NE(d.instance, nil);
  EXPECT_EQ(object_getClass(d.instance), d.cls);
  // Once registered, looking the class up by its own name finds it.
  EXPECT_EQ(objc_getClass(class_getName(d.cls)), d.cls);
  EXPECT_EQ(class_getSuperclass(d.cls), objc_getClass("NSObject"));

  ASSERT_TRUE(object_setIvarChecked<std::uint64_t>(d.instance, "payload", 40));
  EXPECT_EQ(objc_msgSend<std::uint64_t>(d.instance, sel_registerName("add:to:"), nil, std::uint64_t{2}), 42u);
  EXPECT_EQ(objc_msgSend<BOOL>(d.instance, sel_registerName("answer:"), nil), 7);

  // A plain NSObject instance that is only compared by identity and then disposed.
  id argument = class_createInstance(objc_getClass("NSObject"));
  objc_msgSend<void>(d.instance, sel_registerName("store:"), argument);
  EXPECT_EQ(object_getIvarChecked<id>(d.instance, "last").value(), argument);
  EXPECT_EQ(objc_msgSend<chrome::Rect>(d.instance, sel_registerName("rect")),
            (chrome::Rect{{1.5, 2.5}, {3.5, 4.5}}));
  object_dispose(argument);
}

TEST(ChromeRuntime, IvarsAndMethodsKeepTheirDeclaredOrderAndEncodings) {
  Declared d = declare_counter_class();
  auto ivars = class_copyIvarList(d.cls);
  ASSERT_EQ(ivars.size(), 2u);
  EXPECT_STREQ(ivar_getName(ivars[0]), "payload");
  EXPECT_STREQ(ivar_getTypeEncoding(ivars[0]), "Q");
  EXPECT_STREQ(ivar_getName(ivars[1]), "last");
  // last must be pointer-aligned and start after payload's 8 bytes; padding between them is
  // allowed.
  EXPECT_EQ(ivar_getOffset(ivars[1]) % alignof(id), 0);
  EXPECT_GE(ivar_getOffset(ivars[1]), ivar_getOffset(ivars[0]) + static_cast<std::ptrdiff_t>(sizeof(std::uint64_t)));
  auto methods = class_copyMethodList(d.cls);
  // Methods are listed in the order they were added (answer:, add:to:, store:, rect), so index 1
  // is add:to:.
  ASSERT_EQ(methods.size(), 4u);
  EXPECT_STREQ(sel_getName(methods[1].name), "add:to:");
  EXPECT_EQ(methods[1].types, "Q@:@Q");
}

TEST(ChromeRuntime, MessageToNilAnswersZero) {
  // Each result type, including a struct and void, comes back zeroed when the receiver is nil,
  // whether or not any class answers the selector.
  EXPECT_EQ(objc_msgSend<BOOL>(nil, sel_registerName("windowShouldClose:"), nil), 0);
  EXPECT_EQ(objc_msgSend<std::uint64_t>(nil, sel_registerName("x:y:"), nil, std::uint64_t{9}), 0u);
  EXPECT_EQ(objc_msgSend<id>(nil, sel_registerName("delegate")), nil);
  EXPECT_EQ(objc_msgSend<chrome::Rect>(nil, sel_registerName("frame")), chrome::Rect{});
  objc_msgSend<void>(nil, sel_registerName("windowWillClose:"), nil);
}

TEST(ChromeRuntime, IvarAccessWithAnotherEncodingIsRefused) {
  Declared d = declare_counter_class();
  auto wrong_read = object_getIvarChecked<id>(d.instance, "payload");
  ASSERT_FALSE(wrong_read);
  // The error text names the ivar's declared encoding.
  EXPECT_NE(wrong_read.error().find("declared as Q"), std::string::npos);
  // last is declared "@", so writing it as void* is refused even with a null value.
  EXPECT_FALSE(object_setIvarChecked<void*>(d.instance, "last", nullptr));
  EXPECT_FALSE(object_getIvarChecked<id>(d.instance, "missing"));
  EXPECT_FALSE(object_getIvarChecked<id>(nil, "last"));
}

TEST(ChromeRuntime, ClassPairRulesHold) {
  Class root = objc_getClass("NSObject");
  const std::string name = unique_name("Pair");
  Class cls = objc_allocateClassPair(root, name.c_str(), 0);
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(objc_getClass(name.c_str()), nullptr) << "not found before registration";
  // Allocating the same name again is refused, even before the first pair is registered.
  EXPECT_EQ(objc_allocateClassPair(root, name.c_str(), 0), nullptr) << "a name is taken once";
  EXPECT_TRUE(class_addIvar(cls, "a", sizeof(id), kPointerLog2Alignment, "@"));
  EXPECT_FALSE(class_addIvar(cls, "a", sizeof(id), kPointerLog2Alignment, "@"));
  EXPECT_TRUE(class_addMethod(cls, sel_registerName("store:"), reinterpret_cast<IMP>(&store_argument), "v@:@"));
  EXPECT_FALSE(class_addMethod(cls, sel_registerName("store:"), reinterpret_cast<IMP>(&store_argument), "v@:@"));
  objc_registerClassPair(cls);
  // After registration the layout is fixed, so ivars can no longer be added.
  EXPECT_FALSE(class_addIvar(cls, "b", sizeof(id), kPointerLog2Alignment, "@")) << "layout is fixed once registered";
  EXPECT_EQ(objc_getClass("NoSuchClassAnywhere"), nullptr);
}

TEST(ChromeRuntime, SubclassInheritsIvarsMethodsAndAlloc) {
  Declared base = declare_counter_class();
  // The subclass adds its own ivar on top of the base's two.
  Class sub = objc_allocateClassPair(base.cls, unique_name("SubCounter").c_str(), 0);
  ASSERT_TRUE(class_addIvar(sub, "extra", sizeof(id), kPointerLog2Alignment, "@"));
  objc_registerClassPair(sub);
  id obj = objc_msgSend<id>(class_asObject(sub), sel_registerName("alloc"));
  ASSERT_NE(obj, nil);
  ASSERT_TRUE(object_setIvarChecked<std::uint64_t>(obj, "payload", 1));
  ASSERT_TRUE(object_setIvarChecked<id>(obj, "extra", obj));
  // The inherited add:to: reads the inherited payload: 1 + 1 = 2.
  EXPECT_EQ(objc_msgSend<std::uint64_t>(obj, sel_registerName("add:to:"), nil, std::uint64_t{1}), 2u);
  EXPECT_EQ(object_getIvarChecked<id>(obj, "extra").value(), obj);
  // extra was written after payload; payload still reading 1 shows that the subclass ivar does not
  // overlap the base ones.
  EXPECT_EQ(object_getIvarChecked<std::uint64_t>(obj, "payload").value(), 1u) << "ivars do not overlap";
}

using ChromeRuntimeDeathTest = ::testing::Test;

// answer: is registered as returning c, so a send expecting void is stopped, and the message
// quotes the registered encoding; gtest runs suites named with DeathTest first.
TEST_F(ChromeRuntimeDeathTest, SendWithTypesOtherThanRegisteredStops) {
  Declared d = declare_counter_class();
  EXPECT_DEATH(objc_msgSend<void>(d.instance, sel_registerName("answer:"), nil), "registered as c@:@");
}

TEST_F(ChromeRuntimeDeathTest, UnansweredSelectorStops) {
  Declared d = declare_counter_class();
  EXPECT_DEATH(objc_msgSend<void>(d.instance, sel_registerName("noSuchMessage:"), nil), "unrecognized selector");
}

}  // namespace
}  // namespace ostrel::objc
