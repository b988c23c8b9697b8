// release_page.cc - the release page from its changes; see release_page.h.
#include "release_page.h"

#include <string_view>

#include "json_text.h"
#include "page_template.h"
#include "utf8_text.h"

namespace tintab {

// Turns the two operand names and the ready-made changes into one page, streamed piece by piece
// through fill_page(). Both names are repaired first, since the title and the JSON block are built
// from the same repaired text. Each is then escaped for its own place, while the changes go in
// unaltered.
void write_release_page(const ReleasePage& page, std::FILE* out) {
  const std::string old_name = repaired_utf8(page.old_name), new_name = repaired_utf8(page.new_name);
  const std::string title = html_escape(old_name + " to " + new_name);
  const std::string about = "{\"old\":\"" + json_string_body(old_name, true) + "\",\"new\":\"" +
                            json_string_body(new_name, true) + "\",\"spellings\":" + (page.spellings ? "true" : "false") + "}";
  using namespace page_files;
  // The list holds views, so the strings built above must live until this call returns.
  fill_page(release_page,
            {{"title", title}, {"page_style", page_style}, {"style", release_style}, {"about", about},
             {"data", page.changes}, {"filter_script", filter_script}, {"page_script", page_script},
             {"release_script", release_script}},
            [out](std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); });
}

}  // namespace tintab
