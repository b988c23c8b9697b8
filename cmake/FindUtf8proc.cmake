# FindUtf8proc.cmake - finds utf8proc, the Unicode library whose case folding
# and normalisation tintab-lint's name findings use, as the imported target
# Utf8proc::Utf8proc, or stops with the Debian package to install.
find_path(UTF8PROC_INCLUDE_DIR utf8proc.h)
find_library(UTF8PROC_LIBRARY NAMES utf8proc)
if(NOT UTF8PROC_INCLUDE_DIR OR NOT UTF8PROC_LIBRARY)
  message(FATAL_ERROR "utf8proc was not found (need <utf8proc.h> and libutf8proc).  On Debian install the "
                      "package libutf8proc-dev: apt-get install -y libutf8proc-dev (or run scripts/setup).")
endif()
set(Utf8proc_FOUND TRUE)
add_library(Utf8proc::Utf8proc UNKNOWN IMPORTED)
set_target_properties(Utf8proc::Utf8proc PROPERTIES IMPORTED_LOCATION "${UTF8PROC_LIBRARY}"
                      INTERFACE_INCLUDE_DIRECTORIES "${UTF8PROC_INCLUDE_DIR}")
