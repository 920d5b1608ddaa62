/*
 * Tests the delegate chain that setup_traffic_light_positioner builds in front of a window model's
 * delegate. Each installation puts a new delegate object of a newly declared class in front of the
 * current delegate, and keeps the previous one in its super_delegate ivar. The fixture puts a
 * recording shell delegate at the end of the chain. It also gives the window an emitter that
 * writes "emit:<event>" into the same log, so one ordered log shows broadcasts and forwarded
 * messages together. Tests drive full-screen transitions, resizes and closing, or send messages
 * directly. They check per-link counts, unchanged answers, button placement and failure texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "chrome/notification.hpp"
#include "chrome/traffic_light_positioner.hpp"
#include "chrome/window_model.hpp"
#include "recording_delegate.hpp"

namespace ostrel::chrome {
namespace {

using objc::id;
using testing::Recorder;

// A window whose own delegate records what reaches the end of the chain and
// whose emitter writes into the same log.
class ChromeDelegateChain : public ::testing::Test {
 protected:
  void SetUp() override {
    // The emitter logs the event before it decides whether to fail. A failed broadcast therefore
    // still leaves its "emit:" entry, and fail_emits only changes the returned result.
    window = WindowModel::create("main", {1200.0, 800.0},
                                 [this](const std::string& event, const nlohmann::json& payload) -> Result<void> {
                                   recorder.log.push_back("emit:" + event);
                                   payloads.push_back(payload);
                                   if (fail_emits) return make_error("no web view");
                                   return {};
                                 });
    // The shell delegate is set before any installation, so it ends up at the far end of every
    // chain the tests build.
    shell_delegate = testing::make_recording_delegate(recorder);
    window->set_delegate(shell_delegate.get());
  }

  void install(int times) {
    // A fatal assertion here only returns from this helper. The calling test keeps running after a
    // failed installation.
    for (int i = 0; i < times; ++i) ASSERT_TRUE(setup_traffic_light_positioner(window->handle()));
  }

  void displace_buttons() {
    View& close = window->button(ButtonKind::Close);
    // Moves the close button to x 100 and keeps its y. Placement puts it at 18, so a later 18
    // shows that placement ran again.
    close.set_frame_origin(Point{100.0, close.frame().origin.y});
  }
  double close_x() { return window->button(ButtonKind::Close).frame().origin.x; }

  // Follows one link back: super_delegate holds whatever delegate was current when this delegate
  // was installed.
  static id super_of(id delegate) { return objc::object_getIvarChecked<id>(delegate, "super_delegate").value(); }

  Recorder recorder;
  std::vector<nlohmann::json> payloads;
  bool fail_emits = false;
  std::shared_ptr<WindowModel> window;
  objc::OwnedObject shell_delegate;
};

TEST_F(ChromeDelegateChain, EachInstallationDeclaresAFreshClassChainedInFront) {
  install(1);
  id first = window->delegate();
  const std::string first_class = objc::class_getName(objc::object_getClass(first));
  // 40 characters is the 20-character prefix "windowDelegate_main_" plus the 20-character random
  // suffix that ChromeClassName checks.
  ASSERT_EQ(first_class.size(), 40u);
  EXPECT_EQ(first_class.rfind("windowDelegate_main_", 0), 0u);
  const std::string suffix = first_class.substr(20);
  EXPECT_TRUE(std::all_of(suffix.begin(), suffix.end(), [](unsigned char c) { return std::isalnum(c); }));
  // The class derives directly from NSObject, not from the previous delegate's class. Chaining
  // happens only through the ivar.
  EXPECT_EQ(objc::class_getSuperclass(objc::object_getClass(first)), objc::objc_getClass("NSObject"));
  EXPECT_EQ(super_of(first), shell_delegate.get());

  install(1);
  id second = window->delegate();
  const std::string second_class = objc::class_getName(objc::object_getClass(second));
  // The second installation must create a new object of a different class that sits in front of
  // the first. The first must still point at the shell delegate.
  EXPECT_NE(second, first);
  EXPECT_EQ(second_class.substr(0, 20), first_class.substr(0, 20));
  EXPECT_NE(second_class, first_class);
  EXPECT_EQ(super_of(second), first);
  EXPECT_EQ(super_of(first), shell_delegate.get());
  for (id d : {first, second}) {
    // Each link starts with no toolbar and refers to the same native window.
    EXPECT_EQ(objc::object_getIvarChecked<id>(d, "toolbar").value(), objc::nil);
    EXPECT_EQ(objc::object_getIvarChecked<id>(d, "window").value(), window->ns_window());
  }
}

TEST_F(ChromeDelegateChain, DelegateClassHasTheFourIvarsAndTwentyMethodsInOrder) {
  install(1);
  objc::Class cls = objc::object_getClass(window->delegate());
  auto ivars = objc::class_copyIvarList(cls);
  const std::vector<std::pair<std::string, std::string>> expected_ivars{
      {"window", "@"}, {"app_box", "^v"}, {"toolbar", "@"}, {"super_delegate", "@"}};
  ASSERT_EQ(ivars.size(), expected_ivars.size());
  for (std::size_t i = 0; i < ivars.size(); ++i) {
    EXPECT_EQ(objc::ivar_getName(ivars[i]), expected_ivars[i].first);
    EXPECT_EQ(objc::ivar_getTypeEncoding(ivars[i]), expected_ivars[i].second);
  }
  auto methods = objc::class_copyMethodList(cls);
  const auto& selectors = testing::delegate_selectors();
  ASSERT_EQ(methods.size(), selectors.size());
  for (std::size_t i = 0; i < methods.size(); ++i) {
    EXPECT_EQ(objc::sel_getName(methods[i].name), selectors[i]);
    const std::string& s = selectors[i];
    // The expected encodings use Q for a 64-bit unsigned value, c for a BOOL return and v for
    // void. Each encoding is followed by self (@), the selector (:) and the object argument. The
    // options selector also takes and returns a Q.
    const char* types = s == "window:willUseFullScreenPresentationOptions:" ? "Q@:@Q"
                        : (s == "windowShouldClose:" || s == "draggingEntered:" || s == "prepareForDragOperation:" ||
                           s == "performDragOperation:")
                            ? "c@:@"
                            : "v@:@";
    EXPECT_EQ(methods[i].types, types) << s;
  }
  // The class object's own class, its metaclass, must have no methods added.
  EXPECT_TRUE(objc::class_copyMethodList(objc::object_getClass(objc::class_asObject(cls))).empty())
      << "no class methods of its own";
}

TEST_F(ChromeDelegateChain, ButtonsArePlacedRightAfterInstallation) {
  install(1);
  // Right after installation the close button sits at x 18 and zoom at x 58. The title bar
  // container is 40 high.
  EXPECT_DOUBLE_EQ(close_x(), 18.0);
  EXPECT_DOUBLE_EQ(window->button(ButtonKind::Zoom).frame().origin.x, 58.0);
  EXPECT_DOUBLE_EQ(window->title_bar_container().frame().size.height, 40.0);
}

TEST_F(ChromeDelegateChain, EveryForwardOnlySelectorReachesTheShellDelegateOnceThroughThreeLinks) {
  // With three links, each forward-only selector must reach the shell exactly once with the
  // identical argument, and no link may broadcast anything.
  install(3);
  objc::OwnedObject argument = make_notification("TestNotification", window->ns_window());
  const std::vector<std::string> void_selectors{
      "windowWillClose:",        "windowDidMove:",          "windowDidChangeBackingProperties:",
      "windowDidBecomeKey:",     "windowDidResignKey:",     "concludeDragOperation:",
      "draggingExited:",         "windowDidFailToEnterFullScreen:", "effectiveAppearanceDidChange:",
      "effectiveAppearanceDidChangedOnMainThread:"};
  for (const std::string& s : void_selectors) {
    recorder.received.clear();
    objc::objc_msgSend<void>(window->delegate(), objc::sel_registerName(s.c_str()), argument.get());
    ASSERT_EQ(recorder.received.size(), 1u) << s;
    EXPECT_EQ(recorder.received[0].selector, s);
    EXPECT_EQ(recorder.received[0].argument, argument.get()) << s << " passes the very same object";
  }
  EXPECT_TRUE(std::none_of(recorder.log.begin(), recorder.log.end(),
                           [](const std::string& e) { return e.rfind("emit:", 0) == 0; }));
}

TEST_F(ChromeDelegateChain, AnswersComeBackUnchangedAlongTheChain) {
  install(3);
  id window_object = window->ns_window();
  const std::vector<std::string> bool_selectors{"windowShouldClose:", "draggingEntered:", "prepareForDragOperation:",
                                                "performDragOperation:"};
  // A BOOL value of 7 checks that no link turns a non-zero answer into YES on the way back.
  for (objc::BOOL answer : {objc::NO, objc::YES, objc::BOOL{7}}) {
    recorder.bool_answer = answer;
    for (const std::string& s : bool_selectors) {
      recorder.received.clear();
      EXPECT_EQ(objc::objc_msgSend<objc::BOOL>(window->delegate(), objc::sel_registerName(s.c_str()), window_object),
                answer)
          << s;
      EXPECT_EQ(recorder.received.size(), 1u);
    }
  }
  // High bits are set in both the answer and the argument, so any narrowing of the 64-bit options
  // along the chain would show.
  recorder.options_answer = 0xDEADBEEF00000001ull;
  recorder.received.clear();
  const std::uint64_t answer = objc::objc_msgSend<std::uint64_t>(
      window->delegate(), objc::sel_registerName("window:willUseFullScreenPresentationOptions:"), window_object,
      std::uint64_t{0x8000000000000402ull});
  EXPECT_EQ(answer, 0xDEADBEEF00000001ull);
  ASSERT_EQ(recorder.received.size(), 1u);
  EXPECT_EQ(recorder.received[0].argument, window_object);
  EXPECT_EQ(recorder.received[0].options, 0x8000000000000402ull);
}

TEST_F(ChromeDelegateChain, FullScreenTransitionsBroadcastOncePerLinkBeforeTheShellHears) {
  install(2);
  window->full_screen_requested(true);
  window->full_screen_changed(true);
  window->full_screen_requested(false);
  window->full_screen_changed(false);
  // With two links, the outer link broadcasts and forwards to the inner link, which broadcasts and
  // forwards to the shell. So each phase shows two emits before the shell's entry.
  const std::vector<std::string> expected{
      "emit:will-enter-fullscreen", "emit:will-enter-fullscreen", "windowWillEnterFullScreen:",
      "emit:did-enter-fullscreen",  "emit:did-enter-fullscreen",  "windowDidEnterFullScreen:",
      "emit:will-exit-fullscreen",  "emit:will-exit-fullscreen",  "windowWillExitFullScreen:",
      "emit:did-exit-fullscreen",   "emit:did-exit-fullscreen",   "windowDidExitFullScreen:"};
  EXPECT_EQ(recorder.log, expected);
  for (const auto& payload : payloads) EXPECT_TRUE(payload.is_null());
}

TEST_F(ChromeDelegateChain, UnannouncedChangeStillSendsWillBeforeDid) {
  install(1);
  window->full_screen_changed(true);
  // The first change arrives without a prior request, yet will-enter is still sent before
  // did-enter. Repeating the same state adds no entries.
  window->full_screen_changed(true);  // repeated state: nothing new
  const std::vector<std::string> expected{"emit:will-enter-fullscreen", "windowWillEnterFullScreen:",
                                          "emit:did-enter-fullscreen", "windowDidEnterFullScreen:"};
  EXPECT_EQ(recorder.log, expected);
}

TEST_F(ChromeDelegateChain, EnteringMovesNoButtonAndLeavingPlacesThemAgain) {
  install(2);
  displace_buttons();
  window->full_screen_changed(true);
  // Entering full screen leaves the displaced button at 100. Leaving it places the button back at
  // 18.
  EXPECT_DOUBLE_EQ(close_x(), 100.0);
  window->full_screen_changed(false);
  EXPECT_DOUBLE_EQ(close_x(), 18.0) << "placed even though the size did not change";
}

TEST_F(ChromeDelegateChain, DidExitBroadcastsThenPlacesThenForwards) {
  install(1);
  window->full_screen_changed(true);
  recorder.log.clear();
  displace_buttons();
  window->button(ButtonKind::Close).add_frame_observer([this](const View&) { recorder.log.push_back("moved"); });
  window->full_screen_changed(false);
  // The log is searched in order: the did-exit broadcast, then the button move after it, then the
  // forwarded message after the move.
  const auto did_exit = std::find(recorder.log.begin(), recorder.log.end(), "emit:did-exit-fullscreen");
  ASSERT_NE(did_exit, recorder.log.end());
  const auto moved = std::find(did_exit, recorder.log.end(), "moved");
  ASSERT_NE(moved, recorder.log.end());
  EXPECT_NE(std::find(moved, recorder.log.end(), "windowDidExitFullScreen:"), recorder.log.end());
}

TEST_F(ChromeDelegateChain, ResizePlacesTheButtonsOncePerLinkAndBroadcastsNothing) {
  install(3);
  int close_moves = 0;
  window->button(ButtonKind::Close).add_frame_observer([&](const View&) { ++close_moves; });
  displace_buttons();
  close_moves = 0;
  window->resized({1000.0, 700.0});
  EXPECT_DOUBLE_EQ(close_x(), 18.0);
  // The container's origin y follows the new height: 700 - 40 = 660.
  EXPECT_DOUBLE_EQ(window->title_bar_container().frame().origin.y, 700.0 - 40.0);
  // One re-centring when the container follows the new size, then per link
  // one re-centring and one move.
  EXPECT_EQ(close_moves, 1 + 3 * 2);
  // A resize forwards only windowDidResize: and broadcasts nothing.
  EXPECT_EQ(recorder.log, std::vector<std::string>{"windowDidResize:"});
}

TEST_F(ChromeDelegateChain, FailedBroadcastIsLoggedAndTheMessageStillGoesOn) {
  install(2);
  fail_emits = true;
  displace_buttons();
  window->full_screen_changed(true);
  window->full_screen_changed(false);
  // Even when every broadcast fails, both messages are forwarded and the exit placement still
  // moves the button back to 18.
  EXPECT_NE(std::find(recorder.log.begin(), recorder.log.end(), "windowDidEnterFullScreen:"), recorder.log.end());
  EXPECT_NE(std::find(recorder.log.begin(), recorder.log.end(), "windowDidExitFullScreen:"), recorder.log.end());
  EXPECT_DOUBLE_EQ(close_x(), 18.0);
}

TEST_F(ChromeDelegateChain, FullScreenRequestThatNeverHappensBecomesTheFailureMessage) {
  install(3);
  window->full_screen_requested(true);
  window->full_screen_request_failed();
  // Each of the three links broadcasts will-enter before the shell hears the request. The failure
  // is then forwarded with no broadcast, and the window does not count as full screen.
  const std::vector<std::string> expected{"emit:will-enter-fullscreen", "emit:will-enter-fullscreen",
                                          "emit:will-enter-fullscreen", "windowWillEnterFullScreen:",
                                          "windowDidFailToEnterFullScreen:"};
  EXPECT_EQ(recorder.log, expected);
  EXPECT_FALSE(window->is_full_screen());
}

TEST_F(ChromeDelegateChain, CloseAsksTheChainAndClosingEndsTheNativeWindow) {
  install(2);
  recorder.bool_answer = objc::NO;
  // should_close returns the shell's answer after it has passed through both links.
  EXPECT_FALSE(window->should_close());
  recorder.bool_answer = objc::YES;
  EXPECT_TRUE(window->should_close());
  window->closed();
  EXPECT_EQ(recorder.log.back(), "windowWillClose:");
  auto handle = window->handle();
  auto ns_window = handle.ns_window();
  // After closing, the handle no longer yields a native window, and a new installation fails with
  // the handle prefix text.
  ASSERT_FALSE(ns_window);
  auto again = setup_traffic_light_positioner(handle);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().rfind("Failed to create window handle: ", 0), 0u);
}

TEST_F(ChromeDelegateChain, HandleOfAWindowThatIsGoneFailsWithTheFirstText) {
  auto handle = window->handle();
  // The handle outlives the model it came from. Installing through it afterwards must fail with
  // the exact text that names the window label "main".
  window.reset();
  auto r = setup_traffic_light_positioner(handle);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to create window handle: window main no longer exists");
}

TEST_F(ChromeDelegateChain, MissingPreviousDelegateAnswersTheWindowSystemDefaults) {
  // With no previous delegate, the link answers on its own. Closing is allowed, the options come
  // back unchanged (42 in, 42 out) and drag operations get NO.
  window->set_delegate(objc::nil);
  install(1);
  id delegate = window->delegate();
  EXPECT_EQ(super_of(delegate), objc::nil);
  EXPECT_TRUE(window->should_close()) << "a window with a delegate that cannot ask on must still close";
  EXPECT_EQ(objc::objc_msgSend<std::uint64_t>(delegate,
                                              objc::sel_registerName("window:willUseFullScreenPresentationOptions:"),
                                              window->ns_window(), std::uint64_t{42}),
            42u);
  EXPECT_EQ(objc::objc_msgSend<objc::BOOL>(delegate, objc::sel_registerName("performDragOperation:"), objc::nil),
            objc::NO);
  displace_buttons();
  window->full_screen_changed(true);
  window->full_screen_changed(false);
  // One link means one did-exit broadcast, and its placement step still returns the button to 18.
  EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "emit:did-exit-fullscreen"), 1);
  EXPECT_DOUBLE_EQ(close_x(), 18.0) << "the own step still runs";
}

TEST(ChromeShellDelegate, ClosingClearsTheWindowsDelegateSoNoLaterMessageArrives) {
  int emitted = 0;
  // This test has no fixture and no shell delegate, so the positioner's delegate is the only one
  // and the counter sees every broadcast.
  auto window = WindowModel::create("main", {800.0, 600.0}, [&](const std::string&, const nlohmann::json&) {
    ++emitted;
    return Result<void>{};
  });
  ASSERT_TRUE(setup_traffic_light_positioner(window->handle()));
  EXPECT_TRUE(window->should_close());
  window->closed();
  // Closing clears the window's delegate, so the later full-screen change broadcasts nothing.
  EXPECT_EQ(window->delegate(), objc::nil);
  window->full_screen_changed(true);
  EXPECT_EQ(emitted, 0);
}

TEST(ChromeClassName, SuffixIsTwentyLettersOrDigitsAndVaries) {
  const std::string a = random_class_suffix();
  const std::string b = random_class_suffix();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](unsigned char c) { return std::isalnum(c); }));
  // Two draws are expected to differ. Equal values would make two installations on one window
  // declare the same class name.
  EXPECT_NE(a, b);
  // The class name is the prefix, the window label, an underscore and the suffix.
  EXPECT_EQ(delegate_class_name("main", a), "windowDelegate_main_" + a);
}

}  // namespace
}  // namespace ostrel::chrome
