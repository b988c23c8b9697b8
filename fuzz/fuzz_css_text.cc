// fuzz_css_text.cc - libFuzzer target for the text of the web formats: any
// bytes read as a --near colour give a colour or a refusal with why, never a
// crash; and any bytes as keys give names of only a to z, 0 to 9 and single
// inner dashes, no two the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "colour_text.h"
#include "css_name.h"

namespace {

bool is_name(const std::string& name) {
  if (name.empty() || name.front() == '-' || name.back() == '-' || (name.front() >= '0' && name.front() <= '9'))
    return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    if (c == '-' && name[i + 1] == '-') return false;
  }
  return true;
}

void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "%s: [%.*s]\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

}  // namespace

// Input: the whole of it is one colour; split at each NUL, its parts are keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tintab::ColourReading reading = tintab::read_colour(text);
  if (reading.outcome == tintab::ColourOutcome::colour) {
    if (!reading.why.empty() || reading.colour.red > 255 || reading.colour.green > 255 || reading.colour.blue > 255)
      fail("a colour beyond 8 bits, or with a reason", text);
  } else if (reading.why.empty()) {
    fail("a refusal with no reason", text);
  }

  std::set<std::string> distinct_keys;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    distinct_keys.insert(std::string(text.substr(start, end - start)));
    start = end + 1;
  }
  const std::vector<std::string> keys(distinct_keys.begin(), distinct_keys.end());
  const auto names = tintab::css_names(keys);
  std::set<std::string> seen;
  for (const std::string& key : keys) {
    const std::string& name = names.at(key);
    if (!is_name(name)) fail("a name that is no slug", name);
    if (!seen.insert(name).second) fail("two keys with one name", name);
  }
  return 0;
}
