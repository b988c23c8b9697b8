// serve_files.h - the files tintab-serve answers as they are, embedded at
// build time (cmake/embed_text.cmake): its OpenAPI document.
#ifndef TINTAB_SERVE_FILES_H
#define TINTAB_SERVE_FILES_H

#include <string_view>

namespace tintab::serve_files {

// serve/openapi.json: the OpenAPI 3.1 document of every route.
extern const std::string_view openapi_document;

}  // namespace tintab::serve_files

#endif  // TINTAB_SERVE_FILES_H
