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
  std::size_t directory_offset = 0;  // where gdbm's bucket directory lies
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

std::int32_t int_in(const std::string& b, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
std::int64_t offset_in(const std::string& b, std::size_t at) {
  std::int64_t v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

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
    // gdbm's header: magic and block size (4 bytes each), the directory's
    // offset (8) and size (4).
    check(made.pag_bytes.size() >= 20, "the healthy file has no header");
    std::int64_t offset = 0;
    std::int32_t size = 0;
    std::memcpy(&offset, made.pag_bytes.data() + 8, sizeof offset);
    std::memcpy(&size, made.pag_bytes.data() + 16, sizeof size);
    made.directory_offset = static_cast<std::size_t>(offset);
    made.directory_size = static_cast<std::size_t>(size);
    // gdbm's bucket layout (reader/gdbm_layout.cc): the slots from byte 112,
    // 24 bytes each, a hash of -1 in an empty one.
    made.bucket_size = int_in(made.pag_bytes, 24);
    const std::int32_t slots = int_in(made.pag_bytes, 28);
    for (std::size_t i = 0; i < made.directory_size / 8; ++i) {
      const std::int64_t at = offset_in(made.pag_bytes, made.directory_offset + 8 * i);
      if (!made.buckets.empty() && made.buckets.back().at == at) continue;
      for (std::int32_t k = 0; k < slots; ++k) {
        const std::size_t e = static_cast<std::size_t>(at) + 112 + 24 * static_cast<std::size_t>(k);
        if (int_in(made.pag_bytes, e) == -1) continue;
        made.buckets.push_back({at, offset_in(made.pag_bytes, e + 8), int_in(made.pag_bytes, e + 16), int_in(made.pag_bytes, e + 20)});
        break;
      }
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
  const std::size_t entries = h.directory_size / 8;
  if (entries == 0 || h.directory_offset + h.directory_size > pag->size()) return;
  std::size_t run = std::size_t{1} << ((field >> 19) & 0xf);
  while (run > entries) run >>= 1;
  const std::size_t start = (field & 0x1ff) % entries & ~(run - 1);
  const std::size_t target = (field >> 9) & 0x3ff;
  std::int64_t to = 0;
  if ((field >> 23) != 0) {
    to = static_cast<std::int64_t>(target % (pag->size() / 4096 + 1) * 4096);
  } else {
    std::memcpy(&to, pag->data() + h.directory_offset + 8 * (target % entries), sizeof to);
  }
  for (std::size_t i = start; i < start + run && i < entries; ++i) {
    const std::size_t at = h.directory_offset + 8 * i;
    std::memcpy(pag->data() + at, &to, sizeof to);
    for (std::size_t b = at; b < at + 8; ++b) (*changed)[b] = true;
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
  // The header's list is at byte 40 of a standard file: its count at 44,
  // its first entry at 56. A bucket's count is at its byte 0, its first
  // entry at 8. The list is another bucket's, so that the entry is never
  // over its own bucket.
  const bool bucket_list = (field & 0x40) != 0;
  const std::size_t count_at = bucket_list ? static_cast<std::size_t>(other.at) : 44;
  const std::size_t entry_at = bucket_list ? static_cast<std::size_t>(other.at) + 8 : 56;
  if (int_in(*pag, count_at) == 0) {
    const std::int32_t one = 1;
    std::memcpy(pag->data() + count_at, &one, sizeof one);
  }
  std::memcpy(pag->data() + entry_at, &size, sizeof size);
  std::memcpy(pag->data() + entry_at + 8, &at, sizeof at);
  for (std::size_t i = count_at; i < count_at + 4; ++i) (*changed)[i] = true;
  for (std::size_t i = entry_at; i < entry_at + 16; ++i) (*changed)[i] = true;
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
