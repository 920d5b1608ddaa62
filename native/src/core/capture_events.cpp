/*
 * Names and renders the capture worker's ResponseEvents: event_type_name gives the enum's own name
 * for text, event_name the event name broadcast to the page, and event_payload the JSON body.
 * describe builds one text form in two strengths, quoting the recognised lines for debug_text and
 * only counting them for log_text.
 */
#include "core/capture_events.hpp"

#include <sstream>

namespace ostrel {

const char* event_type_name(EventType t) {
  switch (t) {
    case EventType::IncrementalTranscription: return "IncrementalTranscription";
    case EventType::FinalTranscription: return "FinalTranscription";
    case EventType::Spectrum: return "Spectrum";
  }
  // Reached only for a value outside the three enumerators.
  return "Unknown";
}

const char* event_name(EventType t) {
  switch (t) {
    case EventType::IncrementalTranscription: return "incrementalTranscript";
    case EventType::FinalTranscription: return "finalTranscript";
    case EventType::Spectrum: return "spectrum";
  }
  return "unknown";
}

namespace {

std::string describe(const ResponseEvent& e, bool lines_in_full) {
  std::ostringstream out;
  out << "ResponseEvent { transcription: ";
  if (e.transcription && lines_in_full) {
    out << "Some([";
    for (std::size_t i = 0; i < e.transcription->size(); ++i) {
      if (i) out << ", ";
      // Each line is shown as a quoted JSON string; invalid UTF-8 is replaced so formatting never
      // throws.
      out << nlohmann::json((*e.transcription)[i]).dump(-1, ' ', false,
                                                         nlohmann::json::error_handler_t::replace);
    }
    out << "])";
  } else if (e.transcription) {
    // Bytes of the UTF-8 text, not characters: ["hi", "ok"] prints as "Some(2 lines, 4 bytes)".
    std::size_t bytes = 0;
    for (const auto& line : *e.transcription) bytes += line.size();
    out << "Some(" << e.transcription->size() << " lines, " << bytes << " bytes)";
  } else {
    out << "None";
  }
  out << ", spectrum: ";
  if (e.spectrum) {
    out << "Some([";
    for (std::size_t i = 0; i < e.spectrum->size(); ++i) {
      if (i) out << ", ";
      // Spectrum pairs are printed in full in both strengths.
      out << "(" << (*e.spectrum)[i].first << ", " << (*e.spectrum)[i].second << ")";
    }
    out << "])";
  } else {
    out << "None";
  }
  out << ", event_type: " << event_type_name(e.event_type) << " }";
  return out.str();
}

}  // namespace

std::string debug_text(const ResponseEvent& e) { return describe(e, true); }

std::string log_text(const ResponseEvent& e) { return describe(e, false); }

nlohmann::json event_payload(const ResponseEvent& e) {
  // A Spectrum event sends pairs such as [[440.0, 0.5]]; every other type sends the transcription
  // list. A missing field gives null rather than the other field.
  if (e.event_type == EventType::Spectrum) {
    if (!e.spectrum) return nullptr;
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& [f, m] : *e.spectrum) arr.push_back({f, m});
    return arr;
  }
  if (!e.transcription) return nullptr;
  return *e.transcription;
}

}  // namespace ostrel
