/*
 * Splits UTF-8 text into positioned, lower-cased tokens. analyze_default scans for runs of letters
 * and digits, takes a byte-by-byte path for ASCII, and decodes other bytes with decode_utf8 and
 * Xapian's Unicode categories. analyzer_named chooses between it and analyze_raw, which returns
 * the whole text as one token at position 0.
 */
#include "search/analyzer.hpp"

#include <algorithm>

#include <xapian.h>

#include "search/schema.hpp"

namespace ostrel::search {
namespace {

constexpr unsigned kReplacement = 0xFFFD;

// Decodes one UTF-8 character at `i`; a malformed byte reads as U+FFFD of length 1.
unsigned decode_utf8(std::string_view s, std::size_t i, std::size_t& len) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned c = byte(i);
  // `need` is the number of continuation bytes given by the lead byte: 110xxxxx gives 1, 1110xxxx
  // gives 2 and 11110xxx gives 3. A stray continuation byte or an invalid lead gives 99.
  std::size_t need = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 99;
  if (need == 0) {
    len = 1;
    return c;
  }
  // The continuation bytes sit at i+1 through i+need, so `i + need` must lie inside the string;
  // otherwise the sequence is truncated.
  if (need == 99 || i + need >= s.size()) {
    len = 1;
    return kReplacement;
  }
  unsigned cp = need == 1 ? (c & 0x1F) : need == 2 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k <= need; ++k) {
    unsigned b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      len = 1;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (C0 80 decodes to 0, which is below 0x80), values past U+10FFFF and
  // UTF-16 surrogates.
  if (cp < kMin[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    len = 1;
    return kReplacement;
  }
  len = need + 1;
  return cp;
}

bool is_letter_or_digit(unsigned cp) {
  // Setting bit 0x20 maps ASCII upper case onto lower case, so one range test covers both cases.
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
  using namespace Xapian::Unicode;
  switch (get_category(cp)) {
    case UPPERCASE_LETTER:
    case LOWERCASE_LETTER:
    case TITLECASE_LETTER:
    case MODIFIER_LETTER:
    case OTHER_LETTER:
    case DECIMAL_DIGIT_NUMBER:
    case LETTER_NUMBER:
    case OTHER_NUMBER: return true;
    default: return false;
  }
}

// Combining marks belong to the letter before them (vowel signs, viramas,
// decomposed accents); they never start a token.
bool is_mark(unsigned cp) {
  // No combining mark lies below U+0300, so those code points skip the category lookup.
  if (cp < 0x300) return false;
  using namespace Xapian::Unicode;
  auto cat = get_category(cp);
  return cat == NON_SPACING_MARK || cat == COMBINING_SPACING_MARK || cat == ENCLOSING_MARK;
}

std::string lower_case(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t len = 1;
    unsigned cp = decode_utf8(raw, i, len);
    if (cp < 0x80) {
      // ASCII letters are lowered by adding 32. Everything else, including a malformed byte read
      // as U+FFFD, goes through Xapian's tolower.
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    } else {
      Xapian::Unicode::append_utf8(out, Xapian::Unicode::tolower(cp));
    }
    i += len;
  }
  return out;
}

// ASCII letters and digits, the common case, without decoding.
constexpr bool ascii_word_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

}  // namespace

std::vector<Token> analyze_default(std::string_view text, std::size_t max_tokens) {
  std::vector<Token> tokens;
  // Guesses one token per six bytes of text, capped by max_tokens.
  tokens.reserve(std::min<std::size_t>(max_tokens, text.size() / 6 + 1));
  std::uint32_t position = 0;
  std::size_t i = 0;
  while (i < text.size() && tokens.size() < max_tokens) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (c < 0x80) {
      if (!ascii_word_byte(c)) {
        ++i;
        continue;
      }
    } else if (!is_letter_or_digit(decode_utf8(text, i, len))) {
      i += len;
      continue;
    }
    std::size_t start = i;
    i += len;
    bool ascii = c < 0x80;
    while (i < text.size()) {
      c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) {
        if (!ascii_word_byte(c)) break;
        ++i;
        continue;
      }
      unsigned cp = decode_utf8(text, i, len);
      // Marks extend the token, so "e" followed by U+0301 stays one token.
      if (!is_letter_or_digit(cp) && !is_mark(cp)) break;
      ascii = false;
      i += len;
    }
    std::string_view raw = text.substr(start, i - start);
    if (raw.size() <= kMaxTokenBytes) {
      if (ascii) {
        Token& t = tokens.emplace_back(Token{position, std::string(raw)});
        // A token that is pure ASCII is lowered in place without decoding.
        for (auto& ch : t.text) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
      } else {
        tokens.push_back(Token{position, lower_case(raw)});
      }
    }
    // The position advances for dropped runs too: "a", then a 41-byte run, then "b" gives tokens
    // at positions 0 and 2.
    ++position;
  }
  return tokens;
}

std::vector<Token> analyze_raw(std::string_view text, std::size_t max_tokens) {
  // Otherwise the result is one token, even for empty text.
  if (max_tokens == 0) return {};
  return {Token{0, std::string(text)}};
}

Analyzer analyzer_named(std::string_view tokenizer) {
  // Any name other than kRawTokenizer gets the default analyser.
  return tokenizer == kRawTokenizer ? &analyze_raw : &analyze_default;
}

}  // namespace ostrel::search
