// The verdict of one row of the table of runs on one host, from what its
// host's launch recorded. A launch keeps, in its records directory BASE:
//   BASE/skipped            why the host can run nothing here, if so;
//   BASE/HOST/NAME          the row's directory as the run left it, and
//                           beside it NAME.status (the exit status),
//                           NAME.out (the console, where it is captured),
//                           NAME.err (standard error, where the host has
//                           one), NAME.free (the bytes left on the row's
//                           disk, where it is a small one), NAME.prepare
//                           (why PREPARE failed), NAME.skip (why the row
//                           cannot run here), NAME.fail (why its run was
//                           never made), NAME.number (its run's number on
//                           DOS, the table's @), NAME.prompts (the
//                           critical-error prompts its boot met), NAME.peaks
//                           (the heap and stack peaks of a probe that
//                           reports them) and NAME.where (the launch's own
//                           records of the run: a batch, a screen, a log);
//   BASE/linux/NAME...      the Linux run's, the same way;
//   BASE/before/NAME        the row's directory as PREPARE made it, for a
//                           row with an outcome of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "rows/table.h"

namespace karvo::rows {

// What the checks take from the build of the host that ran the rows.
struct BuildFacts {
  // The host its build note names.
  std::string title;
  // The heap and stack rooms of a DOS build's budget, 0 where none.
  long heap_room = 0;
  long stack_room = 0;
};

// The facts of the build in BUILD (its CMakeCache.txt), or none with the
// reason in FAULT.
std::optional<BuildFacts> read_build_facts(const std::filesystem::path& build,
                                           std::string& fault);

// The hole sizes of the DOS build in BUILD, in paragraphs from the PSP,
// from the symbols of karvo.elf and the word karvo_room_past_data of
// KARVO.COM; none with the reason in FAULT.
std::optional<HoleSizes> read_hole_sizes(const std::filesystem::path& build,
                                         std::string& fault);

struct Launch {
  std::filesystem::path base;
  std::string host;
  // The banner, the console's first line, and the Linux build's host.
  std::string banner;
  std::string linux_title;
  BuildFacts facts;
};

struct Verdict {
  enum class Kind { kOk, kSkipped, kFailed };
  Kind kind = Kind::kOk;
  // "ok NAME (note)", "skip NAME: why" or "DIFF NAME: what" and a line
  // with where the records are.
  std::string text;
};

Verdict judge_row(const Table& table, const Row& row, const Launch& launch);

// A disk that a run filled has less room left than one buffer of the
// program's writes.
inline constexpr long kFullDiskSlack = 4096;

// Parts of the checks, for their tests.
namespace detail {
// The bytes shown on one line, control bytes as cat -A shows them.
std::string visible(std::string_view bytes);
// "at byte N: FIRST [16 bytes] SECOND [16 bytes]" where ONE and TWO part.
std::string where_differ(std::string_view one, std::string_view two,
                         const std::string& first, const std::string& second);
// What differs between two directories, one clause per entry, at most
// three and "and more"; empty for none. The entries LET_BE takes by
// their names are let be, where it is given.
using NameFilter = bool (*)(std::string_view name);
std::string tree_differences(const std::filesystem::path& one,
                             const std::filesystem::path& two,
                             const std::string& first,
                             const std::string& second,
                             NameFilter let_be = nullptr);
// A console column as printf makes it: \r, \n, \t, \\ and %%.
std::string printf_text(std::string_view format);
}  // namespace detail

}  // namespace karvo::rows
