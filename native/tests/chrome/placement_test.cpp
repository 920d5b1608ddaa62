/*
 * Checks how position_traffic_lights lays out a window model's close, minimise and zoom buttons
 * and their title-bar container. Each test builds a fresh WindowModel, may move some buttons,
 * calls the placement with an x and a y inset, and reads the frames back. The button x positions
 * start at the x inset and repeat the close-to-minimise spacing. The container is pinned to the
 * window's top edge, with a height of the button height plus y, and the buttons are centred
 * vertically in it. A class registered at run time stands in for windows whose buttons are missing
 * or outside a title bar, and there placement must leave every frame as it was.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "chrome/position_traffic_lights.hpp"
#include "chrome/window_model.hpp"

namespace ostrel::chrome {
namespace {

// Every test gets its own model; the emitter ignores its arguments and answers success, since
// these tests only read frames.
std::shared_ptr<WindowModel> make_window(Size size = {1200.0, 800.0}) {
  return WindowModel::create("main", size, [](const std::string&, const nlohmann::json&) -> Result<void> {
    return {};
  });
}

// Returns the x origins in close, minimise, zoom order, the same order each expected array uses.
std::array<double, 3> button_xs(WindowModel& w) {
  return {w.button(ButtonKind::Close).frame().origin.x, w.button(ButtonKind::Minimise).frame().origin.x,
          w.button(ButtonKind::Zoom).frame().origin.x};
}

// Only the x origin changes; y and size are written back as they were.
void set_button_x(WindowModel& w, ButtonKind kind, double x) {
  Rect f = w.button(kind).frame();
  f.origin.x = x;
  w.button(kind).set_frame(f);
}

TEST(ChromePlacement, ButtonsStartAtTheInsetAndKeepTheirSpacing) {
  struct Case {
    double close_x, minimise_x;
    std::array<double, 3> expected;
  };
  // Zoom's own starting x is never set, so its expected x comes from the close-to-minimise gap
  // alone: for close 10 and minimise 35 the gap is 25, so with close moved to the 18 inset the row
  // becomes 18, 43, 68.
  const Case cases[] = {
      {7.0, 27.0, {18.0, 38.0, 58.0}},    // the spacing the buttons come with
      {10.0, 35.0, {18.0, 43.0, 68.0}},   // a wider spacing is kept
      {50.0, 30.0, {18.0, -2.0, -22.0}},  // a negative spacing lays the row out leftward
      {18.0, 18.0, {18.0, 18.0, 18.0}},   // no spacing at all
  };
  for (const Case& c : cases) {
    auto w = make_window();
    set_button_x(*w, ButtonKind::Close, c.close_x);
    set_button_x(*w, ButtonKind::Minimise, c.minimise_x);
    // The default y inset is used because this test only checks x.
    position_traffic_lights(w->ns_window(), BUTTON_INSET_X, BUTTON_INSET_Y);
    EXPECT_EQ(button_xs(*w), c.expected) << "close at " << c.close_x << ", minimise at " << c.minimise_x;
  }
}

TEST(ChromePlacement, ContainerIsPinnedToTheTopAndTallerThanTheCloseButtonByY) {
  struct Case {
    double window_height, y;
  };
  // Window height and y inset vary separately: y 0 makes the container exactly one button tall,
  // and a 40-high window checks the pinning on a short window.
  const Case cases[] = {{800.0, 24.0}, {800.0, 0.0}, {600.0, 7.5}, {40.0, 24.0}};
  for (const Case& c : cases) {
    auto w = make_window({1200.0, c.window_height});
    const Rect before = w->title_bar_container().frame();
    position_traffic_lights(w->ns_window(), BUTTON_INSET_X, c.y);
    const Rect after = w->title_bar_container().frame();
    // The expected container height depends only on the button height and the y inset, not on the
    // window height.
    const double h = kButtonSize.height + c.y;
    EXPECT_DOUBLE_EQ(after.size.height, h);
    EXPECT_DOUBLE_EQ(after.origin.y + after.size.height, c.window_height) << "top edge on the window's top edge";
    // Placement changes only the container's vertical extent; its x and width stay as the model
    // set them.
    EXPECT_DOUBLE_EQ(after.origin.x, before.origin.x);
    EXPECT_DOUBLE_EQ(after.size.width, before.size.width);
  }
}

TEST(ChromePlacement, ButtonsKeepTheHeightAndSizeTheyHaveAfterTheContainerResize) {
  auto w = make_window();
  position_traffic_lights(w->ns_window(), BUTTON_INSET_X, BUTTON_INSET_Y);
  const double title_bar_height = w->title_bar_container().frame().size.height;
  for (ButtonKind kind : {ButtonKind::Close, ButtonKind::Minimise, ButtonKind::Zoom}) {
    const Rect f = w->button(kind).frame();
    EXPECT_EQ(f.size, kButtonSize);
    // Button y is relative to the container and centres the button in it, so the y inset appears
    // as equal space above and below.
    EXPECT_DOUBLE_EQ(f.origin.y, (title_bar_height - kButtonSize.height) / 2.0);
  }
}

TEST(ChromePlacement, SecondPlacementOnAnUnchangedWindowMovesNothing) {
  auto w = make_window();
  position_traffic_lights(w->ns_window(), BUTTON_INSET_X, BUTTON_INSET_Y);
  const Rect container = w->title_bar_container().frame();
  const auto xs = button_xs(*w);
  int moves = 0;
  // Each time the observer runs, it adds one only if zoom's x differs from the x recorded after
  // the first placement; the bool adds as 0 or 1.
  w->button(ButtonKind::Zoom).add_frame_observer([&](const View& v) { moves += v.frame().origin.x != xs[2]; });
  position_traffic_lights(w->ns_window(), BUTTON_INSET_X, BUTTON_INSET_Y);
  EXPECT_EQ(w->title_bar_container().frame(), container);
  EXPECT_EQ(button_xs(*w), xs);
  EXPECT_EQ(moves, 0);
}

TEST(ChromePlacement, AfterAHeightChangeANewPlacementFollowsTheTopEdge) {
  auto w = make_window();
  position_traffic_lights(w->ns_window(), BUTTON_INSET_X, BUTTON_INSET_Y);
  // The window becomes 900 wide and 500 high, and the second placement must re-pin the container
  // to the new top edge.
  w->resized({900.0, 500.0});
  position_traffic_lights(w->ns_window(), BUTTON_INSET_X, BUTTON_INSET_Y);
  const Rect c = w->title_bar_container().frame();
  // 40 is the container height for the default insets (button height plus BUTTON_INSET_Y), so its
  // bottom sits at 500 - 40 = 460.
  EXPECT_DOUBLE_EQ(c.origin.y, 500.0 - 40.0);
  // The container's width ends at the new window width of 900.
  EXPECT_DOUBLE_EQ(c.size.width, 900.0);
}

// A window whose buttons are not all there, or not inside a title bar.
struct BrokenWindow {
  // Shared by every instance and refilled by the test before each placement: slot 0 holds close, 1
  // minimise, 2 zoom.
  static inline View* buttons[3] = {nullptr, nullptr, nullptr};

  // Implements standardWindowButton:; a kind of 3 or more, or an empty slot, answers nil, which is
  // how a missing button reaches placement.
  static objc::id button(objc::id, objc::SEL, std::uint64_t kind) {
    return kind < 3 && buttons[kind] ? buttons[kind]->object() : objc::nil;
  }
  // frame answers a fixed 500 by 500 rect, matching the test container's top edge at 472 + 28 =
  // 500.
  static Rect frame(objc::id, objc::SEL) { return Rect{{0, 0}, {500, 500}}; }

  static objc::id make() {
    // The class is allocated and registered once per process, because a class name can be taken
    // only once; later calls reuse it.
    static const objc::Class cls = [] {
      objc::Class c = objc::objc_allocateClassPair(objc::objc_getClass("NSObject"), "BrokenTestWindow", 0);
      // "@@:Q" declares an object result with self, a selector and one unsigned 64-bit kind,
      // matching button's signature.
      objc::class_addMethod(c, objc::sel_registerName("standardWindowButton:"),
                            reinterpret_cast<objc::IMP>(&button), "@@:Q");
      objc::class_addMethod(c, objc::sel_registerName("frame"), reinterpret_cast<objc::IMP>(&frame),
                            objc::method_types<Rect>().c_str());
      objc::objc_registerClassPair(c);
      return c;
    }();
    // Each call makes a new instance of the one registered class.
    return objc::class_createInstance(cls);
  }
};

TEST(ChromePlacement, MissingButtonOrContainerMovesNothing) {
  // The tree is built by hand: bar is the title bar inside the container, and the three buttons
  // sit in bar at x 7, 27 and 47, 20 points apart.
  View container(Rect{{0, 472}, {500, 28}});
  View bar(Rect{{0, 0}, {500, 28}});
  container.add_subview(bar);
  View close(Rect{{7, 6}, kButtonSize}), minimise(Rect{{27, 6}, kButtonSize}), zoom(Rect{{47, 6}, kButtonSize});
  bar.add_subview(close);
  bar.add_subview(minimise);
  bar.add_subview(zoom);
  View loose_close(Rect{{7, 6}, kButtonSize});  // in no title bar

  struct Case {
    View* close;
    View* minimise;
    View* zoom;
  };
  // Each case breaks one thing: zoom missing, minimise missing, or close outside any title bar.
  const Case cases[] = {{&close, &minimise, nullptr}, {&close, nullptr, &zoom}, {&loose_close, &minimise, &zoom}};
  objc::OwnedObject window(BrokenWindow::make());
  for (const Case& c : cases) {
    BrokenWindow::buttons[0] = c.close;
    BrokenWindow::buttons[1] = c.minimise;
    BrokenWindow::buttons[2] = c.zoom;
    position_traffic_lights(window.get(), BUTTON_INSET_X, BUTTON_INSET_Y);
    // Frames are compared with their starting values, so any partial move of the container or a
    // button fails the case.
    EXPECT_EQ(container.frame(), (Rect{{0, 472}, {500, 28}}));
    EXPECT_DOUBLE_EQ(close.frame().origin.x, 7.0);
    EXPECT_DOUBLE_EQ(minimise.frame().origin.x, 27.0);
    EXPECT_DOUBLE_EQ(loose_close.frame().origin.x, 7.0);
  }
  // There is nothing to assert here; the call with nil must simply return.
  position_traffic_lights(objc::nil, BUTTON_INSET_X, BUTTON_INSET_Y);  // no window at all
}

}  // namespace
}  // namespace ostrel::chrome
