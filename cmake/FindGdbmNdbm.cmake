# FindGdbmNdbm.cmake - finds GNU gdbm's ndbm compatibility layer (<ndbm.h>,
# libgdbm_compat, libgdbm) and defines the imported target Gdbm::ndbm.
find_path(GDBM_NDBM_INCLUDE_DIR NAMES ndbm.h gdbm-ndbm.h)
find_path(GDBM_INCLUDE_DIR NAMES gdbm.h)
find_library(GDBM_COMPAT_LIBRARY NAMES gdbm_compat)
find_library(GDBM_LIBRARY NAMES gdbm)

set(_gdbm_is_gdbm FALSE)
if(GDBM_NDBM_INCLUDE_DIR AND EXISTS "${GDBM_NDBM_INCLUDE_DIR}/ndbm.h")
  file(STRINGS "${GDBM_NDBM_INCLUDE_DIR}/ndbm.h" _gdbm_marker REGEX "GDBM_FILE")
  if(_gdbm_marker)
    set(_gdbm_is_gdbm TRUE)
  endif()
endif()

if(NOT (_gdbm_is_gdbm AND GDBM_INCLUDE_DIR AND GDBM_COMPAT_LIBRARY AND GDBM_LIBRARY))
  message(FATAL_ERROR
    "GNU gdbm's ndbm compatibility library was not found (need <ndbm.h> from gdbm, "
    "libgdbm_compat and libgdbm). On Debian install the package libgdbm-compat-dev: "
    "apt-get install -y libgdbm-compat-dev (or run scripts/setup).")
endif()

set(GdbmNdbm_FOUND TRUE)
if(NOT TARGET Gdbm::ndbm)
  add_library(Gdbm::ndbm INTERFACE IMPORTED)
  set_target_properties(Gdbm::ndbm PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${GDBM_NDBM_INCLUDE_DIR};${GDBM_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${GDBM_COMPAT_LIBRARY};${GDBM_LIBRARY}")
endif()
mark_as_advanced(GDBM_NDBM_INCLUDE_DIR GDBM_INCLUDE_DIR GDBM_COMPAT_LIBRARY GDBM_LIBRARY)
