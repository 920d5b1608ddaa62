/*
 * Tests how LevelFilter parses filter text and decides which records pass. A table of rows checks
 * that the most specific directive decides for a target, and separate tests cover refused texts,
 * the info fallback, lowest_threshold and the shape of DEFAULT_LOG_FILTER. The last test installs
 * filters one after another through set_subscriber and a counting Subscriber, then checks that a
 * Target's decision follows each newly installed filter.
 */
#include <gtest/gtest.h>

#include "logging/filter.hpp"
#include "logging/log_plugin.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"

namespace ostrel::logging {
namespace {

// One row: the filter text, the target a record is written under, the record's level, and whether
// the filter should let it through.
struct FilterCase {
  const char* text;
  const char* target;
  Level level;
  bool passes;
};

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

// The row's text must parse; the failure message names text, target and level so a broken row can
// be found in the table.
TEST_P(FilterTable, MostSpecificDirectiveDecides) {
  const auto& c = GetParam();
  auto filter = LevelFilter::parse(c.text);
  ASSERT_TRUE(filter.has_value()) << c.text;
  EXPECT_EQ(filter->enabled(c.level, c.target), c.passes)
      << "filter \"" << c.text << "\", target " << c.target << ", level " << level_name(c.level);
}

// The rows expect whisper_log to pass at warn but not info, so the default's whisper_log=warn
// directive beats its parent's info. The directory directive also covers directory::mmap. For
// "noteloom=trace,noteloom::a=off", the deeper off directive governs noteloom::a::b even at Error.
// Spaces and upper-case level names are accepted, a trailing comma is accepted, and a bare "off"
// blocks even Error.
INSTANTIATE_TEST_SUITE_P(
    Directives, FilterTable,
    ::testing::Values(
        FilterCase{DEFAULT_LOG_FILTER, "noteloom", Level::Info, true},
        FilterCase{DEFAULT_LOG_FILTER, "noteloom", Level::Debug, false},
        FilterCase{DEFAULT_LOG_FILTER, "noteloom::log_plugin", Level::Info, true},
        FilterCase{DEFAULT_LOG_FILTER, "noteloom::audio::whisper", Level::Info, true},
        FilterCase{DEFAULT_LOG_FILTER, "noteloom::audio::whisper_log", Level::Info, false},
        FilterCase{DEFAULT_LOG_FILTER, "noteloom::audio::whisper_log", Level::Warn, true},
        FilterCase{DEFAULT_LOG_FILTER, "noteloom::search::directory", Level::Info, false},
        FilterCase{DEFAULT_LOG_FILTER, "noteloom::search::directory::mmap", Level::Info, false},
        FilterCase{DEFAULT_LOG_FILTER, "noteloom::search::segment_updater", Level::Error, true},
        // A directive covers whole components only, not a longer name.
        FilterCase{DEFAULT_LOG_FILTER, "noteloom::search::directoryx", Level::Info, true},
        FilterCase{"warn,noteloom=debug", "noteloom::audio", Level::Debug, true},
        FilterCase{"warn,noteloom=debug", "other", Level::Info, false},
        FilterCase{"warn,noteloom=debug", "noteloomx", Level::Info, false},
        FilterCase{"noteloom=trace,noteloom::a=off", "noteloom::a::b", Level::Error, false},
        FilterCase{"noteloom=trace,noteloom::a=off", "noteloom::b", Level::Trace, true},
        FilterCase{"noteloom=info", "other", Level::Error, false},  // no default: only named components
        FilterCase{"noteloom=debug,noteloom=error", "noteloom", Level::Warn, false},  // the later one wins
        FilterCase{" WARN , noteloom::x = Debug ", "noteloom::x", Level::Debug, true},
        FilterCase{"info,", "noteloom", Level::Info, true},
        FilterCase{"off", "noteloom", Level::Error, false}));

// Refused in order: an unknown level, a bare word that is no level, an empty target, a single
// colon, empty path components, a trailing '::', a missing level, empty text, and separators only.
TEST(FilterParse, RefusesTextsThatAreNotDirectives) {
  for (const char* text : {"noteloom=verbose", "loud", "=info", "noteloom:=info", "a::::b=info", "noteloom::=warn",
                           "noteloom=", "", " , "}) {
    EXPECT_FALSE(LevelFilter::parse(text).has_value()) << '"' << text << '"';
  }
}

// The fallback has no directives and an info default, so info passes for any target while debug
// fails even for a target the text tried to name.
TEST(FilterParse, UnparseableTextRunsAtInfo) {
  auto filter = LevelFilter::parse_or_info("noteloom=verbose");
  EXPECT_TRUE(filter.enabled(Level::Info, "anything"));
  EXPECT_FALSE(filter.enabled(Level::Debug, "noteloom"));
  EXPECT_TRUE(filter.directives().empty());
}

// The lowest threshold is the most permissive one found among the default and the directives. With
// "error,noteloom::x=trace", one directive lowers it to Trace; "off" leaves kOff.
TEST(FilterParse, LowestThresholdCoversEveryDirective) {
  EXPECT_EQ(LevelFilter::parse(DEFAULT_LOG_FILTER)->lowest_threshold(), static_cast<Threshold>(Level::Info));
  EXPECT_EQ(LevelFilter::parse("error,noteloom::x=trace")->lowest_threshold(), static_cast<Threshold>(Level::Trace));
  EXPECT_EQ(LevelFilter::parse("off")->lowest_threshold(), kOff);
}

// The default filter must name the components by the targets they write
// under, in the order start-up states; a renamed target would silently stop
// being filtered.
TEST(DefaultLogFilter, NamesTheTargetsInOrder) {
  auto name = [](const Target& t) { return std::string(t.name()); };
  const std::string expected = "info," + name(targets::kWhisperAdapter) + "=info," + name(targets::kWhisperLog) +
                               "=warn," + name(targets::kIndexDirectory) + "=warn," + name(targets::kSegmentUpdater) +
                               "=warn";
  EXPECT_EQ(std::string(DEFAULT_LOG_FILTER), expected);
  auto filter = LevelFilter::parse(DEFAULT_LOG_FILTER);
  ASSERT_TRUE(filter.has_value());
  // directives() holds only the four named target=level entries; the leading bare "info" becomes
  // the default threshold instead.
  EXPECT_EQ(filter->directives().size(), 4u);
  EXPECT_EQ(filter->default_threshold(), static_cast<Threshold>(Level::Info));
}

// Counts what reaches it; lets through what its filter lets through.
class Counting final : public Subscriber {
 public:
  // The parse result is dereferenced unchecked, so every filter text handed to Counting must
  // parse.
  explicit Counting(const char* filter) : filter_(*LevelFilter::parse(filter)) {}
  bool enabled(Level level, std::string_view target) const override { return filter_.enabled(level, target); }
  Threshold lowest_threshold() const override { return filter_.lowest_threshold(); }
  Threshold threshold_for(std::string_view target) const override { return filter_.threshold_for(target); }
  // Counts every event delivered, whatever its level; the filtering decision is expected to happen
  // before this is called.
  void on_event(Level, std::string_view, std::string_view, const Fields&) override { ++events; }
  void on_span_open(SpanData&) override { ++spans; }
  void on_span_record(SpanData&, const Field&) override {}
  void on_span_close(SpanData&) override {}
  int events = 0, spans = 0;

 private:
  LevelFilter filter_;
};

// The expected outcome for one filter installed in turn; warn_kept is for a warn record of the
// same target.
struct StreamStep {
  const char* filter;
  bool info_kept;  // an info record of the named target
  bool warn_kept;
};

// A target keeps the filter's decision for itself, and each stream
// installed later makes it again: records go exactly where the current
// filter sends them, from the target's first record on.
TEST(TargetDecision, FollowsEveryInstalledStream) {
  // A constinit static Target exists before any record and outlives each subscriber, so its
  // decision has to be renewed on every set_subscriber rather than fixed at first use.
  static constinit Target named{"noteloom::test::named"};
  // The global subscriber is saved so it can be restored at the end and later tests see it
  // unchanged.
  const auto previous = subscriber();
  // Traced steps: "info,named=warn" drops info but keeps warn. In "warn,noteloom::test=debug", the
  // parent's debug covers named, so both pass. In "trace,named::deeper=off", the off applies only
  // below named, so both pass.
  const StreamStep steps[] = {{"info,noteloom::test::named=warn", false, true},
                              {"info", true, true},
                              {"warn,noteloom::test=debug", true, true},
                              {"error,noteloom::test::named=off", false, false},
                              {"trace,noteloom::test::named::deeper=off", true, true}};
  for (const auto& step : steps) {
    auto counting = std::make_shared<Counting>(step.filter);
    set_subscriber(counting);
    // One info event, one warn event and one info span per step, so events must equal info_kept
    // plus warn_kept and spans must equal info_kept.
    info(named, "i");
    warn(named, "w", {{"k", "v"}});
    { Span span(Level::Info, named, "s", {{"k", "v"}}); }
    EXPECT_EQ(enabled(Level::Info, named), step.info_kept) << step.filter;
    EXPECT_EQ(counting->events, int(step.info_kept) + int(step.warn_kept)) << step.filter;
    EXPECT_EQ(counting->spans, int(step.info_kept)) << step.filter;
  }
  set_subscriber(previous);
}

}  // namespace
}  // namespace ostrel::logging
