// name_fold.cc - the folding of names into words and keys; see name_fold.h.
#include "name_fold.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "utf8_text.h"

namespace tintab {
namespace {

// Cuts a name into folded words and builds from them the keys under which similar names meet.
// folded_words() sends ASCII and invalid UTF-8 through byte_words(), and other names through
// utf8proc. name_key() expects words that are already folded, since the plural rule and the
// stopwords compare with lower-case letters.
bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Step 3, and the fast path of step 1 for ASCII, which the mapping leaves
// as it is but for case.
std::vector<std::string> byte_words(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || is_ascii_alnum(c)) {
      // 'A' is 65 and 'a' is 97, so adding 32 lowers an ASCII capital whatever the locale.
      word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : ch;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool is_word_character(utf8proc_int32_t cp) {
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// utf8proc_map() allocates its result with malloc, so it has to go back through free, not delete.
struct FreeMapped {
  void operator()(utf8proc_uint8_t* p) const { std::free(p); }
};

// The plural rule on one word.
std::string singular(std::string word) {
  // The length test comes first, so the look at the second last byte cannot fall before the start.
  if (word.size() >= 4 && word.back() == 's' && word[word.size() - 2] != 's') word.pop_back();
  return word;
}

bool is_stopword(std::string_view word) {
  return std::find(std::begin(kStopwords), std::end(kStopwords), word) != std::end(kStopwords);
}

std::string joined(const std::vector<std::string>& words, bool plural_rule) {
  std::string key;
  // Only the last word loses its "s": "beach", "sands" gives "beachsand", but "sands", "beach"
  // gives "sandsbeach".
  for (std::size_t i = 0; i < words.size(); ++i) key += plural_rule && i + 1 == words.size() ? singular(words[i]) : words[i];
  return key;
}

}  // namespace

std::vector<std::string> folded_words(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || !is_valid_utf8(name)) return byte_words(name);
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t size = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(name.data()), static_cast<utf8proc_ssize_t>(name.size()), &out,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD |
                                     UTF8PROC_STRIPMARK | UTF8PROC_IGNORE));
  // Owned before the size is checked, so that every return below releases the buffer.
  const std::unique_ptr<utf8proc_uint8_t, FreeMapped> owner(out);
  // The name is valid UTF-8, so only a failed allocation can fail here.
  if (size < 0) return byte_words(name);
  std::vector<std::string> words;
  std::string word;
  for (utf8proc_ssize_t at = 0; at < size;) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(out + at, size - at, &cp);
    // Without this stop, a result of 0 would leave `at` in place and loop forever.
    if (n <= 0) break;
    if (is_word_character(cp)) {
      word.append(reinterpret_cast<const char*>(out + at), static_cast<std::size_t>(n));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
    at += n;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string folded_text(std::string_view name) {
  std::string text;
  for (const std::string& w : folded_words(name)) text += (text.empty() ? "" : " ") + w;
  return text;
}

std::string name_key(const std::vector<std::string>& words, NameKey kind) {
  switch (kind) {
    case NameKey::spelling:
      return joined(words, false);
    case NameKey::plural:
      return joined(words, true);
    case NameKey::stopword: {
      std::vector<std::string> kept;
      for (const std::string& w : words)
        if (!is_stopword(w)) kept.push_back(w);
      // The plural rule sees the last word kept: "sands", "of", "the" gives "sand". For "of",
      // "the" nothing is kept, so all words are used: "ofthe".
      return joined(kept.empty() ? words : kept, true);
    }
    case NameKey::word_order:
      if (words.size() != 2 || words[0] == words[1]) return {};
      // The space keeps the word boundary: "ab", "c" and "a", "bc" would otherwise share the key
      // "abc".
      return std::min(words[0], words[1]) + " " + std::max(words[0], words[1]);
  }
  return {};
}

}  // namespace tintab
