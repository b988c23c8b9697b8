// served_lists.cc - loading, checking and swapping the served snapshots; see served_lists.h.
#include "served_lists.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "damage_message.h"
#include "list_line.h"
#include "output_format.h"
#include "utf8_text.h"

namespace tintab {
namespace {

// Loads databases into memory and swaps them in while requests are being answered. Each list has
// one atomic slot that points to a constant state: readers copy the pointer, while refresh()
// copies the state, edits the copy and stores it, so a state already taken never changes.
// refresh() loads a slot and stores it later with no compare-and-swap, so two calls at once could
// overwrite each other's result; keep it to one thread. The chart page is rendered from a loaded
// snapshot on first demand.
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
std::string render_chart(const ColourSnapshot& snapshot, const std::string& name) {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  if (out == nullptr) std::abort();
  FormatSettings settings;
  settings.database_name = name;
  {
    // The inner block ends the format's life before the stream it was given is closed.
    const std::unique_ptr<OutputFormat> format = make_html_format(settings, out);
    format->begin();
    for (const SnapshotRecord& r : snapshot.records()) {
      ColourValue c;
      // This call also fills in c, so it has to come before the check below, which reads c.
      if (foreign_record_reason(r.key, r.value, &c) != nullptr) continue;
      if (format->unshowable_reason(r.key, c) != nullptr) continue;
      format->record(r.key, c, 0);
    }
    format->end();
  }
  // Closing flushes the stream and settles bytes and size, so the string is built only after it;
  // the buffer is then ours to free.
  std::fclose(out);
  std::string page(bytes, size);
  std::free(bytes);
  return page;
}

// Why a load failed, in the words the other tools use.
std::string load_trouble(const char* program, const std::string& base, const ColourSnapshot& attempt) {
  if (attempt.never_built()) return never_built_message(program, base);
  if (!attempt.status().ok()) return database_damage_message(program, base, attempt.status());
  return std::string(program) + ":  unable to open colour database " + quoted_for_message(base) + " (error " +
         std::to_string(attempt.error_number()) + ", " + attempt.error_text() + ")";
}

// A message as /v1/lists/ shows it: without the program's name before it.
std::string without_program(const std::string& message, const char* program) {
  const std::string prefix = std::string(program) + ":  ";
  return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

}  // namespace

LoadedList::LoadedList(ColourSnapshot snapshot, std::string name, std::string loaded_at)
    : snapshot_(std::move(snapshot)), name_(std::move(name)), loaded_at_(std::move(loaded_at)) {}

const Body& LoadedList::chart_page() const {
  // Requests that arrive together wait for one rendering. The reference returned lives as long as
  // this LoadedList, so a caller must keep its shared pointer while using the page.
  std::call_once(chart_once_, [&] { chart_ = make_body(render_chart(snapshot_, name_), true); });
  return chart_;
}

std::string list_name(const std::string& base) {
  const std::size_t slash = base.rfind('/');
  return slash == std::string::npos ? base : base.substr(slash + 1);
}

// Every slot gets a state here, which is why the other methods use a loaded pointer without a null
// check.
ServedLists::ServedLists(const std::vector<std::string>& bases)
    : count_(bases.size()), states_(new std::atomic<std::shared_ptr<const ListState>>[bases.size()]) {
  for (std::size_t i = 0; i < count_; ++i) {
    auto state = std::make_shared<ListState>();
    state->name = list_name(bases[i]);
    state->base = bases[i];
    states_[i].store(std::move(state));
  }
}

std::vector<std::shared_ptr<const ListState>> ServedLists::states() const {
  std::vector<std::shared_ptr<const ListState>> all;
  all.reserve(count_);
  // Each slot is read on its own: one state is consistent in itself, but two lists may be seen
  // from before and after a refresh.
  for (std::size_t i = 0; i < count_; ++i) all.push_back(states_[i].load());
  return all;
}

bool ServedLists::all_loaded() const {
  // refresh() never clears serving, so a later failed load does not turn this back to false.
  for (std::size_t i = 0; i < count_; ++i)
    if (states_[i].load()->serving == nullptr) return false;
  return true;
}

std::vector<std::string> ServedLists::refresh(bool every, const char* program) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count_; ++i) {
    const std::shared_ptr<const ListState> now = states_[i].load();
    const std::string pag = now->base + ".pag";
    FileIdentity seen;
    if (!file_identity(pag, &seen)) {
      const std::string trouble = std::string(program) + ":  unable to open colour database " +
                                  quoted_for_message(now->base) + " (error " + std::to_string(errno) + ", " +
                                  std::strerror(errno) + ")";
      // The same trouble is reported once, not at every look; a different error, or `every`,
      // reports it again.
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
    // A file that failed to load is not tried again until its identity changes. The loading flag
    // forces the first attempt, when tried holds no real identity yet.
    if (!every && !now->loading && seen == now->tried) continue;
    ColourSnapshot attempt;
    // The copy carries the old serving pointer along, so a failed load leaves the earlier snapshot
    // in use.
    auto next = std::make_shared<ListState>(*now);
    next->loading = false;
    if (attempt.load(now->base)) {
      // The identity the load saw, which a rename after the stat above may
      // have changed: the next look compares with the file that was read.
      next->tried = attempt.identity();
      // The size and the note are taken before attempt is moved from below.
      const std::size_t records = attempt.size();
      std::string note;
      if (!attempt.status().note.empty()) note = database_note_message(program, now->base, attempt.status().note);
      next->serving = std::make_shared<const LoadedList>(std::move(attempt), now->name, utc_now());
      next->trouble.clear();
      lines.push_back(std::string(program) + ":  serving " + quoted_for_message(now->name) + " from " +
                      quoted_for_message(now->base) + ": " + std::to_string(records) + " records");
      if (!note.empty()) lines.push_back(note);
    } else {
      // This identity was taken before the attempt, so a file renamed into place during it differs
      // at the next look and is tried.
      next->tried = seen;
      const std::string trouble = load_trouble(program, now->base, attempt);
      next->trouble = without_program(trouble, program);
      lines.push_back(trouble + (now->serving ? "; the snapshot loaded before goes on being served"
                                              : "; nothing is served for it until it loads"));
    }
    // Requests holding the old state keep its snapshot alive; it is freed when the last of them
    // lets go.
    states_[i].store(std::move(next));
  }
  return lines;
}

}  // namespace tintab
