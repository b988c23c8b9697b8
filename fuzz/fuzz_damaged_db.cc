// fuzz_damaged_db.cc - libFuzzer target for damaged databases: a small .pag
// is damaged as the input says and read as tintab-dump reads it, through the
// reader library with the dump's checks on each record. The read must show
// exactly the original records and succeed, or report an error or a record
// that it cannot show. It must never crash, hang, or succeed quietly with
// another set of records. A record may differ from the original only where
// the damage changed its own bytes: such a value could have come from
// another writer, and the dump shows it as what it is. A free-list entry set
// over live data (a key, a value, a bucket, the directory) must be reported.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "colour_db.h"
#include "colour_record.h"
#include "ndbm_api.h"
#include "list_line.h"
#include "pag_bytes.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_damaged_db: %s\n", what);
    std::abort();
  }
}

struct Healthy {
  std::string folder;
  std::string base;
  std::string dir_bytes;
  std::string pag_bytes;
  std::map<std::string, std::string> records;
  tintab::gdbm::FileHeader header;  // where gdbm's bucket directory lies, and more
  std::size_t directory_offset = 0;
  std::size_t directory_size = 0;
  std::int32_t bucket_size = 0;
  // Each bucket, once, with the place and sizes of its first record.
  struct Bucket {
    std::int64_t at;
    std::int64_t record;
    std::int32_t key_size, value_size;
  };
  std::vector<Bucket> buckets;
};

std::string read_all(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

void write_all(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "cannot write the damaged copy");
  check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "cannot write the damaged copy");
  std::fclose(f);
}

// A database of 600 records with gdbm's default buckets, made once.
const Healthy& healthy() {
  static const Healthy h = [] {
    Healthy made;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz-damaged-XXXXXX";
    check(::mkdtemp(folder.data()) != nullptr, "cannot make a scratch folder");
    made.folder = folder;
    made.base = folder + "/h";
    ::close(::open((made.base + ".dir").c_str(), O_WRONLY | O_CREAT, 0600));
    ::close(::open((made.base + ".pag").c_str(), O_WRONLY | O_CREAT, 0600));
    DBM* db = dbm_open(const_cast<char*>(made.base.c_str()), O_RDWR | O_CREAT, 0600);
    check(db != nullptr, "cannot make the healthy database");
    for (int i = 0; i < 600; ++i) {
      const std::string key = "tone " + std::to_string(i * 7919 % 10007);
      unsigned char value[tintab::kColourValueSize];
      tintab::encode_intensities(i % 256, (i * 3) % 256, (i * 11) % 256, value);
      const std::string v(reinterpret_cast<const char*>(value), sizeof value);
      made.records[key] = v;
      check(dbm_store(db, datum{const_cast<char*>(key.data()), static_cast<int>(key.size())},
                      datum{const_cast<char*>(v.data()), static_cast<int>(v.size())}, DBM_REPLACE) == 0,
            "cannot store a healthy record");
    }
    dbm_close(db);
    made.dir_bytes = read_all(made.base + ".dir");
    made.pag_bytes = read_all(made.base + ".pag");
    // gdbm's header and buckets (reader/gdbm_format.h).
    check(made.pag_bytes.size() >= tintab::gdbm::FileHeader::kSize, "the healthy file has no header");
    made.header = tintab::test::header_of(made.pag_bytes);
    made.directory_offset = static_cast<std::size_t>(made.header.dir);
    made.directory_size = static_cast<std::size_t>(made.header.dir_size);
    made.bucket_size = made.header.bucket_size;
    for (std::size_t i = 0; i < made.directory_size / tintab::gdbm::kDirEntryBytes; ++i) {
      const std::int64_t at = tintab::test::directory_entry(made.pag_bytes, made.header, i);
      if (!made.buckets.empty() && made.buckets.back().at == at) continue;
      const tintab::gdbm::BucketElement e = tintab::test::first_record(made.pag_bytes, made.header, at);
      if (!e.empty()) made.buckets.push_back({at, e.data_pointer, e.key_size, e.data_size});
    }
    check(made.buckets.size() > 1, "the healthy file has one bucket");
    // Removed at exit through a plain copy of its name, which no static
    // destructor can have freed by then.
    static char removed_at_exit[4096];
    std::snprintf(removed_at_exit, sizeof removed_at_exit, "%s", folder.c_str());
    std::atexit([] {
      char path[4200];
      for (const char* name : {"h.dir", "h.pag", "d.dir", "d.pag"}) {
        std::snprintf(path, sizeof path, "%s/%s", removed_at_exit, name);
        ::unlink(path);
      }
      ::rmdir(removed_at_exit);
    });
    return made;
  }();
  return h;
}

// True when some byte of [from, to) was changed by the damage.
bool touched(const std::vector<bool>& changed, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (i >= changed.size() || changed[i]) return true;
  return false;
}

// True when `key` followed by `value` stands in the damaged file over a
// changed byte: the record was read from bytes that the damage changed.
bool read_from_damage(const std::string& damaged, const std::vector<bool>& changed, const std::string& key,
                      const std::string& value) {
  const std::string bytes = key + value;
  for (std::size_t at = damaged.find(bytes); at != std::string::npos; at = damaged.find(bytes, at + 1))
    if (touched(changed, at, at + bytes.size())) return true;
  return false;
}

// A change of the bucket directory such as the provider never notices,
// from a 24-bit field: an aligned run of 2^k entries from `start` is pointed
// at the bucket of entry `target`, or (with the top bit) at block `target`
// of the file, where a bucket freed by a split may lie.
//   bit 23: to a block; bits 19-22: k; bits 9-18: target; bits 0-8: start
void redirect_entries(std::size_t field, std::string* pag, std::vector<bool>* changed) {
  const Healthy& h = healthy();
  constexpr std::size_t kEntry = tintab::gdbm::kDirEntryBytes;
  const std::size_t entries = h.directory_size / kEntry;
  if (entries == 0 || h.directory_offset + h.directory_size > pag->size()) return;
  std::size_t run = std::size_t{1} << ((field >> 19) & 0xf);
  while (run > entries) run >>= 1;
  const std::size_t start = (field & 0x1ff) % entries & ~(run - 1);
  const std::size_t target = (field >> 9) & 0x3ff;
  std::int64_t to = 0;
  if ((field >> 23) != 0) {
    to = static_cast<std::int64_t>(target % (pag->size() / 4096 + 1) * 4096);
  } else {
    to = tintab::gdbm::read_offset(*pag, h.directory_offset + kEntry * (target % entries));
  }
  for (std::size_t i = start; i < start + run && i < entries; ++i) {
    const std::size_t at = h.directory_offset + kEntry * i;
    tintab::gdbm::write_offset(*pag, at, to);
    for (std::size_t b = at; b < at + kEntry; ++b) (*changed)[b] = true;
  }
}

// Sets the first entry of a free list over live data, from a 7-bit field:
//   bit 6: the list, the header's (0) or a bucket's (1)
//   bits 4-5: over the first record's key, its value, a bucket or the directory
//   bits 0-3: the bucket (of those in the directory, in its order)
void overlap_free_list(unsigned field, std::string* pag, std::vector<bool>* changed) {
  const Healthy& h = healthy();
  const Healthy::Bucket& b = h.buckets[(field & 0xf) % h.buckets.size()];
  const Healthy::Bucket& other = h.buckets[((field & 0xf) + 1) % h.buckets.size()];
  std::int32_t size = 0;
  std::int64_t at = 0;
  switch ((field >> 4) & 3) {
    case 0: size = b.key_size, at = b.record; break;
    case 1: size = b.value_size, at = b.record + b.key_size; break;
    case 2: size = h.bucket_size, at = b.at; break;
    default: size = static_cast<std::int32_t>(h.directory_size), at = static_cast<std::int64_t>(h.directory_offset); break;
  }
  // The header's list, or a bucket's own. The bucket's is another bucket's,
  // so that the entry is never over its own bucket.
  const bool bucket_list = (field & 0x40) != 0;
  const tintab::test::FreeList list =
      bucket_list ? tintab::test::bucket_free_list(other.at) : tintab::test::header_free_list(h.header);
  const tintab::test::FreeEntryChange made = tintab::test::set_first_free_entry(pag, list, size, at);
  for (std::size_t i = made.count_from; i < made.count_to; ++i) (*changed)[i] = true;
  for (std::size_t i = made.entry_from; i < made.entry_to; ++i) (*changed)[i] = true;
}

}  // namespace

// Input: a first byte that, when its top bit is set, truncates the file to
// (its low 7 bits)/128 of its size, and otherwise, when it is not 0, sets a
// free-list entry over live data (overlap_free_list()); then edits of 4
// bytes each, a 3-byte offset (taken modulo the size) and a byte to XOR
// there; an edit whose byte is 0 changes the bucket directory instead
// (redirect_entries()).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Healthy& h = healthy();
  std::string pag = h.pag_bytes;
  std::vector<bool> changed(pag.size(), false);
  std::size_t pos = 0;
  if (size > 0 && (data[0] & 0x80) != 0) pag.resize(pag.size() * (data[0] & 0x7f) / 128);
  const bool overlap = size > 0 && data[0] != 0 && (data[0] & 0x80) == 0;
  if (overlap) overlap_free_list(data[0], &pag, &changed);
  if (size > 0) pos = 1;
  for (; pos + 4 <= size && !pag.empty(); pos += 4) {
    const std::size_t field = std::size_t{data[pos]} << 16 | std::size_t{data[pos + 1]} << 8 | data[pos + 2];
    if (data[pos + 3] == 0) {
      redirect_entries(field, &pag, &changed);
      continue;
    }
    const std::size_t at = field % pag.size();
    pag[at] = static_cast<char>(pag[at] ^ data[pos + 3]);
    changed[at] = true;
  }
  changed.resize(pag.size());

  const std::string base = h.folder + "/d";
  write_all(base + ".dir", h.dir_bytes);
  write_all(base + ".pag", pag);

  tintab::ColourDatabase db;
  if (!db.open(base)) {
    check(!db.error_text().empty(), "an open failed without a reason");
    return 0;
  }
  std::map<std::string, std::string> seen;
  bool reported = false;
  std::size_t visits = 0;
  const tintab::ReadStatus status = db.for_each_record([&](std::string_view key, std::string_view value) {
    tintab::ColourValue shown;
    if (tintab::unshowable_reason(key, value, &shown) != nullptr) reported = true;
    // A key listed twice is reported by the dump as a damaged walk.
    if (!seen.emplace(key, value).second) reported = true;
    ++visits;
    return true;
  });
  if (!status.ok()) {
    check(!status.reason.empty(), "a failed walk without a reason");
    check(status.records_read == visits, "a failed walk miscounts what it read");
    return 0;
  }
  // With no other change, the overlap is all there is to see.
  check(!(overlap && size == 1), "a free-list entry over live data passed as whole");
  if (reported) return 0;
  // A walk that says it saw everything, with every record showable: no
  // record may be lost, invented or changed. (A whole aligned run of the
  // directory pointed back at the bucket its buckets split from leaves
  // those buckets lost in space that nothing claims, which the layout
  // check reports.)
  for (const auto& [key, value] : h.records) {
    const auto it = seen.find(key);
    check(it != seen.end(), "a whole walk lost a record");
    if (it->second != value)
      check(read_from_damage(pag, changed, key, it->second), "a whole walk changed a record the damage left alone");
  }
  for (const auto& [key, value] : seen)
    if (!h.records.count(key)) check(read_from_damage(pag, changed, key, value), "a whole walk invented a record");
  return 0;
}
