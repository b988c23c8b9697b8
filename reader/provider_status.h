// provider_status.h - tells the end of the data from an error of the
// provider's, after a gdbm or ndbm call that answered with no datum.
#ifndef TINTAB_PROVIDER_STATUS_H
#define TINTAB_PROVIDER_STATUS_H

#include <cstddef>

#include "read_results.h"

namespace tintab {

// Clears the provider's and the system's error before a call, so that what
// they hold after it is that call's.
void clear_provider_error();

// The status of a call that answered with no datum: whole when the provider
// said there was no such item (the end of a walk, a missing key), an error
// otherwise. gdbm sets gdbm_errno on every failure; one that leaves it
// unset is taken as an error too, never as the end of the data.
ReadStatus status_after_no_datum(std::size_t records_read);

// The status of a fetch that found nothing for a key that a walk has just
// listed: that is damage too, whatever the provider says.
ReadStatus status_after_failed_fetch(std::size_t records_read);

}  // namespace tintab

#endif  // TINTAB_PROVIDER_STATUS_H
