// ndbm_api.h - includes the ndbm interface for C++ (gdbm's <ndbm.h> declares
// its functions without C linkage for C++ callers).
#ifndef TINTAB_NDBM_API_H
#define TINTAB_NDBM_API_H

#include <gdbm.h>
extern "C" {
#include <ndbm.h>
}

#endif  // TINTAB_NDBM_API_H
