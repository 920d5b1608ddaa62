/*
 * Checks that debug_text prints a ResponseEvent's three fields in declaration order, showing
 * optionals as Some or None.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/capture_events.hpp"

using namespace ostrel;

TEST(ResponseEventDebugText, NamesEveryFieldInOrder) {
  ResponseEvent e{std::vector<std::string>{"x"}, std::nullopt, EventType::FinalTranscription};
  EXPECT_EQ(debug_text(e),
            "ResponseEvent { transcription: Some([\"x\"]), spectrum: None, event_type: FinalTranscription }");
}
