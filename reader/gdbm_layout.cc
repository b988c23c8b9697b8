// gdbm_layout.cc - the check of a .pag's bucket directory against its
// buckets, and the account of its space; see gdbm_layout.h.
//
// The format, its structures and their fields, with the names that gdbm's
// gdbmtool prints for each, are in gdbm_format.h, which every read of the
// file below goes through. A magic number other than those of its layout
// (the 32-bit formats, a swapped byte order) is one gdbm refuses to open on
// this host; it is reported as unchecked, never as damage.
//
// The rule of gdbm's extendible hashing that the provider never checks: a
// bucket of depth b in a directory of depth D is pointed to by exactly one
// run of 2^(D-b) entries, which starts at a multiple of 2^(D-b).
//
// The account of the file's space. Every structure of the format claims a byte
// range: the header its whole first block (gdbm writes block_size bytes
// there, the first avail_block inside it), the directory dir_size bytes at
// `dir`, each bucket bucket_size bytes, each record key_size + data_size
// bytes at its data_pointer, each free-list entry (the header's, each
// chained avail_block's, each bucket's) av_size bytes at av_adr, and each
// chained avail_block the 8 * size + 32 bytes that gdbm's push_avail_block()
// allocates for it (falloc.c: half a table, and the block's own head). No
// two of them may overlap: a free-list entry over a live record is space the
// provider will hand out again, and the next store writes over that record.
// The ranges are sorted once, by a radix sort of where they start, so the
// account is linear in records.
//
// Space that nothing claims is normal only in small pieces. gdbm's
// _gdbm_free() and _gdbm_put_av_elem() drop a free piece of IGNORE_SIZE (4)
// bytes or less rather than list it: the remainder of an allocation that
// took nearly all of a free entry, or a freed record of 4 bytes or less.
// Nothing else in gdbm 1.23 leaves space unlisted: a split bucket and an
// old directory go on a free list (bucket.c), a replaced or deleted record's
// space too (gdbmstore.c, gdbmdelete.c), a popped avail_block frees itself,
// and a new block's unused part is listed (get_block(), _gdbm_alloc()).
// The 63 healthy files of bench/healthy_files.sh (gdbmtool at block sizes
// from 512 to 65536 bytes in both formats, python3's dbm.gnu, perl's
// NDBM_File and GDBM_File, tintab's own; as they grow, after deletes and
// replacements, gdbm_reorganize() and gdbm_recover()) bear that out: their
// unclaimed space is all in such pieces, two of them side by side at most
// (7 bytes); bench/space_account prints the account of any file. So
// unclaimed space is never damage in itself: an older writer, or one killed
// between writing a record and its bucket, may leave more.
//
// The header's next_block is where gdbm's allocator takes new space from
// (get_block()): nothing may reach past it, or the next new block would be
// handed out over it. With that and no overlap, every piece of space the
// allocator may hand out is free (see refuse_if_damaged() in
// pgms/utils/tintab.cc).
//
// What is damage is a lost bucket. A bucket image is what gdbm would read
// as a bucket (a free-list count of 0 to 6, a depth of 0 to the
// directory's, a count of 1 to bucket_elems and exactly that many used
// slots, every other slot's hash -1) whose records' keys match the hashes
// and key starts stored with them and share the bucket's hash prefix, and
// which holds a record that no bucket of the directory holds. Images are
// looked for in the space that nothing claims, and at the start of each
// entry of a bucket's own free list (and each bucket's size after it): a
// directory run rolled back to the bucket its buckets split from leaves
// those buckets behind, where nothing points to them, and the old bucket's
// own free list, as it last wrote it, still lists the space that gdbm then
// gave one of them (a splitting bucket's children take the space it holds
// in reserve).
//
// An image is told from a freed bucket, which keeps its old records until
// its space is taken again, by its depth: gdbm only ever splits a bucket
// into two of one more bit, and never joins two, so of two buckets over the
// same hashes the deeper is the newer. An image deeper than the directory's
// bucket over its hashes, and than every other image there, is lost (its
// records are newer than the directory's); one that a bucket of the
// directory or another image is deeper than is freed, and no sign of
// damage; one as deep as the directory's bucket or as another image over
// the same hashes, which gdbm never makes, cannot be told apart: damage,
// whose records --salvage offers apart from those it rescues.
//
// A run of directory entries that breaks the rule above is the damage
// reported (the first such run), but the check goes on past it, with that
// run's bucket unknown and as deep as the run makes it, to look for the
// buckets that the directory no longer reaches: a run rolled back to a
// parent whose space was handed out again points at no bucket, and its
// children, deeper than the run, are lost; an image as deep as such a run
// is taken for the bucket it should reach.
#include "gdbm_layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "error_text.h"
#include "gdbm_format.h"

namespace tintab {
namespace {

using gdbm::AvailBlock;
using gdbm::AvailElem;
using gdbm::BucketElement;
using gdbm::BucketHead;
using gdbm::FileHeader;

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

LayoutCheck damaged(std::string reason) {
  LayoutCheck check;
  check.verdict = LayoutCheck::Verdict::damaged;
  check.reason = std::move(reason);
  return check;
}
LayoutCheck directory_damage(const std::string& reason) {
  return damaged("the bucket directory does not match its buckets: " + reason);
}

std::string range_text(std::int64_t at, std::int64_t end) {
  return "bytes " + std::to_string(at) + " to " + std::to_string(end - 1);
}

// A byte range that a structure of the file claims, [at, end).
struct Claim {
  enum class Part : std::uint8_t { header, directory, bucket, record, header_free, avail_block, chained_free, bucket_free };
  std::int64_t at;
  std::int64_t end;
  std::int64_t owner;  // the bucket or avail_block whose table holds the entry
  std::int32_t index;  // the entry's place in that table
  Part part;
};

// A claim's start and its place among the claims, for sorting.
struct SortKey {
  std::int64_t at;
  std::size_t index;
};

// Sorts `keys` by where the claims start (none before 0), keeping the order
// they were made in at one start: an LSD radix sort of 11-bit digits, as
// many passes as the largest start needs (three for a file of up to 8 GiB).
// Linear in the claims, where a comparison sort of them took half the time
// of the whole check. Benchmark any change (bench/accounting.sh).
void sort_by_start(std::vector<SortKey>* keys) {
  constexpr int kDigitBits = 11;
  constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
  std::uint64_t largest = 0;
  for (const SortKey& k : *keys) largest = std::max(largest, static_cast<std::uint64_t>(k.at));
  std::vector<SortKey> other(keys->size());
  std::vector<std::size_t> place(kDigits);
  for (int shift = 0; shift < 64 && (largest >> shift) != 0; shift += kDigitBits) {
    std::fill(place.begin(), place.end(), 0);
    for (const SortKey& k : *keys) ++place[(static_cast<std::uint64_t>(k.at) >> shift) & (kDigits - 1)];
    std::size_t next = 0;
    for (std::size_t& p : place) next += std::exchange(p, next);
    for (const SortKey& k : *keys) other[place[(static_cast<std::uint64_t>(k.at) >> shift) & (kDigits - 1)]++] = k;
    keys->swap(other);
  }
}

std::string claim_text(const Claim& c) {
  const std::string range = " (" + range_text(c.at, c.end) + ")";
  const std::string owner = std::to_string(c.owner);
  const std::string index = std::to_string(c.index);
  switch (c.part) {
    case Claim::Part::header: return "the file header" + range;
    case Claim::Part::directory: return "the bucket directory" + range;
    case Claim::Part::bucket: return "the bucket at offset " + owner + range;
    case Claim::Part::record: return "the key and value in slot " + index + " of the bucket at offset " + owner + range;
    case Claim::Part::header_free: return "free-list entry " + index + " of the file header" + range;
    case Claim::Part::avail_block: return "the free-list block at offset " + owner + range;
    case Claim::Part::chained_free: return "free-list entry " + index + " of the free-list block at offset " + owner + range;
    case Claim::Part::bucket_free: return "free-list entry " + index + " of the bucket at offset " + owner + range;
  }
  return range;
}

// Claims the `count` entries of a free list at `table`. Entries of no size
// or outside the space gdbm hands out are gdbm's own to find
// (gdbm_avail_verify() and the checks of each table it reads).
void claim_free(const unsigned char* table, std::size_t count, Claim::Part part, std::int64_t owner,
                std::vector<Claim>* claims, SpaceAccount* account) {
  for (std::size_t i = 0; i < count; ++i) {
    const AvailElem entry = AvailElem::decode(table, i);
    const std::int64_t size = entry.size;
    const std::int64_t at = entry.address;
    if (size <= 0 || at <= 0 || at > INT64_MAX - size) continue;
    claims->push_back({at, at + size, owner, static_cast<std::int32_t>(i), part});
    ++account->free_entries;
  }
}

// The avail block in the header and those chained after it, each read
// once, with what they claim. A list that cannot be read whole is left to
// gdbm's own check of it.
void claim_header_free_list(const LayoutReader& read, std::int64_t file_size, std::int64_t at,
                            std::vector<unsigned char> block, std::vector<Claim>* claims, SpaceAccount* account) {
  std::unordered_set<std::int64_t> seen;
  for (bool in_header = true;; in_header = false) {
    const AvailBlock head = AvailBlock::decode(block.data());
    const std::int32_t size = head.size;
    const std::int32_t count = head.count;
    const std::int64_t next = head.next_block;
    if (size < 0 || count < 0 || count > size) return;
    // A count that the file cannot hold is damage for gdbm's own check.
    const std::int64_t table_at = at + static_cast<std::int64_t>(AvailBlock::kTableAt);
    if (table_at > file_size || static_cast<std::int64_t>(count) * static_cast<std::int64_t>(AvailElem::kBytes) > file_size - table_at) return;
    if (!in_header) {
      const std::int64_t extent = std::max<std::int64_t>(8 * static_cast<std::int64_t>(size) + 32,
                                                         table_at - at + static_cast<std::int64_t>(count) * AvailElem::kBytes);
      claims->push_back({at, at + extent, at, 0, Claim::Part::avail_block});
    }
    std::vector<unsigned char> table(static_cast<std::size_t>(count) * AvailElem::kBytes);
    if (!table.empty() && !read(table_at, table.size(), table.data())) return;
    claim_free(table.data(), static_cast<std::size_t>(count), in_header ? Claim::Part::header_free : Claim::Part::chained_free,
               at, claims, account);
    if (next <= 0 || next >= file_size || !seen.insert(next).second) return;
    at = next;
    if (!read(at, AvailBlock::kTableAt, block.data())) return;
  }
}

// Where a bucket's run of entries starts and ends, for messages.
std::string entries_text(std::size_t first, std::size_t last) {
  return first == last ? "directory entry " + std::to_string(first)
                       : "directory entries " + std::to_string(first) + " to " + std::to_string(last);
}

// The header fields the checks use.
struct Geometry {
  std::int64_t block_size, dir, dir_size, bucket_size, bucket_elems, next_block;
  int depth;
};

Geometry geometry_of(const FileHeader& h) {
  return {h.block_size, h.dir, h.dir_size, h.bucket_size, h.bucket_elems, h.next_block, h.dir_bits};
}

// A bucket of the directory: its offset, its run of entries and its depth.
struct DirectoryBucket {
  std::int64_t at;
  std::size_t first, last;
  int bits;
};

// The directory's bucket whose run holds directory entry `entry`, from the
// buckets in the order of their runs.
const DirectoryBucket* bucket_over(const std::vector<DirectoryBucket>& buckets, std::size_t entry) {
  const auto over = std::upper_bound(buckets.begin(), buckets.end(), entry,
                                     [](std::size_t e, const DirectoryBucket& b) { return e < b.first; });
  return over == buckets.begin() ? nullptr : &*std::prev(over);
}
// Its depth, or -1.
int bits_over(const std::vector<DirectoryBucket>& buckets, std::size_t entry) {
  const DirectoryBucket* over = bucket_over(buckets, entry);
  return over == nullptr ? -1 : over->bits;
}

// A bucket image found outside the directory's buckets that holds a record
// no bucket of the directory holds.
struct FoundBucket {
  std::int64_t at;
  int bits;
  std::int32_t prefix;  // of its hashes, `bits` long
  bool in_unclaimed;    // its head lies in space that nothing claims, not in free space
  std::vector<std::pair<std::string, std::string>> unseen;  // key and value bytes, in slot order
};

// Searches space for bucket images: see the comment at the top.
class BucketImageSearch {
 public:
  BucketImageSearch(const LayoutReader& read, std::int64_t file_size, const Geometry& g, const std::vector<Claim>& claims,
                    const std::vector<SortKey>& order, const std::vector<DirectoryBucket>& buckets)
      : read_(read), file_size_(file_size), g_(g), claims_(claims), order_(order), buckets_(buckets) {}

  // Looks for buckets that begin in [at, end), space that nothing claims,
  // reading that space once.
  void search(std::int64_t at, std::int64_t end) {
    constexpr std::int64_t kWindow = 1 << 20;
    std::vector<unsigned char> window;
    const std::int64_t last = std::min(end, file_size_ - g_.bucket_size + 1);
    for (std::int64_t from = at; from < last;) {
      const std::int64_t to = std::min(last, from + kWindow);
      window.resize(static_cast<std::size_t>(to - from + g_.bucket_size - 1));
      if (!read_(from, window.size(), window.data())) return;
      std::int64_t p = from;
      while (p < to) {
        // A bucket's head lies in the space searched.
        if (end - p < static_cast<std::int64_t>(BucketHead::kTableAt)) return;
        if (try_bucket(window.data() + (p - from), p, true)) {
          p += g_.bucket_size;
        } else {
          ++p;
        }
      }
      from = p;
    }
  }

  // Looks for buckets handed out from the free entry [at, end): at its
  // start, and each bucket's size after it while a bucket's head fits.
  void search_free_entry(std::int64_t at, std::int64_t end) {
    std::vector<unsigned char> image(static_cast<std::size_t>(g_.bucket_size));
    // A bucket's head and its first slots, read first: most images there
    // are freed buckets, which their first record tells.
    const std::size_t first_part = std::min(image.size(), BucketElement::offset_in_bucket(8));
    for (std::int64_t p = at; p < end && end - p >= static_cast<std::int64_t>(BucketHead::kTableAt) &&
                              p <= file_size_ - g_.bucket_size;
         p += g_.bucket_size) {
      if (!read_(p, first_part, image.data())) return;
      if (!may_be_newer(image.data(), first_part)) continue;
      if (!read_(p, image.size(), image.data())) return;
      try_bucket(image.data(), p, false);
    }
  }

  std::vector<FoundBucket> take_found() { return std::move(found_); }

 private:
  // True when `b`, at offset `at`, is a bucket that holds a record no
  // bucket of the directory holds; it is then kept, with those records.
  // One that a bucket of the directory split from is left at once: it is
  // freed, whatever it holds (most images in free space are such).
  bool try_bucket(const unsigned char* b, std::int64_t at, bool in_unclaimed) {
    const BucketHead head = BucketHead::decode(b);
    const std::int32_t av_count = head.av_count;
    const std::int32_t bits = head.bits;
    const std::int32_t count = head.count;
    if (av_count < 0 || av_count > static_cast<std::int32_t>(BucketHead::kAvailEntries) || bits < 0 || bits > g_.depth ||
        count < 1 || count > g_.bucket_elems)
      return false;
    struct Slot {
      std::int32_t hash;
      std::int64_t at;
      std::int32_t key_size, data_size;
      const unsigned char* key_start;
    };
    std::vector<Slot> used;
    for (std::int64_t i = 0; i < g_.bucket_elems; ++i) {
      const BucketElement e = BucketElement::decode(b, static_cast<std::size_t>(i));
      const std::int32_t hash = e.hash;
      if (e.empty()) continue;
      const Slot s{hash, e.data_pointer, e.key_size, e.data_size, e.key_start};
      if (hash < 0 || s.key_size < 0 || s.data_size < 0 || s.at <= 0 || s.at >= file_size_ ||
          static_cast<std::int64_t>(s.key_size) + s.data_size > file_size_ - s.at ||
          static_cast<std::int32_t>(used.size()) == count)
        return false;
      if (!used.empty() && prefix(used.front().hash, bits) != prefix(hash, bits)) return false;
      used.push_back(s);
    }
    if (static_cast<std::int32_t>(used.size()) != count) return false;
    const std::int32_t image_prefix = prefix(used.front().hash, bits);
    if (bits_over(buckets_, static_cast<std::size_t>(image_prefix) << (g_.depth - bits)) > bits) return false;
    std::vector<std::pair<std::string, std::string>> kept;
    for (const Slot& s : used) {
      if (is_seen(s.at, s.at + s.key_size + s.data_size)) continue;
      std::string key(static_cast<std::size_t>(s.key_size), '\0');
      std::string value(static_cast<std::size_t>(s.data_size), '\0');
      if ((!key.empty() && !read_(s.at, key.size(), key.data())) ||
          (!value.empty() && !read_(s.at + s.key_size, value.size(), value.data())))
        continue;
      if (gdbm::hash_key(key.data(), key.size()) != s.hash ||
          std::memcmp(key.data(), s.key_start, std::min(key.size(), BucketElement::kKeyStartSize)) != 0)
        continue;
      kept.emplace_back(std::move(key), std::move(value));
    }
    if (kept.empty()) return false;
    found_.push_back({at, bits, image_prefix, in_unclaimed, std::move(kept)});
    return true;
  }

  static std::int32_t prefix(std::int32_t hash, int bits) { return gdbm::hash_prefix(hash, bits); }

  // False when the first `size` bytes of an image are no bucket's head, or
  // show a record whose hash a bucket of the directory deeper than the
  // image holds (the image is then a freed bucket, which try_bucket()
  // leaves too).
  bool may_be_newer(const unsigned char* b, std::size_t size) const {
    const BucketHead head = BucketHead::decode(b);
    if (head.av_count < 0 || head.av_count > static_cast<std::int32_t>(BucketHead::kAvailEntries) || head.bits < 0 ||
        head.bits > g_.depth || head.count < 1 || head.count > g_.bucket_elems)
      return false;
    for (std::size_t slot = 0; BucketElement::offset_in_bucket(slot + 1) <= size && slot < static_cast<std::size_t>(g_.bucket_elems); ++slot) {
      const BucketElement e = BucketElement::decode(b, slot);
      if (e.empty()) continue;
      if (e.hash < 0) return false;
      return bits_over(buckets_, static_cast<std::size_t>(prefix(e.hash, head.bits)) << (g_.depth - head.bits)) <= head.bits;
    }
    return true;
  }

  // True when a bucket of the directory holds the record at [at, end).
  bool is_seen(std::int64_t at, std::int64_t end) const {
    const auto first = std::lower_bound(order_.begin(), order_.end(), at, [](const SortKey& k, std::int64_t a) { return k.at < a; });
    for (auto i = first; i != order_.end() && i->at == at; ++i) {
      const Claim& c = claims_[i->index];
      if (c.part == Claim::Part::record && c.end == end) return true;
    }
    return false;
  }

  const LayoutReader& read_;
  std::int64_t file_size_;
  Geometry g_;
  const std::vector<Claim>& claims_;
  const std::vector<SortKey>& order_;  // see check_layout()
  const std::vector<DirectoryBucket>& buckets_;
  std::vector<FoundBucket> found_;
};

// What a bucket image found outside the directory is (see the comment at
// the top): gdbm only ever splits a bucket into two of one more bit, so a
// bucket's depth tells which of two buckets over the same hashes is newer.
enum class ImageKind {
  lost,       // newer than the directory's bucket over its hashes, and than every other image there
  freed,      // older than a bucket of the directory, or than another image, over its hashes
  uncertain,  // as deep as the directory's bucket or another image over the same hashes
};

// Sorts each of `found` into its kind, from the directory's buckets (in
// the order of their runs) of a directory of depth `depth`.
std::vector<ImageKind> sort_images(const std::vector<FoundBucket>& found, const std::vector<DirectoryBucket>& buckets,
                                   int depth) {
  std::vector<ImageKind> kinds(found.size(), ImageKind::freed);
  // Each image newer than the directory, by depth and hash prefix.
  std::map<std::pair<int, std::int32_t>, std::size_t> newer;  // how many images have each
  std::set<std::pair<int, std::int32_t>> split;               // the places of images an image split from
  for (std::size_t i = 0; i < found.size(); ++i) {
    const FoundBucket& f = found[i];
    const DirectoryBucket* over = bucket_over(buckets, static_cast<std::size_t>(f.prefix) << (depth - f.bits));
    const int over_bits = over == nullptr ? -1 : over->bits;
    if (over_bits > f.bits) continue;  // the directory's buckets here split from it
    // As deep as a bucket the directory reaches: cannot be told apart. As
    // deep as the run of a bucket it does not reach (the damage reported):
    // that bucket, as far as can be told.
    if (over_bits == f.bits && over->at >= 0) {
      kinds[i] = ImageKind::uncertain;
      continue;
    }
    kinds[i] = ImageKind::lost;
    ++newer[{f.bits, f.prefix}];
    for (int b = f.bits - 1; b >= 0 && b >= over_bits; --b) split.insert({b, f.prefix >> (f.bits - b)});
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (kinds[i] != ImageKind::lost) continue;
    const std::pair<int, std::int32_t> place{found[i].bits, found[i].prefix};
    if (split.count(place) != 0) {
      kinds[i] = ImageKind::freed;
    } else if (newer[place] > 1) {
      kinds[i] = ImageKind::uncertain;
    }
  }
  return kinds;
}

std::string buckets_text(std::size_t n) { return n == 1 ? "a bucket" : std::to_string(n) + " buckets"; }
std::string records_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

// The damage that lost and uncertain images make, with their records; an
// empty reason when there are none.
std::string image_damage(const std::vector<FoundBucket>& found, const std::vector<ImageKind>& kinds, LayoutCheck* check) {
  std::size_t lost = 0, uncertain = 0, in_free = 0, unseen = 0;
  std::int64_t first = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (kinds[i] == ImageKind::freed) continue;
    auto& to = kinds[i] == ImageKind::lost ? check->lost_records : check->uncertain_records;
    for (const auto& r : found[i].unseen) to.push_back(r);
    if (kinds[i] == ImageKind::uncertain) {
      ++uncertain;
      continue;
    }
    if (lost++ == 0) first = found[i].at;
    unseen += found[i].unseen.size();
    in_free += found[i].in_unclaimed ? 0 : 1;
  }
  std::string reason;
  if (lost > 0) {
    const std::string where = in_free == 0      ? "space that nothing claims"
                              : in_free == lost ? "space that only a bucket's free list claims"
                                                : "space that nothing claims or only a bucket's free list claims";
    reason = "a bucket is lost: " + where + " holds " + buckets_text(lost) +
             " that no directory entry points to, the first at offset " + std::to_string(first) + ", with " +
             records_text(unseen) + " that no other bucket holds";
  }
  if (uncertain > 0) {
    reason += (reason.empty() ? "a bucket may be lost: " : "; and ") + buckets_text(uncertain) + " with " +
              records_text(check->uncertain_records.size()) +
              " that no other bucket holds cannot be told from a freed bucket, whose records are out of date";
  }
  return reason;
}

// What the checks read first: the header's fields, where its free list
// starts and the head of that list, and the bucket directory.
struct FileStart {
  Geometry g{};
  std::size_t avail_at = 0;
  std::vector<unsigned char> avail_head;
  std::vector<std::int64_t> directory;
};

// Reads and checks the header and the directory into `start`: nothing, or
// the damage (or the format this build does not read) that stops the check.
std::optional<LayoutCheck> read_file_start(const LayoutReader& read, std::int64_t file_size, FileStart* start) {
  unsigned char head[FileHeader::kSize + FileHeader::kExtSize + AvailBlock::kTableAt];
  if (file_size < static_cast<std::int64_t>(FileHeader::kSize + AvailBlock::kTableAt) || !read(0, 4, head))
    return directory_damage("the file is too short for gdbm's header");
  const auto magic = static_cast<std::uint32_t>(gdbm::read_int(head + FileHeader::kMagicAt));
  if (!gdbm::known_layout(magic)) {
    const bool known = gdbm::gdbm_magic(magic);
    LayoutCheck unchecked;
    unchecked.verdict = LayoutCheck::Verdict::unchecked;
    unchecked.reason = known ? "it is in a gdbm format (magic number " + hex(magic) + ") whose layout this build does not read"
                             : "it does not start with a gdbm magic number this build knows (" + hex(magic) + ")";
    return unchecked;
  }
  const std::size_t avail_at = FileHeader::avail_at(magic);
  if (!read(0, avail_at + AvailBlock::kTableAt, head)) return directory_damage("the file is too short for gdbm's header");
  const Geometry g = geometry_of(FileHeader::decode(head));
  start->g = g;
  start->avail_at = avail_at;
  start->avail_head.assign(head + avail_at, head + avail_at + AvailBlock::kTableAt);

  if (g.depth < 0 || g.depth > 30)
    return directory_damage("the bucket directory's depth " + std::to_string(g.depth) + " is impossible");
  const std::size_t entries = std::size_t{1} << g.depth;
  if (g.dir_size != static_cast<std::int64_t>(entries * gdbm::kDirEntryBytes))
    return directory_damage("the bucket directory's size (" + std::to_string(g.dir_size) +
                            " bytes) does not match its depth " + std::to_string(g.depth));
  if (g.dir <= 0 || g.dir >= file_size || g.dir_size > file_size - g.dir)
    return directory_damage("the bucket directory lies outside the file");
  if (g.block_size <= 0 || g.block_size > file_size || g.bucket_elems < 1 || g.bucket_size > file_size ||
      g.bucket_size < static_cast<std::int64_t>(BucketHead::kTableAt) + g.bucket_elems * static_cast<std::int64_t>(BucketElement::kBytes))
    return directory_damage("the header's block and bucket sizes do not agree");

  std::vector<std::int64_t>& directory = start->directory;
  directory.resize(entries);
  static_assert(sizeof(std::int64_t) == gdbm::kDirEntryBytes);
  if (!read(g.dir, entries * gdbm::kDirEntryBytes, directory.data())) return directory_damage("the bucket directory cannot be read");
  return std::nullopt;

}

// What the walk of the directory found: its buckets, each once, in the
// order of their runs, and the runs that break the rule of gdbm's
// extendible hashing (the first one named in `broken`).
struct DirectoryWalk {
  std::vector<DirectoryBucket> buckets;
  std::vector<DirectoryBucket> unknown;
  std::string broken;
};

// Walks the directory's buckets, each once, at the start of its run, read
// whole for its records, which it claims in `claims` and counts in
// `account`: nothing, or the damage that stops the check (a slot that
// points outside the file, before any broken run).
std::optional<LayoutCheck> walk_directory(const LayoutReader& read, std::int64_t file_size, const Geometry& g,
                                          const std::vector<std::int64_t>& directory, std::vector<Claim>* claims,
                                          SpaceAccount* account, DirectoryWalk* walk) {
  const std::size_t entries = directory.size();
  std::vector<DirectoryBucket>& buckets = walk->buckets;
  std::unordered_set<std::int64_t> seen;
  std::vector<unsigned char> bucket(static_cast<std::size_t>(g.bucket_size));
  // A run of entries that breaks the rule is the damage reported (the first
  // one); the walk goes on past it, with the run's bucket unknown, so that
  // the buckets it no longer reaches can still be looked for (below).
  std::string& broken = walk->broken;
  std::vector<DirectoryBucket>& unknown = walk->unknown;
  const auto skip_run = [&](std::size_t i, const std::string& reason) {
    if (broken.empty()) broken = "the bucket directory does not match its buckets: " + reason;
    std::size_t next = i + 1;
    while (next < entries && directory[next] == directory[i]) ++next;
    // The depth that an aligned run of entries gives, or -1.
    const std::size_t run = next - i;
    int bits = -1;
    if ((run & (run - 1)) == 0 && i % run == 0) {
      bits = g.depth;
      for (std::size_t r = run; r > 1; r >>= 1) --bits;
    }
    unknown.push_back({-1, i, next - 1, bits});
    return next;
  };
  for (std::size_t i = 0; i < entries;) {
    const std::int64_t at = directory[i];
    if (at <= 0 || at >= file_size || g.bucket_size > file_size - at) {
      i = skip_run(i, "directory entry " + std::to_string(i) + " points outside the file (to offset " + std::to_string(at) + ")");
      continue;
    }
    if (!read(at, bucket.size(), bucket.data())) {
      i = skip_run(i, "the bucket at offset " + std::to_string(at) + " cannot be read");
      continue;
    }
    const BucketHead head_of_bucket = BucketHead::decode(bucket.data());
    const int bits = head_of_bucket.bits;
    if (bits < 0 || bits > g.depth) {
      i = skip_run(i, "directory entry " + std::to_string(i) + " points to a bucket whose depth " + std::to_string(bits) +
                          " is not between 0 and the directory's depth " + std::to_string(g.depth));
      continue;
    }
    const std::size_t run = std::size_t{1} << (g.depth - bits);
    const std::string start = "directory entry " + std::to_string(i) + " points to the bucket at offset " +
                              std::to_string(at) + ", whose depth " + std::to_string(bits);
    if (i % run != 0) {
      i = skip_run(i, start + " gives it a run of " + std::to_string(run) + " entries that starts at a multiple of " +
                          std::to_string(run));
      continue;
    }
    std::size_t cut = i + run;
    for (std::size_t j = i + 1; j < i + run && cut == i + run; ++j)
      if (directory[j] != at) cut = j;
    if (cut != i + run) {
      i = skip_run(i, start + " gives it " + entries_text(i, i + run - 1) + ", but entry " + std::to_string(cut) +
                          " points to offset " + std::to_string(directory[cut]));
      continue;
    }
    if (!seen.insert(at).second) {
      const auto earlier = std::find_if(buckets.begin(), buckets.end(), [at](const DirectoryBucket& b) { return b.at == at; });
      i = skip_run(i, "the bucket at offset " + std::to_string(at) + " is pointed to by two runs of directory entries, " +
                          entries_text(earlier->first, earlier->last) + " and " + entries_text(i, i + run - 1));
      continue;
    }
    buckets.push_back({at, i, i + run - 1, bits});
    claims->push_back({at, at + g.bucket_size, at, 0, Claim::Part::bucket});
    const std::int32_t av_count = head_of_bucket.av_count;
    if (av_count > 0 && static_cast<std::size_t>(av_count) <= BucketHead::kAvailEntries)
      claim_free(bucket.data() + BucketHead::kAvailAt, static_cast<std::size_t>(av_count), Claim::Part::bucket_free, at,
                 claims, account);
    bool slots_whole = true;
    for (std::int64_t k = 0; k < g.bucket_elems && slots_whole; ++k) {
      const BucketElement e = BucketElement::decode(bucket.data(), static_cast<std::size_t>(k));
      if (e.empty()) continue;
      const std::int64_t data = e.data_pointer;
      const std::int64_t size = static_cast<std::int64_t>(e.key_size) + e.data_size;
      if (e.key_size < 0 || e.data_size < 0 || data <= 0 || data > file_size || size > file_size - data) {
        const std::string outside = "slot " + std::to_string(k) + " of the bucket at offset " + std::to_string(at) +
                                    " puts its key and value outside the file (" + std::to_string(size) +
                                    " bytes at offset " + std::to_string(data) + ")";
        if (broken.empty()) return damaged(outside);
        slots_whole = false;  // past a broken run, the bucket is left as unknown
        continue;
      }
      ++account->records;
      if (size > 0) claims->push_back({data, data + size, at, static_cast<std::int32_t>(k), Claim::Part::record});
    }
    if (!slots_whole) {
      buckets.pop_back();
      i = skip_run(i, "");
      continue;
    }
    i += run;
  }
  account->buckets = buckets.size();
  return std::nullopt;

}

// A piece of space that nothing claims, [at, end).
struct Gap {
  std::int64_t at, end;
};

// Accounts for the space of the file from its claims, sorted by where they
// start (`order`), into `account`, and keeps the pieces that nothing claims
// and that a bucket's head fits in: nothing, or (when `strict`) the damage
// of a claim past the space handed out or of two that overlap.
std::optional<LayoutCheck> account_space(const std::vector<Claim>& claims, const std::vector<SortKey>& order,
                                         const Geometry& g, std::int64_t file_size, bool strict, SpaceAccount* account,
                                         std::vector<Gap>* wide_gaps) {
  // No two claims overlap; the space between them is unclaimed. At one
  // start, the claims keep the order they were made in, so that a message
  // is the same on every run.
  const auto claim = [&](std::size_t k) -> const Claim& { return claims[order[k].index]; };
  std::size_t reach = 0;       // the claim that ends furthest so far
  std::int64_t covered = 0;
  for (std::size_t k = 0; k < claims.size(); ++k) {
    const Claim& c = claim(k);
    if (c.end > g.next_block && strict)
      return damaged(claim_text(c) + " runs past the space the file has handed out, which ends at byte " +
                     std::to_string(g.next_block) + ": gdbm's next new block would be handed out over it");
    if (k > 0 && c.at < claim(reach).end && strict)
      return damaged("two parts of the file overlap: " + claim_text(claim(reach)) + " overlaps " + claim_text(c));
    const std::int64_t gap_end = std::min(c.at, file_size);
    if (gap_end > covered) {
      ++account->unclaimed_pieces;
      account->unclaimed += gap_end - covered;
      account->largest_unclaimed = std::max(account->largest_unclaimed, gap_end - covered);
      if (gap_end - covered >= static_cast<std::int64_t>(BucketHead::kTableAt)) wide_gaps->push_back({covered, gap_end});
    }
    if (k == 0 || c.end > claim(reach).end) reach = k;
    covered = std::max(covered, c.end);
  }
  if (file_size > covered) {
    ++account->unclaimed_pieces;
    account->unclaimed += file_size - covered;
    account->largest_unclaimed = std::max(account->largest_unclaimed, file_size - covered);
    if (file_size - covered >= static_cast<std::int64_t>(BucketHead::kTableAt)) wide_gaps->push_back({covered, file_size});
  }
  return std::nullopt;
}

}  // namespace

LayoutCheck check_layout(const LayoutReader& read, std::int64_t file_size) {
  FileStart start;
  if (std::optional<LayoutCheck> stop = read_file_start(read, file_size, &start)) return *stop;
  const Geometry& g = start.g;

  LayoutCheck check;
  SpaceAccount& account = check.account;
  account.file_size = file_size;
  std::vector<Claim> claims;
  claims.push_back({0, g.block_size, 0, 0, Claim::Part::header});
  claims.push_back({g.dir, g.dir + g.dir_size, 0, 0, Claim::Part::directory});
  claim_header_free_list(read, file_size, static_cast<std::int64_t>(start.avail_at), start.avail_head, &claims, &account);

  DirectoryWalk walk;
  if (std::optional<LayoutCheck> stop = walk_directory(read, file_size, g, start.directory, &claims, &account, &walk))
    return *stop;

  // No two claims overlap; the space between them is unclaimed. At one
  // start, the claims keep the order they were made in, so that a message
  // is the same on every run.
  std::vector<SortKey> order(claims.size());
  for (std::size_t k = 0; k < claims.size(); ++k) order[k] = {claims[k].at, k};
  sort_by_start(&order);
  std::vector<Gap> wide_gaps;
  if (std::optional<LayoutCheck> stop = account_space(claims, order, g, file_size, walk.broken.empty(), &account, &wide_gaps))
    return *stop;

  // The runs whose bucket is unknown, each with the depth its run gives:
  // an image deeper than that over its hashes was split from it later.
  std::vector<DirectoryBucket> directory_buckets = walk.buckets;
  directory_buckets.insert(directory_buckets.end(), walk.unknown.begin(), walk.unknown.end());
  std::sort(directory_buckets.begin(), directory_buckets.end(),
            [](const DirectoryBucket& x, const DirectoryBucket& y) { return x.first < y.first; });
  // Bucket images in the space that nothing claims, and where a bucket's
  // own free list says that a bucket may have been handed out since: a
  // bucket that the directory was rolled back to lists, among its free
  // entries, the space that its children were later given. gdbm hands out
  // space from the start of a free entry, so the children begin there, one
  // after the other. The header's free list (and the blocks chained to it)
  // is the file's one list of now, and what it lists is free.
  BucketImageSearch search(read, file_size, g, claims, order, directory_buckets);
  for (const Gap& gap : wide_gaps) search.search(gap.at, gap.end);
  for (const Claim& c : claims)
    if (c.part == Claim::Part::bucket_free) search.search_free_entry(c.at, c.end);
  const std::vector<FoundBucket> found = search.take_found();
  LayoutCheck found_check;
  const std::string reason = image_damage(found, sort_images(found, directory_buckets, g.depth), &found_check);
  if (!walk.broken.empty()) {
    // The directory's damage is what is reported; the images are what
    // --salvage can still rescue.
    LayoutCheck at_fault = damaged(walk.broken);
    at_fault.lost_records = std::move(found_check.lost_records);
    at_fault.uncertain_records = std::move(found_check.uncertain_records);
    return at_fault;
  }
  if (!reason.empty()) {
    LayoutCheck lost = damaged(reason);
    lost.account = account;
    lost.lost_records = std::move(found_check.lost_records);
    lost.uncertain_records = std::move(found_check.uncertain_records);
    return lost;
  }
  return check;
}

LayoutCheck check_layout_of(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return damaged(std::string("the file cannot be read (") + errno_text(errno) + ")");
  int failure = 0;
  const LayoutReader read = [fd, &failure](std::int64_t offset, std::size_t size, void* out) {
    auto* to = static_cast<unsigned char*>(out);
    while (size > 0) {
      const ssize_t got = ::pread(fd, to, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got < 0) failure = errno;
        return false;
      }
      to += got;
      offset += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  };
  LayoutCheck check = check_layout(read, st.st_size);
  if (failure != 0) check = damaged(std::string("the file cannot be read (") + errno_text(failure) + ")");
  return check;
}

std::string cut_short_reason(int fd) {
  struct stat st;
  unsigned char head[FileHeader::kSize];
  if (::fstat(fd, &st) != 0 || st.st_size < 4 || ::pread(fd, head, 4, 0) != 4) return {};
  const auto magic = static_cast<std::uint32_t>(gdbm::read_int(head + FileHeader::kMagicAt));
  if (!gdbm::known_layout(magic)) return {};
  const std::string ends = "the file ends at byte " + std::to_string(st.st_size);
  if (st.st_size < static_cast<off_t>(FileHeader::kSize) || ::pread(fd, head, sizeof head, 0) != sizeof head)
    return ends + ", inside gdbm's file header (" + range_text(0, FileHeader::kSize) + ")";
  const FileHeader header = FileHeader::decode(head);
  const std::int64_t block_size = header.block_size;
  const std::int64_t dir = header.dir;
  const std::int64_t dir_size = header.dir_size;
  if (dir <= 0 || dir_size <= 0 || dir > INT64_MAX - dir_size) return {};
  // gdbm's open wants the directory to end before the file does.
  const std::int64_t size = st.st_size;
  if (dir + dir_size < size) return {};
  const std::string directory = "its bucket directory (" + range_text(dir, dir + dir_size) + ")";
  if (dir + dir_size == size) return ends + ", where " + directory + " ends: nothing after the directory is there";
  const std::int64_t missing = std::min(dir_size, dir + dir_size - size);
  return ends + (size < block_size ? ", inside its header (" + range_text(0, block_size) + ") and" : ",") +
         " before the end of " + directory + ": " + (missing == dir_size ? "all " : "") + std::to_string(missing) +
         " bytes of the directory are missing";
}

}  // namespace tintab
