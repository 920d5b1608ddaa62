/*
 * Finds a field spec by its exact name, or none, and builds a field's Xapian term as the token
 * followed by the field's one-byte code.
 */
#include "search/schema.hpp"

namespace ostrel::search {

std::optional<FieldSpec> Schema::find(std::string_view name) {
  for (const auto& f : kFields) {
    if (f.name == name) return f;
  }
  return std::nullopt;
}

std::string field_term(const FieldSpec& field, std::string_view token) {
  std::string term;
  term.reserve(token.size() + 1);
  term.append(token);
  // For example, the token "cat" in the content field, whose code is 'B', gives the term "catB".
  term.push_back(field.code);
  return term;
}

}  // namespace ostrel::search
