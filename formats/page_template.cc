// page_template.cc - filling a page's markers, and HTML escaping; see page_template.h.
#include "page_template.h"

namespace tintab {

// Prepares text for a page and puts it in place of the page's markers. The two steps are separate:
// fill_page() writes each replacement exactly as given, so a caller must escape plain text with
// html_escape() beforehand.
std::string html_escape(std::string_view text) {
  static constexpr std::string_view kSpecial = "&<>\"'";
  static constexpr std::string_view kEntity[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};
  std::string out;
  for (const char c : text) {
    const std::size_t i = kSpecial.find(c);
    if (i == std::string_view::npos) {
      out += c;
    } else {
      out += kEntity[i];
    }
  }
  return out;
}

void fill_page(std::string_view page, std::initializer_list<PageText> texts,
               const std::function<void(std::string_view)>& write) {
  std::size_t from = 0;
  for (std::size_t at = page.find("{{"); at != std::string_view::npos; at = page.find("{{", from)) {
    const std::size_t close = page.find("}}", at);
    if (close == std::string_view::npos) break;
    const std::string_view name = page.substr(at + 2, close - at - 2);
    // The marker itself, braces included, is the fallback when no name matches. If a name is
    // listed twice, the last one wins.
    std::string_view text = page.substr(at, close + 2 - at);
    for (const PageText& t : texts)
      if (t.name == name) text = t.text;
    write(page.substr(from, at - from));
    write(text);
    from = close + 2;
  }
  // Writes what follows the last complete marker, including an opening "{{" that is never closed.
  write(page.substr(from));
}

}  // namespace tintab
