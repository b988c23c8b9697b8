// css_name.cc - slugs of keys and their suffixes; see css_name.h.
#include "css_name.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "name_fold.h"

namespace tintab {

std::string css_slug(std::string_view key) {
  std::string slug;
  for (const std::string& word : folded_words(key)) {
    std::string kept;
    // Bytes of a non-ASCII UTF-8 character all lie outside both ranges, so such a letter goes
    // whole, never in part.
    for (const char c : word)
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) kept += c;
    if (kept.empty()) continue;
    if (!slug.empty()) slug += '-';
    slug += kept;
  }
  if (slug.empty()) return "colour";
  if (slug.front() >= '0' && slug.front() <= '9') return "colour-" + slug;
  return slug;
}

std::unordered_map<std::string, std::string> css_names(const std::vector<std::string>& keys) {
  std::map<std::string, std::vector<const std::string*>> by_slug;
  // The groups point into the caller's vector, which must stay unchanged until the names are
  // built.
  for (const std::string& key : keys) by_slug[css_slug(key)].push_back(&key);
  std::unordered_set<std::string> taken;
  for (const auto& [slug, _] : by_slug) taken.insert(slug);
  std::unordered_map<std::string, std::string> names;
  for (auto& [slug, group] : by_slug) {
    // Compares the strings, not the pointers, so the order of `keys` cannot change who gets the
    // bare slug.
    std::sort(group.begin(), group.end(), [](const std::string* x, const std::string* y) { return *x < *y; });
    names[*group[0]] = slug;
    std::size_t n = 1;
    for (std::size_t i = 1; i < group.size(); ++i) {
      std::string name;
      // The first number tried is 2. `n` only grows within a group, so names given here need not
      // join `taken`.
      do name = slug + "-" + std::to_string(++n);
      while (taken.contains(name));
      names[*group[i]] = name;
    }
  }
  return names;
}

}  // namespace tintab
