/*
 * Parses the text of the table of runs into a Table, collecting a message for each fault instead
 * of stopping, and turns a read table into the lines the launchers take. The Reader goes through
 * the text once, handing each line to the method for its section, then checks the rows against the
 * hosts and options gathered. Hosts must be declared before the options and the header that name
 * them, since those are looked up as they are read. Cells stay as text in their rows; Table::cell
 * parses one on demand, for the checks and for list_rows alike.
 */
#include "rows/table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <sstream>

#include "rows/inputs.h"

namespace karvo::rows {
namespace {

// The carriage return counts as blank, so a text with CRLF line ends reads like one with plain
// newlines.
constexpr std::string_view kBlank = " \t\r";

// The item of ITEMS whose FIELD is NAME, or none.
template <typename Item>
const Item* find_by(const std::vector<Item>& items, std::string Item::*field,
                    std::string_view name) {
  // The first match wins where a name is repeated. The pointer leads into ITEMS and lasts only
  // until that vector grows or goes.
  for (const Item& item : items) {
    if (item.*field == name) return &item;
  }
  return nullptr;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

std::string trimmed_right(std::string_view text) {
  const auto last = text.find_last_not_of(kBlank);
  return last == std::string_view::npos ? std::string()
                                        : std::string(text.substr(0, last + 1));
}

// Gives one part more than there are separators, empty ones included: "a||b" makes "a", "" and
// "b", and an empty text makes one empty part. So cells[0] exists for whatever line is split. The
// parts are views into TEXT, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::vector<std::string> words_of(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(c));
  return text;
}

bool is_number(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}

// Capitals are refused here, while read_header lowers its headings, so a column headed DOS finds a
// host declared as dos.
bool is_name(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::islower(static_cast<unsigned char>(c)) ||
           std::isdigit(static_cast<unsigned char>(c)) || c == '_';
  });
}

// The forms an option's value may take.
bool has_form(std::string_view form, std::string_view value) {
  // Digits only, at least one: a sign or an empty value is refused.
  if (form == "number") return is_number(value);
  if (form == "name") return is_name(value);
  if (form == "floppy") {
    if (value == "none") return true;
    // "360,ro" is judged as "360"; ",ro" alone leaves nothing and is refused, as is "none,ro",
    // whose rest is no number.
    if (value.ends_with(",ro")) value.remove_suffix(3);
    return is_number(value);
  }
  return false;
}

// Where standard output may go (the STDOUT column).
bool is_standard_output(std::string_view where) {
  static constexpr std::array<std::string_view, 9> kForms = {
      "file", "pipe",   "null", "nul",      "con",
      "full", "closed", "slow", "interrupt"};
  if (std::find(kForms.begin(), kForms.end(), where) != kForms.end()) {
    return true;
  }
  // The longer mark is tried first: taken as ">", a bare ">>" would leave ">" and pass as a file
  // name. What follows the mark must not be empty.
  if (where.starts_with(">>"))
    where.remove_prefix(2);
  else if (where.starts_with(">"))
    where.remove_prefix(1);
  else
    return false;
  return !where.empty();
}

// The text between { and } in a program's words, where it names a size.
std::optional<std::string_view> hole_size_in(std::string_view program) {
  // Only the first size is found. The result keeps its braces and is a view into PROGRAM, which
  // expand_hole_size relies on to work out where it stands: "probe {data+16} x" gives "{data+16}".
  const auto open = program.find('{');
  const auto close = program.find('}', open);
  if (open == std::string_view::npos || close == std::string_view::npos) {
    return {};
  }
  return program.substr(open, close - open + 1);
}

// The fixed columns of the runs' header; every other one is a host's.
constexpr std::array<std::string_view, 7> kFixedColumns = {
    "name", "linux", "stdout", "input", "words", "tail", "prepare"};

// Good for one text: read() moves the result out at its end, so read_table makes a new Reader for
// each call.
class Reader {
 public:
  ReadTable read(std::string_view text);

 private:
  // Only records the fault; the caller decides whether to go on. The message takes its line from
  // line_, which must be set before a check is made.
  void fault(const std::string& what) {
    result_.faults.push_back("rows.txt:" + std::to_string(line_) + ": " + what);
  }
  void read_host(const std::vector<std::string_view>& cells);
  void read_option(const std::vector<std::string_view>& cells);
  void read_header(const std::vector<std::string_view>& cells);
  void read_row(const std::vector<std::string_view>& cells);
  void read_outcome(std::string_view text);
  void check_cell(const Row& row, const std::string& host,
                  const std::string& text);
  void check_row(const Row& row);
  std::string column(const std::vector<std::string_view>& cells,
                     std::string_view name) const;

  ReadTable result_;
  // Refers into result_, so what the readers add here is what read() returns.
  Table& table_ = result_.table;
  std::string section_;
  // Empty until the header is read, which is how read() tells the header from the rows below it.
  std::vector<std::string> columns_;
  int line_ = 0;
};

ReadTable Reader::read(std::string_view text) {
  for (std::string_view raw : split(text, '\n')) {
    // Counted before blank lines and remarks are skipped, so that faults give the line as an
    // editor shows it.
    ++line_;
    const std::string line = trimmed(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      section_ = line;
      continue;
    }
    // Tested before the line is split into cells, as an outcome has columns of its own and belongs
    // to the row above it.
    if (section_ == "[runs]" && line.starts_with("->")) {
      read_outcome(std::string_view(line).substr(2));
      continue;
    }
    // Splits the raw line, not the trimmed one: blanks at the start of a tail are part of it, and
    // column() trims the other cells.
    const auto cells = split(raw, '|');
    if (section_ == "[hosts]")
      read_host(cells);
    else if (section_ == "[options]")
      read_option(cells);
    else if (section_ == "[runs]" && columns_.empty())
      read_header(cells);
    else if (section_ == "[runs]")
      read_row(cells);
    else
      fault("a line outside [hosts], [options] and [runs]");
  }
  // Rows are checked only once the whole text is read, so their options may be declared anywhere
  // in it. line_ goes back to each row's own line for the messages.
  for (const Row& row : table_.rows) {
    line_ = row.line;
    check_row(row);
  }
  // A member is not moved by a plain return; without the move the whole table would be copied.
  return std::move(result_);
}

void Reader::read_host(const std::vector<std::string_view>& cells) {
  Host host{trimmed(cells[0]), Arguments::kWords};
  const std::string arguments = cells.size() > 1 ? trimmed(cells[1]) : "";
  if (arguments == "tail")
    host.arguments = Arguments::kTail;
  else if (arguments != "words")
    fault("host " + host.name + " takes words or a tail, not '" + arguments +
          "'");
  if (!is_name(host.name) || host.name == kLinux)
    fault("'" + host.name + "' is no name of a host");
  // A host with a fault is kept too, so that its column and options do not bring further faults
  // about a host nobody declared.
  table_.hosts.push_back(host);
}

void Reader::read_option(const std::vector<std::string_view>& cells) {
  if (cells.size() < 3) return fault("an option needs KEY | FORM | HOSTS");
  OptionKind kind{trimmed(cells[0]), trimmed(cells[1]), {}};
  if (kind.form != "number" && kind.form != "name" && kind.form != "floppy")
    fault("option " + kind.key + " has no form '" + kind.form + "'");
  for (std::string_view host : split(cells[2], ',')) {
    kind.hosts.push_back(trimmed(host));
    if (!table_.host(kind.hosts.back()))
      fault("option " + kind.key + " names no host '" + kind.hosts.back() +
            "'");
  }
  table_.options.push_back(kind);
}

void Reader::read_header(const std::vector<std::string_view>& cells) {
  for (std::string_view cell : cells) {
    columns_.push_back(lower(trimmed(cell)));
    const std::string& name = columns_.back();
    const bool fixed = std::find(kFixedColumns.begin(), kFixedColumns.end(),
                                 name) != kFixedColumns.end();
    if (!fixed && !table_.host(name)) fault("no host has a column " + name);
  }
  // With the fixed columns and the hosts' columns all required, an empty answer from column() in a
  // table without faults means a blank or absent cell, not a missing column.
  for (std::string_view name : kFixedColumns) {
    if (std::find(columns_.begin(), columns_.end(), name) == columns_.end())
      fault("the runs have no column " + std::string(name));
  }
  for (const Host& host : table_.hosts) {
    if (std::find(columns_.begin(), columns_.end(), host.name) ==
        columns_.end())
      fault("host " + host.name + " has no column");
  }
}

std::string Reader::column(const std::vector<std::string_view>& cells,
                           std::string_view name) const {
  const auto at = std::find(columns_.begin(), columns_.end(), name);
  const auto index = static_cast<std::size_t>(at - columns_.begin());
  // A row may stop short of the header's last columns; the cells it leaves out read as empty.
  if (at == columns_.end() || index >= cells.size()) return {};
  // The tail is handed over as it stands, but for blanks at its end.
  if (name == "tail") return trimmed_right(cells[index]);
  return trimmed(cells[index]);
}

void Reader::read_row(const std::vector<std::string_view>& cells) {
  // A bar inside a cell cannot be written in a row: it would split the cell and push the rest into
  // the columns after it.
  if (cells.size() > columns_.size()) {
    fault("a row of more cells than the header has columns");
  }
  Row row;
  row.name = column(cells, "name");
  row.line = line_;
  row.linux_status = column(cells, "linux");
  // A blank cell and "-" both become kNoRun, here and for the hosts below, so later code has one
  // value to test for.
  if (row.linux_status.empty()) row.linux_status = kNoRun;
  for (const Host& host : table_.hosts) {
    std::string cell = column(cells, host.name);
    row.host_cells.emplace_back(host.name, cell.empty() ? kNoRun : cell);
  }
  row.standard_output = column(cells, "stdout");
  row.input = column(cells, "input");
  row.words = column(cells, "words");
  row.tail = column(cells, "tail");
  row.prepare = column(cells, "prepare");
  // Asked before the row is added, or it would find itself. A second row of the name is still
  // stored, but Table::row finds the first.
  if (table_.row(row.name)) fault("a second row " + row.name);
  table_.rows.push_back(std::move(row));
}

void Reader::read_outcome(std::string_view text) {
  if (table_.rows.empty()) return fault("an outcome before any row");
  const auto cells = split(text, '|');
  if (cells.size() < 2) return fault("an outcome needs HOSTS | PIECES");
  Outcome outcome;
  for (std::string_view host : split(cells[0], ',')) {
    outcome.hosts.push_back(trimmed(host));
  }
  const auto pieces = words_of(cells[1]);
  // "2 <" gives pieces 2 and same '<'; "0" alone leaves same at 0, for nothing compared.
  if (pieces.empty() || pieces.size() > 2 || !is_number(pieces[0]) ||
      (pieces.size() == 2 && pieces[1] != "=" && pieces[1] != "<")) {
    fault("the pieces of an outcome are N, N = or N <, not '" +
          trimmed(cells[1]) + "'");
  } else {
    outcome.pieces = std::stoi(pieces[0]);
    if (pieces.size() == 2) outcome.same = pieces[1][0];
  }
  std::string console;
  // The console text may hold bars, so the cells split from it are joined again: "dos | 2 | a|b"
  // ends in " a" and "b", which give "a|b" once trimmed.
  for (std::size_t n = 2; n < cells.size(); ++n) {
    if (n > 2) console += '|';
    console += cells[n];
  }
  outcome.console = trimmed(console);
  Row& row = table_.rows.back();
  for (const std::string& host : outcome.hosts) {
    const auto cell = table_.cell(row, host);
    // An outcome of its own needs a run on that host: for Linux a status, for another host a cell
    // with a status instead of "=". The test for an absent cell must stand before agrees(), which
    // reads it.
    if (host == kLinux ? row.linux_status == kNoRun
                       : !table_.host(host) || !cell || cell->agrees()) {
      fault("row " + row.name + " has no outcome of its own on " + host);
    }
  }
  row.outcomes.push_back(std::move(outcome));
}

void Reader::check_cell(const Row& row, const std::string& host,
                        const std::string& text) {
  // There is at least one word: read_row turned blank cells into "-", and check_row passes over
  // those.
  const auto words = words_of(text);
  if (words[0] != kAgrees && !is_number(words[0]))
    return fault(row.name + ": " + host +
                 "'s cell begins with =, - or a status, not '" + words[0] +
                 "'");
  if (words[0] == kAgrees && row.linux_status == kNoRun)
    fault(row.name + ": = on " + host + " without a Linux run to agree with");
  const Cell cell = *table_.cell(row, host);
  for (const Option& option : cell.options) {
    const OptionKind* kind =
        find_by(table_.options, &OptionKind::key, option.key);
    if (!kind || std::find(kind->hosts.begin(), kind->hosts.end(), host) ==
                     kind->hosts.end()) {
      fault(row.name + ": " + host + " has no option " + option.key);
    } else if (!has_form(kind->form, option.value)) {
      fault(row.name + ": " + option.key + "=" + option.value + " is no " +
            kind->form);
    }
  }
  const auto size = hole_size_in(cell.program);
  // The sizes are all 0 here, as only the form matters: a size whose name or number is malformed
  // gives none whatever the sizes are.
  if (size && !expand_hole_size(cell.program, HoleSizes{})) {
    fault(row.name + ": no hole size " + std::string(*size));
  }
}

void Reader::check_row(const Row& row) {
  if (!is_name(row.name)) fault("'" + row.name + "' is no name of a row");
  if (row.linux_status != kNoRun && !is_number(row.linux_status))
    fault(row.name + ": the Linux status '" + row.linux_status +
          "' is no number");
  // Only the hosts' columns count: a row that runs on Linux alone is a fault.
  bool runs = false;
  for (const auto& [host, text] : row.host_cells) {
    if (text == kNoRun) continue;
    runs = true;
    check_cell(row, host, text);
  }
  if (!runs) fault(row.name + " runs on no host");
  // This column must be filled, as an empty text is none of the forms; the input may be left
  // blank.
  if (!is_standard_output(row.standard_output))
    fault(row.name + ": no standard output '" + row.standard_output + "'");
  if (!row.input.empty() && !is_input(row.input))
    fault(row.name + ": no input " + row.input);
}

}  // namespace

// The pointer leads into this cell. Table::cell returns cells by value, so the caller must keep
// the cell while it uses the option.
const Option* Cell::option(std::string_view key) const {
  return find_by(options, &Option::key, key);
}

const Outcome* Row::outcome(std::string_view host) const {
  for (const Outcome& own : outcomes) {
    if (std::find(own.hosts.begin(), own.hosts.end(), host) != own.hosts.end())
      return &own;
  }
  return nullptr;
}

const Host* Table::host(std::string_view name) const {
  return find_by(hosts, &Host::name, name);
}

const Row* Table::row(std::string_view name) const {
  return find_by(rows, &Row::name, name);
}

std::optional<Cell> Table::cell(const Row& row, std::string_view host) const {
  const auto found =
      std::find_if(row.host_cells.begin(), row.host_cells.end(),
                   [&](const auto& cell) { return cell.first == host; });
  if (found == row.host_cells.end() || found->second == kNoRun) return {};
  const auto words = words_of(found->second);
  Cell cell{words[0], {}, {}};
  // Starts past the first word, so the "=" of an agreeing cell is not taken for an option. "3
  // probe {data} disk=360" gives the status 3, the program "probe {data}" and the option disk with
  // the value 360; a word with "=" in it goes to the options wherever it stands.
  for (std::size_t n = 1; n < words.size(); ++n) {
    const auto equals = words[n].find('=');
    if (equals != std::string::npos) {
      cell.options.push_back(
          {words[n].substr(0, equals), words[n].substr(equals + 1)});
    } else {
      if (!cell.program.empty()) cell.program += ' ';
      cell.program += words[n];
    }
  }
  return cell;
}

ReadTable read_table(std::string_view text) { return Reader().read(text); }

std::optional<std::string> expand_hole_size(std::string_view program,
                                            const HoleSizes& sizes) {
  const auto size = hole_size_in(program);
  if (!size) return std::string(program);
  // {NAME}, {NAME+N} or {NAME-N}.
  std::string_view name = size->substr(1, size->size() - 2);
  long offset = 0;
  const auto sign = name.find_first_of("+-");
  if (sign != std::string_view::npos) {
    const std::string_view number = name.substr(sign + 1);
    // "{image-}" and "{image+x}" are malformed and give none.
    if (!is_number(number)) return {};
    offset = std::stol(std::string(number));
    if (name[sign] == '-') offset = -offset;
    name = name.substr(0, sign);
  }
  long base = 0;
  if (name == "image")
    base = sizes.image;
  else if (name == "data")
    base = sizes.data;
  else if (name == "least")
    base = sizes.least;
  else
    return {};
  // With image at 100, "x {image-1} y" has its size at 2, and the 9 characters there give way to
  // 99: "x 99 y".
  const auto at = static_cast<std::size_t>(size->data() - program.data());
  return std::string(program.substr(0, at)) + std::to_string(base + offset) +
         std::string(program.substr(at + size->size()));
}

std::string list_rows(const Table& table, const Host& host,
                      const std::optional<HoleSizes>& sizes) {
  std::string lines;
  for (const Row& row : table.rows) {
    const auto cell = table.cell(row, host.name);
    if (!cell) continue;
    std::string options;
    for (const Option& option : cell->options) {
      if (!options.empty()) options += ' ';
      options += option.key + "=" + option.value;
    }
    std::string program = cell->program;
    // Without sizes the {NAME} stays in the line as written, and so does a malformed one.
    if (sizes) program = expand_hole_size(program, *sizes).value_or(program);
    std::string words = row.words;
    std::string tail = row.tail;
    std::string prepare = row.prepare;
    const auto with = [](std::string first, const std::string& rest) {
      return rest.empty() ? first : first + " " + rest;
    };
    if (host.arguments == Arguments::kWords) {
      // $in is left for the launcher's shell to expand, and the quotes keep a path with blanks in
      // one word.
      if (!row.input.empty()) words = with("\"$in/" + row.input + "\"", words);
      tail.clear();
    } else {
      if (!row.input.empty()) {
        // The copy goes in front, so that IN is there before the row's own PREPARE begins.
        prepare = "copy_input " + row.input + ";" + prepare;
        words = with("IN", words);
      }
      // Must follow the step that adds IN: with an input and the words "-l", a tail of "=" becomes
      // "IN -l". It is trimmed for the test because a tail keeps its leading blanks.
      if (trimmed(tail) == kAgrees) tail = words;
    }
    // The fields hold no bars of their own, since the rows were split at each one, so a launcher
    // can split the line the same way.
    lines += row.name + "|" + row.linux_status + "|" + cell->expected + "|" +
             program + "|" + options + "|" + row.standard_output + "|" + words +
             "|" + tail + "|" + prepare + "\n";
  }
  return lines;
}

}  // namespace karvo::rows
