/*
 * Writes the protobuf wire format of an OTLP trace export by hand. encode_trace_request builds one
 * ResourceSpans holding the resource attributes and one ScopeSpans holding the scope name and
 * every span. put_span adds each span's ids, name, kind, times, attributes and events. All nesting
 * goes through put_message, which writes a body into the output and then inserts its length in
 * front of it. The only leaf values are strings, raw bytes, fixed64 times and one enum.
 */
#include "logging/otlp_encoder.hpp"

#include <cstring>

namespace ostrel::logging {
namespace {

// Field numbers of the OTLP trace and common messages.
namespace request { constexpr int kResourceSpans = 1; }
namespace resource_spans { constexpr int kResource = 1, kScopeSpans = 2; }
namespace resource { constexpr int kAttributes = 1; }
namespace scope_spans { constexpr int kScope = 1, kSpans = 2; }
namespace scope { constexpr int kName = 1; }
namespace span {
// Span fields without a constant here, such as 3, are not written by this encoder.
constexpr int kTraceId = 1, kSpanId = 2, kParentSpanId = 4, kName = 5, kKind = 6, kStart = 7, kEnd = 8,
              kAttributes = 9, kEvents = 11;
constexpr int kKindInternal = 1;
}  // namespace span
namespace event { constexpr int kTime = 1, kName = 2, kAttributes = 3; }
namespace key_value { constexpr int kKey = 1, kValue = 2; }
namespace any_value { constexpr int kString = 1; }

enum WireType { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2 };

// A base-128 varint carries seven bits per byte, lowest group first, with the high bit set on
// every byte but the last. For example, 300 becomes 0xAC 0x02.
void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

void put_tag(std::string& out, int field, WireType type) {
  // A tag is the field number shifted left three bits, ORed with the wire type. For example, field
  // 9 length-delimited gives 74 (0x4A), which fits in one byte.
  put_varint(out, (static_cast<std::uint64_t>(field) << 3) | type);
}

void put_bytes(std::string& out, int field, const void* data, std::size_t size) {
  put_tag(out, field, kLengthDelimited);
  put_varint(out, size);
  out.append(static_cast<const char*>(data), size);
}

void put_string(std::string& out, int field, const std::string& s) { put_bytes(out, field, s.data(), s.size()); }

void put_fixed64(std::string& out, int field, std::uint64_t v) {
  put_tag(out, field, kFixed64);
  char b[8];
  // fixed64 is always eight bytes, lowest first. Because it is built by shifts, the host's byte
  // order does not matter.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);  // little-endian
  out.append(b, 8);
}

void put_enum(std::string& out, int field, int v) {
  put_tag(out, field, kVarint);
  put_varint(out, static_cast<std::uint64_t>(v));
}

// A nested message: encode the body in place, then put its length in front.
// Moving the body by a few bytes is cheaper than a scratch buffer per message.
template <class Body>
void put_message(std::string& out, int field, Body&& body) {
  // The tag must come before the length, so it is written first and the length is later inserted
  // between tag and body.
  put_tag(out, field, kLengthDelimited);
  const std::size_t start = out.size();
  body(out);
  std::string length;
  // The length is known only once the body is written. A 200-byte body needs the two-byte varint
  // 0xC8 0x01, so the insert shifts the body by two bytes.
  put_varint(length, out.size() - start);
  out.insert(start, length);
}

void put_attribute(std::string& out, int field, const std::string& key, const std::string& value) {
  // Each attribute is a KeyValue whose value is an AnyValue carrying only string_value.
  put_message(out, field, [&](std::string& kv) {
    put_string(kv, key_value::kKey, key);
    put_message(kv, key_value::kValue, [&](std::string& any) { put_string(any, any_value::kString, value); });
  });
}

void put_span(std::string& out, const ExportedSpan& s) {
  put_bytes(out, span::kTraceId, s.trace_id.data(), s.trace_id.size());
  put_bytes(out, span::kSpanId, s.span_id.data(), s.span_id.size());
  // A span without a parent id has the field left out entirely rather than sent empty.
  if (s.parent_span_id) put_bytes(out, span::kParentSpanId, s.parent_span_id->data(), s.parent_span_id->size());
  put_string(out, span::kName, s.name);
  // Every span is sent with kind INTERNAL.
  put_enum(out, span::kKind, span::kKindInternal);
  put_fixed64(out, span::kStart, s.start_unix_ns);
  put_fixed64(out, span::kEnd, s.end_unix_ns);
  for (const auto& [k, v] : s.attributes) put_attribute(out, span::kAttributes, k, v);
  for (const auto& e : s.events) {
    put_message(out, span::kEvents, [&](std::string& ev) {
      put_fixed64(ev, event::kTime, e.time_unix_ns);
      put_string(ev, event::kName, e.name);
      for (const auto& [k, v] : e.attributes) put_attribute(ev, event::kAttributes, k, v);
    });
  }
}

}  // namespace

std::string encode_trace_request(const ExportResource& res, std::span<const ExportedSpan> spans) {
  std::string out;
  put_message(out, request::kResourceSpans, [&](std::string& rs) {
    put_message(rs, resource_spans::kResource, [&](std::string& r) {
      // service.name is written before the resource's own attributes. A repeated key in
      // res.attributes becomes a second entry and is not merged.
      put_attribute(r, resource::kAttributes, "service.name", res.service_name);
      for (const auto& [k, v] : res.attributes) put_attribute(r, resource::kAttributes, k, v);
    });
    put_message(rs, resource_spans::kScopeSpans, [&](std::string& ss) {
      put_message(ss, scope_spans::kScope, [](std::string& sc) { put_string(sc, scope::kName, kScopeName); });
      for (const auto& s : spans) {
        put_message(ss, scope_spans::kSpans, [&](std::string& body) { put_span(body, s); });
      }
    });
  });
  return out;
}

}  // namespace ostrel::logging
