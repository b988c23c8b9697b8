// url_query.h - the parts of a request's target that the naming API reads:
// its path and its query parameters, percent-decoded, and the
// percent-encoding of a name for a link. Pure: no I/O.
#ifndef TINTAB_URL_QUERY_H
#define TINTAB_URL_QUERY_H

#include <string>
#include <string_view>
#include <vector>

namespace tintab {

struct QueryParameter {
  std::string name;
  std::string value;
};

// A request target ("/v1/?values=aaffcc&list=x") taken apart. `error` is
// empty when every part decoded; otherwise it says what was wrong, and the
// rest is not to be used.
struct RequestTarget {
  std::string path;                      // decoded
  std::vector<QueryParameter> query;     // in their order, decoded
  std::string error;
};

// Decodes %HH escapes (either case) in `text`; with `plus_is_space`, as a
// query is written by forms, "+" becomes a space. False, with `*out`
// unspecified, for a "%" that is not followed by two hex digits.
bool percent_decode(std::string_view text, bool plus_is_space, std::string* out);

// Splits `target` at its first "?" into the path and the query, the query
// at each "&" into parameters and each of those at its first "="; a
// fragment ("#...") is dropped and an empty parameter skipped. A name
// without "=" has an empty value.
RequestTarget parse_request_target(std::string_view target);

// `text` with every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~)
// written as %HH, for a query value in a link.
std::string percent_encode(std::string_view text);

}  // namespace tintab

#endif  // TINTAB_URL_QUERY_H
