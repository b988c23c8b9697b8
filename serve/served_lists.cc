// served_lists.cc - loading, checking and swapping the served snapshots; see served_lists.h.
#include "served_lists.h"

#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <algorithm>
#include <functional>
#include <string_view>

#include "colour_fields.h"
#include "damage_message.h"
#include "json_text.h"
#include "url_query.h"
#include "list_line.h"
#include "output_format.h"
#include "utf8_text.h"

namespace tintab {
namespace {

// Keeps one state for each operand and replaces it whole, so that a reader holding a state goes on
// seeing one snapshot. ServedLists::refresh compares a file's identity with the one last tried,
// builds a LoadedList from a changed file and stores a new ListState that points to it; a failed
// load keeps the old snapshot and records the trouble. A LoadedList works out its lookup tables as
// it is made, its name index on a thread, and its chart page on first use. Old lists go when their
// last holder lets go.
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// The chart page of every showable record, as tintab-dump --format=html
// writes it, rendered into memory.
std::string render_chart(const LoadedList& list) {
  const ColourSnapshot& snapshot = list.snapshot();
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  if (out == nullptr) std::abort();
  FormatSettings settings;
  settings.database_name = list.name();
  {
    // The format writes to `out`, so this block ends its life before the stream is closed.
    const std::unique_ptr<OutputFormat> format = make_html_format(settings, out);
    format->begin();
    for (std::size_t i = 0; i < snapshot.records().size(); ++i) {
      const SnapshotRecord& r = snapshot.records()[i];
      const std::string& name = list.spelling(i);
      ColourValue c;
      // A null reason also means that `c` has been filled in, which the calls below rely on.
      if (foreign_record_reason(r.key, r.value, &c) != nullptr) continue;
      if (format->unshowable_reason(name, c) != nullptr) continue;
      format->record(name, c, 0);
    }
    format->end();
  }
  // open_memstream settles `bytes` and `size` only on a flush or close, so the page is copied
  // after this, and the buffer, which is ours, is then freed.
  std::fclose(out);
  std::string page(bytes, size);
  std::free(bytes);
  return page;
}

// Why a load failed, in the words the other tools use.
std::string load_trouble(const char* program, const std::string& base, const ColourSnapshot& attempt) {
  // The more telling causes are asked for first; the error number speaks only for an attempt that
  // was neither unbuilt nor damaged.
  if (attempt.never_built()) return never_built_message(program, base);
  if (!attempt.status().ok()) return database_damage_message(program, base, attempt.status());
  return std::string(program) + ":  unable to open colour database " + quoted_for_message(base) + " (error " +
         std::to_string(attempt.error_number()) + ", " + attempt.error_text() + ")";
}

// A message as /v1/lists/ shows it: without the program's name before it.
std::string without_program(const std::string& message, const char* program) {
  // The two blanks after the colon are part of the prefix, as the messages in this file are built;
  // a message without it is returned whole.
  const std::string prefix = std::string(program) + ":  ";
  return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

}  // namespace

LoadedList::LoadedList(ColourSnapshot snapshot, std::string name, std::string loaded_at,
                       std::vector<std::string> spellings, ListHeader header, std::int64_t skipped_lines)
    : snapshot_(std::move(snapshot)),
      name_(std::move(name)),
      loaded_at_(std::move(loaded_at)),
      spellings_(std::move(spellings)),
      header_(std::move(header)),
      skipped_lines_(skipped_lines) {
  // The constructor's parameters have been moved from by now, so the body reads the members
  // instead.
  if (header_.title.empty()) header_.title = name_;
  if (header_.description.empty()) header_.description = "The colour list " + name_ + ".";
  if (header_.url.empty()) header_.url = "/v1/?list=" + percent_encode(name_);
  const std::vector<SnapshotRecord>& records = snapshot_.records();
  for (std::size_t i = 0; i < records.size(); ++i) {
    ColourValue c;
    if (foreign_record_reason(records[i].key, records[i].value, &c) != nullptr) continue;
    // With records 0, 1 and 2, of which 1 is foreign, searchable_ is {0, 2}, and name 1 of the
    // index means record 2. The indexer must therefore take the names in this order.
    searchable_.push_back(static_cast<std::uint32_t>(i));
  }
  named_count_ = searchable_.size();
  // The number of slots is a power of two, so that a mask can stand for the remainder: 1,000
  // records get 2,048 slots. At least half stay free, which is what ends the probing here and in
  // record_of_key().
  std::size_t slots = 16;
  while (slots < 2 * records.size()) slots *= 2;
  key_slots_.assign(slots, 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A taken slot sends the record on to the next one, wrapping at the end; record_of_key() must
    // use the same hash and the same step.
    std::size_t at = std::hash<std::string_view>{}(records[i].key) & (slots - 1);
    while (key_slots_[at] != 0) at = (at + 1) & (slots - 1);
    key_slots_[at] = static_cast<std::uint32_t>(i + 1);
  }
  // The snapshot's table of places, for nearest_places(), made now rather
  // than by the first request.
  snapshot_.nearest_places(Rgb8{}, 0, {});
  heads_ = std::make_unique<std::atomic<const AnswerHead*>[]>(records.size());
  const FileIdentity& id = snapshot_.identity();
  // The load time counts whole seconds, so the file's identity is added to tell apart two
  // different files loaded within one second.
  whole_etag_ = make_body(name_ + "\n" + loaded_at_ + "\n" + std::to_string(records.size()) + "\n" +
                          std::to_string(id.device) + ":" + std::to_string(id.inode) + ":" + std::to_string(id.size) +
                          ":" + std::to_string(id.modified_ns))
                    .etag;
  // Started last, since the thread reads searchable_, spellings_ and snapshot_ while the
  // constructor's caller goes on. Nothing may read names_ before the thread is joined, which
  // names() sees to.
  indexer_ = std::thread([this] {
    std::vector<std::string> shown;
    shown.reserve(searchable_.size());
    for (const std::uint32_t i : searchable_) shown.push_back(spelling(i));
    names_ = NameIndex(shown);
    shown.clear();
    shown.shrink_to_fit();
    // The build's scratch (the folded names, the spellings) back to the
    // system: at a million names it is hundreds of megabytes.
    malloc_trim(0);
  });
}

LoadedList::~LoadedList() {
  // The thread works on this object's members, so it must end before they do; it is no longer
  // joinable if names() has joined it.
  if (indexer_.joinable()) indexer_.join();
  for (std::size_t i = 0; i < snapshot_.records().size(); ++i) delete heads_[i].load();
}

// A kept head is owned by its slot and is not replaced, so a pointer from head_of() holds as long
// as the list does.
void LoadedList::keep_head(std::size_t record, std::unique_ptr<AnswerHead> head) const {
  const std::size_t bytes = sizeof(AnswerHead) + head->text.capacity();
  // The bytes are claimed before the head is published, so that threads adding at once cannot pass
  // the bound together; a refused claim is given back.
  if (head_bytes_.fetch_add(bytes, std::memory_order_relaxed) + bytes > kMaxHeadBytes) {
    head_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
    return;
  }
  const AnswerHead* none = nullptr;
  // Only the first thread to find the slot null gives up ownership. A loser returns its bytes, and
  // its head is freed with the unique_ptr.
  if (heads_[record].compare_exchange_strong(none, head.get(), std::memory_order_acq_rel)) {
    head.release();
  } else {
    head_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
  }
}

const NameIndex& LoadedList::names() const {
  // One caller joins while others wait in call_once; the join also makes the names_ written by the
  // thread visible to them all.
  std::call_once(indexed_once_, [this] { indexer_.join(); });
  return names_;
}

const std::string& LoadedList::spelling(std::size_t record) const {
  return spellings_.empty() ? snapshot_.records()[record].key : spellings_[record];
}

std::size_t LoadedList::record_of_key(std::string_view key) const {
  // By the keys' hash: a search of the sorted records cost a cache miss a
  // step, as much as the rest of a one-colour answer's fields.
  const std::vector<SnapshotRecord>& records = snapshot_.records();
  const std::size_t mask = key_slots_.size() - 1;
  // The hash only says where to start, so keys are compared in full; the first free slot proves
  // that the key is absent.
  for (std::size_t at = std::hash<std::string_view>{}(key) & mask; key_slots_[at] != 0; at = (at + 1) & mask) {
    const std::size_t record = key_slots_[at] - 1;
    if (records[record].key == key) return record;
  }
  return records.size();
}

const Body& LoadedList::chart_page() const {
  // Requests that come during the first rendering wait for it and share its result. The reference
  // returned lasts as long as the list.
  std::call_once(chart_once_, [&] { chart_ = make_body(render_chart(*this), true); });
  return chart_;
}

std::string list_name(const std::string& base, bool is_list) {
  const std::size_t slash = base.rfind('/');
  std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
  // A file named just ".txt" keeps its name, as dropping the ending would leave it empty.
  if (is_list && name.size() > 4 && name.ends_with(".txt")) name.resize(name.size() - 4);
  return name;
}

ServedLists::ServedLists(const std::vector<ServedOperand>& operands)
    : count_(operands.size()), states_(new std::atomic<std::shared_ptr<const ListState>>[operands.size()]) {
  // Each slot gets a state at once, so readers find no null pointer. Until a load succeeds, its
  // `serving` is null, and `loading` makes the first refresh try without waiting.
  for (std::size_t i = 0; i < count_; ++i) {
    auto state = std::make_shared<ListState>();
    state->name = list_name(operands[i].path, operands[i].is_list);
    state->base = operands[i].path;
    state->is_list = operands[i].is_list;
    states_[i].store(std::move(state));
  }
}

std::vector<std::shared_ptr<const ListState>> ServedLists::states() const {
  std::vector<std::shared_ptr<const ListState>> all;
  all.reserve(count_);
  // Each load is atomic by itself, so two lists' states may come from either side of a refresh,
  // but no state is seen half changed.
  for (std::size_t i = 0; i < count_; ++i) all.push_back(states_[i].load());
  return all;
}

bool ServedLists::all_loaded() const {
  // Once true this stays true, since a failed reload leaves `serving` as it was.
  for (std::size_t i = 0; i < count_; ++i)
    if (states_[i].load()->serving == nullptr) return false;
  return true;
}

// Works on a copy of the state `now` and stores it on each path that changes something; readers
// see the old state until then.
void ServedLists::refresh_list(std::size_t i, const std::shared_ptr<const ListState>& now, bool every,
                               const char* program, std::vector<std::string>* lines) {
  const std::string& path = now->base;
  FileIdentity seen;
  auto next = std::make_shared<ListState>(*now);
  next->loading = false;
  if (!file_identity(path, &seen)) {
    const std::string trouble = "unable to read colour list " + quoted_for_message(path) + " (error " +
                                std::to_string(errno) + ", " + std::strerror(errno) + ")";
    // The same trouble is reported once, not at each poll, unless `every` asks for it again.
    if (trouble == now->trouble && !every) return;
    next->trouble = trouble;
    next->tried = FileIdentity{};
    next->settling = FileIdentity{};
    lines->push_back(std::string(program) + ":  " + trouble +
                     (now->serving ? "; the list read before goes on being served" : ""));
    states_[i].store(std::move(next));
    return;
  }
  if (!every && !now->loading && seen == now->tried) return;
  // A list that changed is read once it has held still for a poll, so that
  // one an editor is still writing is left alone; the first read is at once.
  if (!every && !now->loading && !(seen == now->settling)) {
    // `tried` is left alone, so the next poll comes back here. If A was read and the polls then
    // see B, C and C, the second C is the one that reads the file.
    next->settling = seen;
    states_[i].store(std::move(next));
    return;
  }
  ListSource source = read_list_source(path);
  // The file changed while it was read, so what was read is dropped without a line. With
  // `settling` cleared, an ordinary poll must note the file anew before a later one reads it.
  if (source.changed) {
    next->settling = FileIdentity{};
    states_[i].store(std::move(next));
    return;
  }
  if (source.error != 0) {
    // Marks this file as tried although it failed, so that it is not read and reported again until
    // it changes or `every` is set.
    next->tried = seen;
    next->trouble = "unable to read colour list " + quoted_for_message(path) + " (error " +
                    std::to_string(source.error) + ", " + std::strerror(source.error) + ")";
    lines->push_back(std::string(program) + ":  " + next->trouble +
                     (now->serving ? "; the list read before goes on being served" : "; nothing is served for it until it reads"));
    states_[i].store(std::move(next));
    return;
  }
  ColourSnapshot snapshot;
  snapshot.adopt(path, source.records, source.identity);
  const std::size_t records = snapshot.size();
  // The identity that came with the contents, not the one seen before the read, so that the next
  // poll compares with what is served.
  next->tried = source.identity;
  next->settling = FileIdentity{};
  next->trouble.clear();
  next->serving = std::make_shared<const LoadedList>(std::move(snapshot), now->name, utc_now(),
                                                     std::move(source.spellings), std::move(source.header),
                                                     source.skipped_lines);
  std::string line = std::string(program) + ":  serving " + quoted_for_message(now->name) + " from the colour list " +
                     quoted_for_message(path) + ": " + std::to_string(records) + " records";
  if (source.skipped_lines > 0)
    line += "; " + std::to_string(source.skipped_lines) + (source.skipped_lines == 1 ? " line" : " lines") +
            " that tintab would not store (syntax errors or values out of range)";
  lines->push_back(line);
  states_[i].store(std::move(next));
}

// Loads a state, changes a copy and stores it with no check for another writer, so calls must not
// overlap. Readers may run alongside.
std::vector<std::string> ServedLists::refresh(bool every, const char* program) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count_; ++i) {
    const std::shared_ptr<const ListState> now = states_[i].load();
    if (now->is_list) {
      refresh_list(i, now, every, program, &lines);
      continue;
    }
    const std::string pag = now->base + ".pag";
    FileIdentity seen;
    if (!file_identity(pag, &seen)) {
      const std::string trouble = std::string(program) + ":  unable to open colour database " +
                                  quoted_for_message(now->base) + " (error " + std::to_string(errno) + ", " +
                                  std::strerror(errno) + ")";
      if (without_program(trouble, program) == now->trouble && !every) continue;
      auto next = std::make_shared<ListState>(*now);
      next->trouble = without_program(trouble, program);
      next->loading = false;
      // Whatever file comes back is loaded, even the one that went away.
      next->tried = FileIdentity{};
      lines.push_back(trouble + (now->serving ? "; the snapshot loaded before goes on being served" : ""));
      states_[i].store(std::move(next));
      continue;
    }
    // A file that failed to load is skipped here too, until its identity changes.
    if (!every && !now->loading && seen == now->tried) continue;
    ColourSnapshot attempt;
    auto next = std::make_shared<ListState>(*now);
    next->loading = false;
    if (attempt.load(now->base)) {
      // The identity the load saw, which a rename after the stat above may
      // have changed: the next look compares with the file that was read.
      next->tried = attempt.identity();
      // The count and the note are taken before `attempt` is moved into the new list.
      const std::size_t records = attempt.size();
      std::string note;
      if (!attempt.status().note.empty()) note = database_note_message(program, now->base, attempt.status().note);
      next->serving = std::make_shared<const LoadedList>(std::move(attempt), now->name, utc_now());
      next->trouble.clear();
      lines.push_back(std::string(program) + ":  serving " + quoted_for_message(now->name) + " from " +
                      quoted_for_message(now->base) + ": " + std::to_string(records) + " records");
      if (!note.empty()) lines.push_back(note);
    } else {
      // A failed load is remembered by the identity seen before it, so a file replaced meanwhile
      // differs at the next look and is tried.
      next->tried = seen;
      const std::string trouble = load_trouble(program, now->base, attempt);
      next->trouble = without_program(trouble, program);
      lines.push_back(trouble + (now->serving ? "; the snapshot loaded before goes on being served"
                                              : "; nothing is served for it until it loads"));
    }
    states_[i].store(std::move(next));
  }
  return lines;
}

}  // namespace tintab
