// bench_records.h - the pre-made record file that the benchmark floor stores:
// per record a 2-byte key length (host order), the key, and the 6 value bytes.
#ifndef TINTAB_BENCH_RECORDS_H
#define TINTAB_BENCH_RECORDS_H

#include <cstddef>
#include <cstdint>

namespace tintab::bench {
inline constexpr std::size_t kRecordHeader = sizeof(std::uint16_t);
}  // namespace tintab::bench

#endif  // TINTAB_BENCH_RECORDS_H
