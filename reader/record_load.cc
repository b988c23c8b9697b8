// record_load.cc - the one load of every record for nearest-name searches; see record_load.h.
#include "record_load.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "list_line.h"
#include "ndbm_api.h"

namespace tintab {

ReadStatus load_records(const ColourDatabase& db, bool keep_records, LoadedRecords* out) {
  LoadedRecords loaded;
  const ReadStatus status = db.for_each_record([&](std::string_view key, std::string_view value) {
    ColourValue c;
    if (const char* why = foreign_record_reason(key, value, &c)) {
      loaded.skipped.push_back({std::string(key), why});
    } else {
      loaded.shown.add(key, c);
    }
    if (keep_records) {
      // One buffer for every record's bytes: a copy per record, and a sort
      // of them, would cost more than the walk (about 1.3 s at 950,000).
      loaded.spans.push_back({loaded.bytes.size(), static_cast<std::uint32_t>(key.size()),
                              static_cast<std::uint32_t>(value.size())});
      loaded.bytes.append(key);
      loaded.bytes.append(value);
    }
    return true;
  });
  if (!status.ok()) {
    *out = LoadedRecords();
    return status;
  }
  std::sort(loaded.skipped.begin(), loaded.skipped.end(),
            [](const SkippedRecord& x, const SkippedRecord& y) { return x.key < y.key; });
  *out = std::move(loaded);
  return status;
}

ReadStatus colour_out_of_range(const ColourValue& target) {
  ReadStatus status;
  status.provider_error = GDBM_ERR_USAGE;
  status.system_error = EDOM;
  status.reason = "the colour " + std::to_string(target.red) + " " + std::to_string(target.green) + " " +
                  std::to_string(target.blue) + " is out of range: each intensity must be 0 to 255";
  return status;
}

FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

}  // namespace tintab
