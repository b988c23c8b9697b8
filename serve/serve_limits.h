// serve_limits.h - every limit tintab-serve sets on what a client may ask
// and hold, in one place; tintab-serve(1) gives each one.
#ifndef TINTAB_SERVE_LIMITS_H
#define TINTAB_SERVE_LIMITS_H

#include <cstddef>

namespace tintab {

// Colours in one /v1/ request: more than the 170 that other naming services
// take, and no more than the exact assignment of noduplicates solves.
inline constexpr std::size_t kMaxValues = 1000;
// Colours in one request with noduplicates=true: as many as without. The
// exact assignment takes equal colours as one group, and any 1,000 colours
// take under a second (bench/near_batch.sh).
inline constexpr std::size_t kMaxUniqueValues = 1000;
// Such requests of more than kSmallUniqueValues colours are solved by at
// most a quarter of the threads at once (one at least); more get 503, so
// that they can never hold every thread while plain requests wait.
inline constexpr std::size_t kSmallUniqueValues = 20;
// The request target (path and query): a longer one is answered 414.
inline constexpr std::size_t kMaxTargetBytes = 8192;
// What one connection may hold of a request's line and headers: a request
// whose line and headers fit is read whole and answered with a JSON body
// (414 for a target over kMaxTargetBytes, 431 for headers over
// kMaxHeaderBytes); one that does not fit is answered 414 (its request
// line alone does not fit) or 431, with a JSON body too, and its
// connection closed. A connection's buffer grows to this size only while
// such a request comes in.
inline constexpr std::size_t kConnectionMemory = 1024 * 1024;
// The bytes of a request's header lines: more is answered 431.
inline constexpr std::size_t kMaxHeaderBytes = 32 * 1024;
// A request body (no route takes one) of at most this length is read and
// dropped before the answer; a longer one is answered at once.
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
// A connection closed while its client may still be sending is drained
// first, so that the kernel never resets it before the answer is read:
// for kLingerMilliseconds at most, kMaxLingerBytes at most, and at most
// kMaxLingering connections at once.
inline constexpr unsigned kLingerMilliseconds = 2000;
inline constexpr std::size_t kMaxLingerBytes = 64u * 1024 * 1024;
inline constexpr std::size_t kMaxLingering = 1024;
// Connections in all, and from one address; the total is lowered to what
// the process may open.
inline constexpr unsigned kMaxConnections = 8000;
inline constexpr unsigned kMaxConnectionsPerAddress = 1000;
// Seconds a connection may take to send a request and read its answer, and
// may stay idle between two requests; a client that sends a byte a second
// is cut off when they are up.
inline constexpr unsigned kRequestSeconds = 10;
// The bytes of answers that may wait to be read by all clients at once; a
// request that would pass it is answered 503 until they are read.
inline constexpr std::size_t kMaxPendingAnswerBytes = 256u * 1024 * 1024;
// A streamed answer (a whole list) holds one piece of about this size at
// a time; one is begun only while a piece more fits under the bound above.
inline constexpr std::size_t kStreamPieceBytes = 64 * 1024;
// Seconds SIGTERM waits for the requests in flight before it stops.
inline constexpr unsigned kDrainSeconds = 10;
// How often the databases' files are looked at, in milliseconds.
inline constexpr unsigned kPollMilliseconds = 200;

}  // namespace tintab

#endif  // TINTAB_SERVE_LIMITS_H
