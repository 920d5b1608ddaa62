#include "search/prepared_document.hpp"

#include <algorithm>
#include <string_view>

#include "search/id_term.hpp"
#include "search/schema.hpp"
#include "search/stored_document.hpp"

namespace ostrel::search {

PreparedDocument prepare_document(const TranscriptDocument& doc) {
  PreparedDocument out;
  out.xdoc.set_data(encode_stored(doc));
  out.xdoc.add_boolean_term(id_term(doc.id_str));
  auto values = doc.values();
  std::vector<std::string_view> texts;
  std::string term;
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    const FieldSpec& field = kFields[k];
    if (field.indexing != Indexing::Text) continue;
    auto& tokens = out.tokens[k];
    tokens = analyze_default(*values[k]);
    texts.clear();
    for (const auto& token : tokens) texts.push_back(token.text);
    // Each distinct term once, with its count, in term order: the document
    // keeps its terms in an ordered map.
    std::sort(texts.begin(), texts.end());
    for (std::size_t i = 0; i < texts.size();) {
      std::size_t j = i + 1;
      while (j < texts.size() && texts[j] == texts[i]) ++j;
      term.assign(texts[i]);
      term.push_back(field.code);
      out.xdoc.add_term(term, static_cast<Xapian::termcount>(j - i));
      i = j;
    }
    out.lengths[k] = static_cast<std::uint32_t>(tokens.size());
  }
  return out;
}

}  // namespace ostrel::search
