// page_template.h - what the colour chart and the release page are made
// with: their page files (chart/, release/ and the shared page/, embedded
// at build time), the filling of a page's {{markers}} and HTML escaping.
#ifndef TINTAB_PAGE_TEMPLATE_H
#define TINTAB_PAGE_TEMPLATE_H

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tintab {

namespace page_files {
extern const std::string_view page_style;   // page/page.css
extern const std::string_view page_script;  // page/page.js
extern const std::string_view colour_script;  // chart/colour.js
extern const std::string_view filter_script;  // chart/name_filter.js
extern const std::string_view chart_page, chart_style, chart_script;        // chart/
extern const std::string_view release_page, release_style, release_script;  // release/
}  // namespace page_files

// `text` escaped for HTML text and attribute values.
std::string html_escape(std::string_view text);

// What goes in for one marker: {{name}} becomes text.
struct PageText {
  std::string_view name;
  std::string_view text;
};

// Writes `page` with each {{name}} of `texts` replaced by its text, in one
// pass: what goes in for a marker is never read again, so no name in the
// data can hold a marker that gets replaced. A marker not in `texts` stays
// as it is.
void fill_page(std::string_view page, std::initializer_list<PageText> texts,
               const std::function<void(std::string_view)>& write);

}  // namespace tintab

#endif  // TINTAB_PAGE_TEMPLATE_H
