/*
 * Reaches the verdict on a row from the records its runs left on disk: the directory
 * base/side/row, and files beside it with suffixes such as .status and .out. judge_row first
 * settles skipped launches and rows the host does not run; Judge then compares the host's run with
 * the Linux run, or holds a run against its declared outcome and the directory as it was before.
 * Problems gather as clauses in one list, and an empty list is a pass. The functions in detail
 * word the differences. Apart from that, two readers take the budget and the hole sizes from a
 * build directory.
 */
#include "rows/records.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "host_file.h"

namespace karvo::rows {
namespace fs = std::filesystem;
namespace {

using detail::tree_differences;
using detail::visible;
using detail::where_differ;

std::optional<std::string> read_text(const fs::path& path) {
  return testing::file_bytes(path.string());
}

// A record's line, without its line end; empty where there is none.
std::string line_of(const fs::path& path) {
  // A missing record reads as an empty one. Only line ends at the very end go, so a record of
  // several lines keeps its inner ones.
  std::string text = read_text(path).value_or("");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// Drops blanks and line ends everywhere, not just at the ends, so "1 2\r\n" becomes "12". Meant
// for records of a single word or number.
std::string trimmed_text(const fs::path& path) {
  std::string text = read_text(path).value_or("");
  std::erase_if(text,
                [](char c) { return c == '\r' || c == '\n' || c == ' '; });
  return text;
}

// The status a run left, or "none".
std::string status_of(const fs::path& path) {
  // A missing record and a blank one both count as "none", which then fails the comparison with a
  // numeric status.
  const std::string status = trimmed_text(path);
  return status.empty() ? "none" : status;
}

// Appends to the whole name, so a dot in a row's name survives. The records are siblings of the
// run's directory and so stay out of the comparison of trees.
fs::path beside(const fs::path& run, const char* suffix) {
  return fs::path(run.string() + suffix);
}

std::string joined(const std::vector<std::string>& parts,
                   std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// A test of the prefix alone: "OUT" and "OUTER" pass too. last_piece looks at the number itself.
bool is_piece_name(std::string_view name) { return name.starts_with("OUT"); }
bool is_peaks_report(std::string_view name) { return name == "PEAKS.TXT"; }
bool is_piece_or_peaks(std::string_view name) {
  return is_piece_name(name) || is_peaks_report(name);
}

// What a directory holds, by path below it, each entry's kind and, for a
// link, its target; links are not followed.
struct Entry {
  // The kind of the entry itself, so a link counts as a link whatever it points to.
  fs::file_type type;
  std::string target;
};
// Keys are paths relative to TOP, which lets two trees be matched name by name. A TOP that is
// missing, or is itself a link, gives an empty map.
std::map<std::string, Entry> entries_of(const fs::path& top,
                                        detail::NameFilter let_be) {
  std::map<std::string, Entry> entries;
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(top, error))) return entries;
  for (auto walk = fs::recursive_directory_iterator(top, error);
       walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (error) break;
    const fs::path& path = walk->path();
    // The filter sees the bare file name at any depth. A directory it lets be is not entered, so
    // nothing below it is listed either.
    if (let_be && let_be(path.filename().string())) {
      if (walk->is_directory(error)) walk.disable_recursion_pending();
      continue;
    }
    Entry entry{walk->symlink_status(error).type(), {}};
    if (entry.type == fs::file_type::symlink) {
      entry.target = fs::read_symlink(path, error).string();
    }
    entries.emplace(path.lexically_relative(top).string(), entry);
  }
  return entries;
}

const char* kind_name(fs::file_type type) {
  switch (type) {
    case fs::file_type::regular:
      return "a file";
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::symlink:
      return "a link";
    case fs::file_type::fifo:
      return "a fifo";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "another kind of file";
  }
}

// The pieces of a directory, OUTn at its top.
std::vector<std::string> pieces_in(const fs::path& directory) {
  // Subdirectories are not searched, unlike in count_pieces, and the order is whatever the
  // directory gives.
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (is_piece_name(name)) names.push_back(name);
  }
  return names;
}

// The piece of the highest number among PIECES, OUTn, or none.
std::string last_piece(const std::vector<std::string>& pieces) {
  std::string last;
  // Starts below zero so that OUT0 can win.
  long highest = -1;
  for (const std::string& piece : pieces) {
    const std::string number = piece.substr(3);
    // Numbers are compared as numbers, so OUT10 comes after OUT9. At most eight digits are taken,
    // which keeps std::stol within a 32-bit long; names such as OUT or OUT1A are passed over.
    if (!number.empty() && number.size() < 9 &&
        number.find_first_not_of("0123456789") == std::string::npos &&
        std::stol(number) > highest) {
      highest = std::stol(number);
      last = piece;
    }
  }
  return last;
}

// Counts through the whole tree and by name alone, so pieces written into a subdirectory count as
// well.
std::size_t count_pieces(const fs::path& directory) {
  std::size_t count = 0;
  for (const auto& [name, entry] : entries_of(directory, nullptr)) {
    if (is_piece_name(fs::path(name).filename().string())) ++count;
  }
  return count;
}

std::string replaced(std::string text, std::string_view from,
                     std::string_view to) {
  // The search goes on behind the inserted text, so a TO that contains FROM is not replaced again.
  for (auto at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Judges one row once: problems_ only grows, so a second judge() would report the first one's
// problems again. Row, cell and launch are held by reference and must outlive it.
class Judge {
 public:
  Judge(const Row& row, const Cell& cell, const Launch& launch)
      : row_(row), cell_(cell), launch_(launch) {}
  Verdict judge();

 private:
  // SIDE is a host's name or kLinux. The result is the directory the run worked in; beside() turns
  // it into the path of a record.
  fs::path run_of(const std::string& side) const {
    return launch_.base / side / row_.name;
  }
  void agreement();
  void own(const std::string& side, const std::string& wanted);
  void own_console(const std::string& side, const fs::path& run,
                   const Outcome* outcome);
  void own_pieces(const std::string& side, const fs::path& run,
                  const Outcome& outcome);
  void full_disk(const std::string& side, const fs::path& run);
  void prompts();
  void peaks();
  std::string build_note_of_linux(std::string console) const;
  // Names to leave out when a run is compared with the directory before it. PEAKS.TXT is excused
  // only where the cell has the peaks option; elsewhere such a file is reported as a change.
  detail::NameFilter let_be(bool pieces) const {
    if (cell_.option("peaks"))
      return pieces ? is_piece_or_peaks : is_peaks_report;
    return pieces ? is_piece_name : nullptr;
  }

  const Row& row_;
  const Cell& cell_;
  const Launch& launch_;
  std::vector<std::string> problems_;
};

Verdict Judge::judge() {
  const fs::path run = run_of(launch_.host);
  // A skip is looked for before a failure and ends the judging with no comparison at all.
  if (fs::exists(beside(run, ".skip"))) {
    return {Verdict::Kind::kSkipped,
            "skip " + row_.name + ": " + line_of(beside(run, ".skip"))};
  }
  // A launch that failed is reported with its own reason alone; comparing its records would only
  // add problems that follow from it.
  if (fs::exists(beside(run, ".fail"))) {
    problems_.push_back(line_of(beside(run, ".fail")));
  } else {
    // A failed preparation on either side is a problem, but the comparisons still follow.
    for (const std::string& side : {std::string(kLinux), launch_.host}) {
      const fs::path failed = beside(run_of(side), ".prepare");
      if (fs::exists(failed)) problems_.push_back(line_of(failed));
    }
    if (cell_.agrees()) {
      agreement();
    } else {
      // The Linux run is held to its own status only where the row has one; the host's run is
      // checked in either case.
      if (row_.linux_status != kNoRun) own(kLinux, row_.linux_status);
      own(launch_.host, cell_.expected);
    }
    prompts();
    peaks();
  }
  std::string note;
  // Says on a pass that the two sides were meant to differ. For a host h with status 1 and a Linux
  // status of 0, " (h 1)" becomes " (linux 0, h 1)"; substr(2) takes off the blank and the
  // bracket.
  if (!cell_.agrees()) {
    note = " (" + launch_.host + " " + cell_.expected + ")";
    if (row_.linux_status != kNoRun)
      note = " (linux " + row_.linux_status + ", " + note.substr(2);
  }
  if (problems_.empty()) return {Verdict::Kind::kOk, "ok " + row_.name + note};
  // A failure names where the records lie. The asterisk covers the directory and the files beside
  // it.
  std::string records =
      "records: " + run.string() + "* and " + run_of(kLinux).string() + "*";
  if (fs::exists(beside(run, ".where"))) {
    records += "; " + line_of(beside(run, ".where"));
  }
  records += "; the launch's in " + launch_.base.string();
  return {Verdict::Kind::kFailed, "DIFF " + row_.name + ": " +
                                      joined(problems_, "; ") + "\n" + records +
                                      "\n"};
}

// A console of another host's build names that host in its build note;
// with the Linux build's name it is the Linux run's.
std::string Judge::build_note_of_linux(std::string console) const {
  // Without build facts the title is empty and the console is compared as it stands.
  const std::string& title = launch_.facts.title;
  if (title.empty() || title == launch_.linux_title) return console;
  for (std::size_t line = 0; line < console.size();) {
    const std::size_t end = console.find('\n', line);
    // Only lines that start with ".build " are touched, and only where the title is found before
    // the line's end, so the same words elsewhere in the console still count as a difference.
    if (console.compare(line, 7, ".build ") == 0) {
      const std::string from = " for " + title + ",";
      const std::size_t at = console.find(from, line);
      if (at != std::string::npos && at < end) {
        console.replace(at, from.size(), " for " + launch_.linux_title + ",");
      }
    }
    if (end == std::string::npos) break;
    line = end + 1;
  }
  return console;
}

void Judge::agreement() {
  const std::string& host = launch_.host;
  const fs::path run = run_of(host);
  const fs::path reference = run_of(kLinux);
  const std::string mine = status_of(beside(run, ".status"));
  const std::string theirs = status_of(beside(reference, ".status"));
  // Two different statuses are one problem. The row's expected status is looked at only when both
  // agree, to catch both sides being wrong in the same way.
  if (theirs != mine) {
    problems_.push_back("status linux " + theirs + ", " + host + " " + mine);
  } else if (mine != row_.linux_status) {
    problems_.push_back("status " + mine + " on both, " + row_.linux_status +
                        " expected");
  }
  // A host that left no .out record is not compared here. Where it left one, a missing Linux
  // record counts as empty, so any output of the host shows up.
  if (const auto out = read_text(beside(run, ".out"))) {
    const std::string console = build_note_of_linux(*out);
    const std::string linux_console =
        read_text(beside(reference, ".out")).value_or("");
    if (console != linux_console) {
      problems_.push_back("console " +
                          where_differ(linux_console, console, kLinux, host));
    }
  }
  if (const auto err = read_text(beside(run, ".err"))) {
    const std::string linux_err =
        read_text(beside(reference, ".err")).value_or("");
    if (*err != linux_err) {
      // Adds the start of what the host wrote, since the 16 bytes that where_differ shows seldom
      // hold a whole message.
      problems_.push_back(
          "standard error " + where_differ(linux_err, *err, kLinux, host) +
          ", " + host + " wrote [" + visible(err->substr(0, 300)) + "]");
    }
  }
  // No name is let be, so pieces have to match in name and content like other files.
  const std::string files =
      tree_differences(reference, run, kLinux, host, nullptr);
  if (!files.empty()) problems_.push_back("files: " + files);
}

void Judge::own(const std::string& side, const std::string& wanted) {
  const fs::path run = run_of(side);
  const std::string got = status_of(beside(run, ".status"));
  if (got != wanted) {
    problems_.push_back(side + " status " + got + ", " + wanted + " expected");
  }
  // May be null where the row declares no outcome for this side; then the console is not checked
  // and the directory has to stay unchanged.
  const Outcome* outcome = row_.outcome(side);
  own_console(side, run, outcome);
  const std::string err = read_text(beside(run, ".err")).value_or("");
  // Anything on standard error is a problem here, as an outcome has no place to declare it. A
  // missing record passes as empty.
  if (!err.empty()) {
    problems_.push_back(
        side + " wrote on standard error: " + visible(err.substr(0, 60)));
  }
  const fs::path before = launch_.base / "before" / row_.name;
  // With no pieces expected, the pieces are not let be, so an unwanted OUT file is reported as a
  // change.
  if (!outcome || outcome->pieces == 0) {
    const std::string changes =
        tree_differences(before, run, "before", "after", let_be(false));
    if (!changes.empty()) {
      problems_.push_back(side + " changed the directory: " + changes);
    }
    return;
  }
  own_pieces(side, run, *outcome);
  // The pieces have been judged by own_pieces and are left out; everything else must be as before
  // the run.
  const std::string others =
      tree_differences(before, run, "before", "after", let_be(true));
  if (!others.empty()) {
    problems_.push_back(side + " changed more than pieces: " + others);
  }
}

void Judge::own_console(const std::string& side, const fs::path& run,
                        const Outcome* outcome) {
  std::string console = outcome ? outcome->console : "";
  // An outcome with an empty console asks for no check; silence is asked for with "(none)".
  if (console.empty()) return;
  // The number of the host's run, which the Linux run's outcome names too.
  const std::string at = trimmed_text(beside(run_of(launch_.host), ".number"));
  // Must come before the forms below are told apart, as the number may stand in any of them.
  if (!at.empty()) console = replaced(console, "@", at);
  const std::string out = read_text(beside(run, ".out")).value_or("");
  const std::string banner = launch_.banner + "\r\n";
  // Here even the banner would be too much.
  if (console == "(none)") {
    if (!out.empty()) problems_.push_back(side + " wrote on standard output");
  } else if (console.front() == '*') {
    // A leading asterisk checks just the two ends: the banner as first line and the rest of the
    // text as the last bytes. What lies between is free.
    const std::string end = detail::printf_text(console.substr(1));
    // Without a line feed, find gives npos and npos + 1 is 0, so the first line is taken as empty
    // and is reported.
    if (out.substr(0, out.find('\n') + 1) != banner) {
      problems_.push_back(side + " console: no banner first");
    }
    if (!out.ends_with(end)) {
      problems_.push_back(
          side + " console ends [" +
          visible(
              out.substr(out.size() - std::min<std::size_t>(60, out.size()))) +
          "], not [" + visible(end) + "]");
    }
  } else {
    // Without an asterisk the console is the banner and the declared text, byte for byte.
    const std::string expected = banner + detail::printf_text(console);
    if (out != expected) {
      problems_.push_back(side + " console " +
                          where_differ(expected, out, "expected", side));
    }
  }
}

void Judge::own_pieces(const std::string& side, const fs::path& run,
                       const Outcome& outcome) {
  const fs::path before = launch_.base / "before" / row_.name;
  const fs::path reference = run_of(kLinux);
  // Pieces that were there before do not count: 2 before and 5 after make 3. The casts to long let
  // a run that removed pieces give a negative number instead of a huge one.
  const long made = static_cast<long>(count_pieces(run)) -
                    static_cast<long>(count_pieces(before));
  if (made != outcome.pieces) {
    problems_.push_back(side + " made " + std::to_string(made) + " pieces, " +
                        std::to_string(outcome.pieces) + " expected");
  }
  // A zero here asks for the count alone, without comparing contents.
  if (outcome.same == 0) return;
  const std::vector<std::string> pieces = pieces_in(run);
  // With '<' the highest piece may be cut short. Otherwise last stays empty, matches no piece, and
  // all of them must be equal to the Linux run's.
  const std::string last = outcome.same == '<' ? last_piece(pieces) : "";
  for (const std::string& piece : pieces) {
    const std::string bytes = read_text(run / piece).value_or("");
    const auto linux_bytes = read_text(reference / piece);
    if (piece == last) {
      // An empty last piece passes, but the Linux run must have a piece of that name.
      if (!linux_bytes || !linux_bytes->starts_with(bytes)) {
        problems_.push_back(side + "'s " + piece +
                            " is no prefix of the Linux run's");
      }
    } else if (!linux_bytes || *linux_bytes != bytes) {
      problems_.push_back(side + "'s " + piece + " is not the Linux run's");
    }
  }
  if (outcome.same == '<') full_disk(side, run);
}

// A run that stopped on a disk it filled left less than one buffer free.
void Judge::full_disk(const std::string& side, const fs::path& run) {
  const std::string free = trimmed_text(beside(run, ".free"));
  // A missing record is a problem of its own, because without it a run that stopped early with
  // room to spare would pass.
  if (free.empty()) {
    // The limit itself is already too much: exactly kFullDiskSlack bytes free is a failure.
    problems_.push_back(side + ": no record of the room left on its disk");
  } else if (std::stol(free) >= kFullDiskSlack) {
    problems_.push_back(side + " stopped with " + free +
                        " bytes free on its disk");
  }
}

// A boot's critical-error prompts are the ones its rows declare.
void Judge::prompts() {
  const fs::path record = beside(run_of(launch_.host), ".prompts");
  // No record means no prompts were counted for this run, so there is nothing to hold against the
  // cell, even where it declares some.
  if (!fs::exists(record)) return;
  const Option* declared = cell_.option("prompts");
  // A cell without the option expects none. The two are compared as text, so "0" and "00" differ.
  const std::string wanted = declared ? declared->value : "0";
  const std::string met = trimmed_text(record);
  if (met != wanted) {
    problems_.push_back("its boot met " + (met.empty() ? "no" : met) +
                        " critical-error prompts, " + wanted + " expected");
  }
}

// The heap and stack peaks a probe reports stay within the rooms of the
// build's budget, and the heap within another row's where one is named.
void Judge::peaks() {
  const Option* peaks = cell_.option("peaks");
  if (!peaks) return;
  // Reads "heap N stack M" from a row's directory, with any white space between the words; what
  // follows is ignored. A missing file reads as empty and gives false.
  const auto read_peaks = [&](const std::string& row, long& heap, long& stack) {
    std::istringstream line(
        read_text(launch_.base / launch_.host / row / "PEAKS.TXT")
            .value_or(""));
    std::string heap_word, stack_word;
    return static_cast<bool>(line >> heap_word >> heap >> stack_word >>
                             stack) &&
           heap_word == "heap" && stack_word == "stack";
  };
  long heap = 0, stack = 0;
  if (!read_peaks(row_.name, heap, stack)) {
    problems_.push_back(launch_.host + " wrote no peaks in PEAKS.TXT");
    return;
  }
  // The heap may fill its room exactly, while the stack must stay below its own: with a room of
  // 512 for both, a heap of 512 passes and a stack of 512 does not.
  if (heap > launch_.facts.heap_room) {
    problems_.push_back("a heap of " + std::to_string(heap) +
                        " bytes, room for " +
                        std::to_string(launch_.facts.heap_room));
  }
  if (stack >= launch_.facts.stack_room) {
    problems_.push_back("a stack of " + std::to_string(stack) +
                        " bytes, room for " +
                        std::to_string(launch_.facts.stack_room));
  }
  long other_heap = 0, other_stack = 0;
  // "room" asks for no more than the limits above; any other value is the name of a row.
  if (peaks->value == "room") return;
  // The other row must have left its peaks under the same base and host, so it has to run before
  // this one is judged.
  if (!read_peaks(peaks->value, other_heap, other_stack)) {
    problems_.push_back("no peaks of " + peaks->value + " to compare with");
  } else if (heap > other_heap) {
    problems_.push_back("a heap of " + std::to_string(heap) + " bytes, " +
                        peaks->value + " took " + std::to_string(other_heap));
  }
}

// The symbols of a 32-bit ELF file IMAGE and their values, or none where
// IMAGE is no such file.
std::optional<std::map<std::string, std::uint32_t>> symbols_of(
    const std::string& image) {
  // Copies a structure out of the file only if it lies wholly inside. memcpy is used because the
  // offset need not suit the alignment of the type.
  const auto at = [&](std::size_t offset, auto& value) {
    if (offset + sizeof value > image.size()) return false;
    std::memcpy(&value, image.data() + offset, sizeof value);
    return true;
  };
  Elf32_Ehdr header{};
  // The 32-bit layouts used below hold only for this class, so it is checked before any other
  // field is used.
  if (!at(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS32) {
    return {};
  }
  std::map<std::string, std::uint32_t> symbols;
  for (unsigned n = 0; n < header.e_shnum; ++n) {
    Elf32_Shdr table{};
    Elf32_Shdr names{};
    // The sh_link of a symbol table is the index of the section with its names. A section that is
    // no symbol table, or whose headers lie past the end of the file, is passed over.
    if (!at(header.e_shoff + n * sizeof table, table) ||
        table.sh_type != SHT_SYMTAB ||
        !at(header.e_shoff + table.sh_link * sizeof names, names)) {
      continue;
    }
    // Whole entries only; a remainder at the end of the section is ignored.
    for (std::uint32_t s = 0; s + sizeof(Elf32_Sym) <= table.sh_size;
         s += sizeof(Elf32_Sym)) {
      Elf32_Sym symbol{};
      // The string's own end stops a name that runs past the file.
      if (at(table.sh_offset + s, symbol) &&
          names.sh_offset + symbol.st_name < image.size()) {
        // st_name is an offset into the names section. Where a name occurs twice, the later value
        // replaces the earlier.
        symbols[image.data() + names.sh_offset + symbol.st_name] =
            symbol.st_value;
      }
    }
  }
  // A file without symbols gives an empty map, not none, and read_hole_sizes then reports the
  // first name it misses.
  return symbols;
}

std::optional<std::string> cache_value(const std::string& cache,
                                       const std::string& name) {
  std::istringstream lines(cache);
  for (std::string line; std::getline(lines, line);) {
    // A cache line reads NAME:TYPE=VALUE. The colon keeps a name from matching a longer one that
    // starts with it.
    if (!line.starts_with(name + ":")) continue;
    const auto equals = line.find('=');
    // Cut at the first equals sign, so a value may contain others: "A:STRING=b=c" gives "b=c".
    if (equals != std::string::npos) return line.substr(equals + 1);
  }
  return {};
}

}  // namespace

namespace detail {

// Makes bytes printable on a single line, in the notation of cat -A: a carriage return (13)
// becomes ^M, 233 becomes M-i, 255 becomes M-^?. A line feed becomes $ with no break after it. The
// result is for reading only, as a real $ looks the same.
std::string visible(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 128) {
      text += "M-";
      byte = static_cast<unsigned char>(byte - 128);
    }
    if (byte == '\n')
      text += "$";
    else if (byte < 32)
      text += {'^', static_cast<char>(byte + 64)};
    else if (byte == 127)
      text += "^?";
    else
      text += static_cast<char>(byte);
  }
  return text;
}

std::string where_differ(std::string_view one, std::string_view two,
                         const std::string& first, const std::string& second) {
  // Ends at the first unequal byte or at the end of the shorter text. "ab" against "abc" stops at
  // 2 and is reported as byte 3, with <end> for the first and c for the second.
  std::size_t at = 0;
  while (at < one.size() && at < two.size() && one[at] == two[at]) ++at;
  const auto excerpt = [&](std::string_view bytes) {
    // The 16 bytes are counted before visible() widens them, so the excerpt can be longer.
    const std::string shown =
        at < bytes.size() ? visible(bytes.substr(at, 16)) : "";
    return shown.empty() ? std::string("<end>") : shown;
  };
  return "at byte " + std::to_string(at + 1) + ": " + first + " [" +
         excerpt(one) + "] " + second + " [" + excerpt(two) + "]";
}

std::string tree_differences(const fs::path& one, const fs::path& two,
                             const std::string& first,
                             const std::string& second, NameFilter let_be) {
  // Both trees go through the same filter, so a name let be cannot turn up as missing from one of
  // them.
  const auto ones = entries_of(one, let_be);
  const auto twos = entries_of(two, let_be);
  std::vector<std::string> clauses;
  const auto only = [&](const auto& mine, const auto& theirs,
                        const std::string& label) {
    for (const auto& [name, entry] : mine) {
      if (theirs.count(name)) continue;
      // Below a directory that only one has, the directory says it.
      const fs::path parent = fs::path(name).parent_path();
      // If one side alone has d and d/f, only d is reported. A path at the top has an empty parent
      // and is always reported.
      if (!parent.empty() && !theirs.count(parent.string())) continue;
      clauses.push_back("only " + label + " has " + name);
    }
  };
  only(ones, twos, first);
  only(twos, ones, second);
  // Names on both sides are compared by kind, then by link target or content. Times and
  // permissions do not count, and a directory differs only through what it holds.
  for (const auto& [name, entry] : ones) {
    const auto other = twos.find(name);
    if (other == twos.end()) continue;
    if (entry.type != other->second.type) {
      clauses.push_back(name + " is " + kind_name(entry.type) + " for " +
                        first + ", " + kind_name(other->second.type) + " for " +
                        second);
    } else if (entry.type == fs::file_type::symlink &&
               entry.target != other->second.target) {
      clauses.push_back(name + " links to " + entry.target + " for " + first +
                        ", to " + other->second.target + " for " + second);
    } else if (entry.type == fs::file_type::regular) {
      const std::string a = read_text(one / name).value_or("");
      const std::string b = read_text(two / name).value_or("");
      if (a != b) {
        clauses.push_back(name + " " + where_differ(a, b, first, second));
      }
    }
  }
  // Keeps the message short: three clauses stand as they are, and of four or more the first three
  // are shown. Missing names come first, so they are the last to be cut.
  if (clauses.size() > 3) {
    clauses.resize(3);
    clauses.push_back("and more");
  }
  return joined(clauses, "; ");
}

std::string printf_text(std::string_view format) {
  std::string text;
  for (std::size_t at = 0; at < format.size(); ++at) {
    const char c = format[at];
    // A backslash or percent sign at the very end has nothing to join with and is copied as it is.
    if ((c == '\\' || c == '%') && at + 1 < format.size()) {
      const char next = format[++at];
      if (c == '%')
        text += next;
      else if (next == 'r')
        text += '\r';
      else if (next == 'n')
        text += '\n';
      else if (next == 't')
        text += '\t';
      else
        text += next;
      continue;
    }
    text += c;
  }
  return text;
}

}  // namespace detail

std::optional<BuildFacts> read_build_facts(const fs::path& build,
                                           std::string& fault) {
  const auto cache = read_text(build / "CMakeCache.txt");
  if (!cache) {
    fault = (build / "CMakeCache.txt").string() + " cannot be read";
    return {};
  }
  BuildFacts facts;
  facts.title = cache_value(*cache, "KARVO_HOST_TITLE").value_or("");
  // The title is the one fact that must be there. Judge needs it to recognise the host's name in a
  // build note.
  if (facts.title.empty()) {
    fault = build.string() + " names no host (KARVO_HOST_TITLE)";
    return {};
  }
  const auto room = [&](const char* name) {
    const auto value = cache_value(*cache, name);
    // A room missing from the cache counts as 0, so a row with the peaks option then fails on any
    // heap above 0 and any stack at all.
    return value && !value->empty() ? std::stol(*value) : 0L;
  };
  facts.heap_room = room("KARVO_BUDGET_HEAP_ROOM");
  facts.stack_room = room("KARVO_STACK_ROOM");
  return facts;
}

std::optional<HoleSizes> read_hole_sizes(const fs::path& build,
                                         std::string& fault) {
  // Both files are needed: the ELF file gives the addresses of the symbols, the .COM file the word
  // stored at one of them.
  const auto image = read_text(build / "karvo.elf");
  const auto program = read_text(build / "KARVO.COM");
  if (!image || !program) {
    fault = build.string() + " has no karvo.elf or KARVO.COM";
    return {};
  }
  auto symbols = symbols_of(*image);
  if (!symbols) {
    fault = (build / "karvo.elf").string() + " is no 32-bit ELF file";
    return {};
  }
  for (const char* name :
       {"karvo_image_end", "karvo_data_end", "karvo_room_past_data"}) {
    // All three are checked before use, as operator[] on the map would quietly add a missing name
    // with the value 0.
    if (!symbols->count(name)) {
      fault = (build / "karvo.elf").string() + " has no symbol " + name;
      return {};
    }
  }
  // A .COM program is loaded 256 bytes into its segment, past the PSP.
  constexpr std::uint32_t kLoadOffset = 256;
  // Turns an address in the segment into an offset in the file: a symbol at 848 is found at byte
  // 592.
  const std::uint32_t room_at =
      (*symbols)["karvo_room_past_data"] - kLoadOffset;
  // The word takes two bytes, and both must lie inside the program.
  if (room_at + 2 > program->size()) {
    fault = "KARVO.COM holds no word karvo_room_past_data";
    return {};
  }
  // The low byte comes first: 0x34 0x12 reads as 0x1234. The casts keep a byte above 127 from
  // becoming negative and spoiling the other half.
  const auto room = static_cast<long>(
      static_cast<unsigned char>((*program)[room_at]) |
      static_cast<unsigned char>((*program)[room_at + 1]) << 8);
  constexpr long kParagraph = 16;
  // Rounds up, so a paragraph begun counts in full: 256 bytes take 16, 257 take 17.
  const auto paragraphs = [](long bytes) {
    return (bytes + kParagraph - 1) / kParagraph;
  };
  // Symbol values count from the start of the segment, so these sizes include the 256 bytes before
  // the program. The third is the end of the data with the stored room added before rounding.
  return HoleSizes{paragraphs((*symbols)["karvo_image_end"]),
                   paragraphs((*symbols)["karvo_data_end"]),
                   paragraphs((*symbols)["karvo_data_end"] + room)};
}

Verdict judge_row(const Table& table, const Row& row, const Launch& launch) {
  // A record at the base skips the whole launch. It is looked at first, so a row the host does not
  // run is skipped as well.
  if (fs::exists(launch.base / "skipped")) {
    return {Verdict::Kind::kSkipped,
            "skip " + row.name + ": " + line_of(launch.base / "skipped")};
  }
  const auto cell = table.cell(row, launch.host);
  // Asking for a row the host has no cell for is a failure, not a skip, so that a wrong call does
  // not pass unseen.
  if (!cell) {
    return {Verdict::Kind::kFailed,
            "DIFF " + row.name + ": " + launch.host + " does not run it\n"};
  }
  return Judge(row, *cell, launch).judge();
}

}  // namespace karvo::rows
