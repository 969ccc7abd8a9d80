// The table of runs (tests/rows.txt): the runs of karvo that every host
// makes, one row each with a column per host, read by the names of its
// header. The launchers take each host's rows from it (list_rows) and the
// row tests judge the runs they recorded against it (records.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karvo::rows {

// The Linux column, the reference run's, and the column a host lacks.
inline constexpr char kLinux[] = "linux";
inline constexpr char kNoRun[] = "-";
inline constexpr char kAgrees[] = "=";

// How a host hands a row its arguments: as Linux does, the input by its
// path and then WORDS, or as DOS does, the input copied in as IN and the
// command tail TAIL.
enum class Arguments { kWords, kTail };

struct Host {
  std::string name;
  Arguments arguments = Arguments::kWords;
};

// An option a host's cell may end with, KEY=VALUE, and the form of VALUE.
struct OptionKind {
  std::string key;
  std::string form;
  std::vector<std::string> hosts;
};

// A row's own outcome on some hosts: the pieces it makes, each the Linux
// run's piece (same '='), or each but the last, which is a prefix of it
// ('<'), or not compared (0); what standard output gets after the banner,
// a printf format, "*..." for its end only, "(none)" for nothing, empty
// for not looked at.
struct Outcome {
  std::vector<std::string> hosts;
  int pieces = 0;
  char same = 0;
  std::string console;
};

struct Option {
  std::string key;
  std::string value;
};

// A host's column of a row that runs there: = or its own status, the
// program that runs in karvo's place with its arguments, and options.
struct Cell {
  std::string expected;
  std::string program;
  std::vector<Option> options;

  bool agrees() const { return expected == kAgrees; }
  const Option* option(std::string_view key) const;
};

struct Row {
  std::string name;
  int line = 0;
  // The Linux run's status, or kNoRun.
  std::string linux_status;
  std::vector<std::pair<std::string, std::string>> host_cells;
  std::string standard_output;
  std::string input;
  std::string words;
  std::string tail;
  std::string prepare;
  std::vector<Outcome> outcomes;

  // The outcome the row has of its own on HOST (or Linux), if any.
  const Outcome* outcome(std::string_view host) const;
};

struct Table {
  std::vector<Host> hosts;
  std::vector<OptionKind> options;
  std::vector<Row> rows;

  const Host* host(std::string_view name) const;
  const Row* row(std::string_view name) const;
  // The row's cell on HOST, or none where the row does not run there.
  std::optional<Cell> cell(const Row& row, std::string_view host) const;
};

// The table of TEXT, and a line for each fault found in it: a column,
// host, option, input or standard output that nothing declares, a cell or
// outcome that is malformed, a row named twice. The table read is sound
// only where the list is empty.
struct ReadTable {
  Table table;
  std::vector<std::string> faults;
};
ReadTable read_table(std::string_view text);

// One line for each row that HOST runs, for the shell launchers, as
// NAME|LINUX|CELL|PROGRAM|OPTIONS|STDOUT|WORDS|TAIL|PREPARE: CELL is = or
// the host's own status, OPTIONS the cell's KEY=VALUE words; the row's
// input in WORDS and PREPARE as the host names it (by its path in $in for
// a host that takes words, copied in as IN by PREPARE for one that takes
// a tail), TAIL the command tail (= written out). SIZES is a program's
// hole size for each name of {NAME} in it, as hole_sizes has them.
struct HoleSizes {
  long image = 0;
  long data = 0;
  long least = 0;
};
std::string list_rows(const Table& table, const Host& host,
                      const std::optional<HoleSizes>& sizes);

// The number {image-1} and its kin in PROGRAM stand for, or none where
// PROGRAM names no such size; a malformed one is a fault of the table.
std::optional<std::string> expand_hole_size(std::string_view program,
                                            const HoleSizes& sizes);

}  // namespace karvo::rows
