/*
 * Builds the index-independent part of a document. It sets the stored data and the key term. For
 * each text field it analyses the value and groups equal tokens by sorting token indices by text.
 * For each distinct word it then records one token, its hash and which tokens hold it, and adds a
 * single term (the word followed by the field's code) with its occurrence count. The field's
 * length is its token count.
 */
#include "search/prepared_document.hpp"

#include <algorithm>

#include "search/id_term.hpp"
#include "search/schema.hpp"
#include "search/stored_document.hpp"

namespace ostrel::search {

PreparedDocument prepare_document(const TranscriptDocument& doc) {
  PreparedDocument out;
  out.xdoc.set_data(encode_stored(doc));
  out.xdoc.add_boolean_term(id_term(doc.id_str));
  auto values = doc.values();
  std::vector<std::uint32_t> order;
  std::string term;
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    const FieldSpec& field = kFields[k];
    if (field.indexing != Indexing::Text) continue;
    auto& tokens = out.tokens[k];
    tokens = analyze_default(*values[k]);
    FieldWords& words = out.words[k];
    words.word.resize(tokens.size());
    order.resize(tokens.size());
    // Indices are sorted rather than the tokens themselves, so each token keeps its position.
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Each distinct term once, with its count, in term order: the document
    // keeps its terms in an ordered map.
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return tokens[a].text < tokens[b].text; });
    for (std::size_t i = 0; i < order.size();) {
      const std::string& text = tokens[order[i]].text;
      std::size_t j = i + 1;
      while (j < order.size() && tokens[order[j]].text == text) ++j;
      const auto index = static_cast<std::uint32_t>(words.first.size());
      // For tokens "b a b", word becomes [1, 0, 1], "a" is added with count 1 and "b" with count
      // 2.
      for (std::size_t m = i; m < j; ++m) words.word[order[m]] = index;
      words.first.push_back(order[i]);
      words.hashes.push_back(token_hash(text));
      term.assign(text);
      term.push_back(field.code);
      out.xdoc.add_term(term, static_cast<Xapian::termcount>(j - i));
      i = j;
    }
    out.lengths[k] = static_cast<std::uint32_t>(tokens.size());
  }
  return out;
}

}  // namespace ostrel::search
