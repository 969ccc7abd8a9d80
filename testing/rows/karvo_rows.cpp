// karvo_rows: the table of runs for the launchers and the row tests.
//   karvo_rows table TABLE                 the faults of the table
//   karvo_rows names TABLE HOST            the rows HOST runs, a name a line
//   karvo_rows list TABLE HOST [--build DIR]
//                                          those rows for a launcher
//   karvo_rows inputs DIR SAMPLE           the table's inputs made in DIR
//   karvo_rows check TABLE HOST RECORDS NAME [--build DIR]
//                                          the verdict of one row's runs
// DIR is the build of HOST's program: its host's name and budget, and on
// DOS its hole sizes. Status 0, 1 for a fault or a failed row, 2 for a
// wrong call, 77 for a row skipped here.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/messages.h"
#include "host_file.h"
#include "rows/inputs.h"
#include "rows/records.h"
#include "rows/table.h"
#include "version.h"

namespace {

using namespace karvo::rows;

constexpr int kFailed = 1;
constexpr int kWrongCall = 2;
constexpr int kSkipped = 77;

int usage() {
  std::cerr << "usage: karvo_rows table TABLE | names TABLE HOST |"
               " list TABLE HOST [--build DIR] | inputs DIR SAMPLE |"
               " check TABLE HOST RECORDS NAME [--build DIR]\n";
  return kWrongCall;
}

// The table at PATH, every fault of it reported; none where it has any.
std::optional<Table> sound_table(const std::string& path) {
  const auto text = karvo::testing::file_bytes(path);
  if (!text) {
    std::cerr << "karvo_rows: " << path << " cannot be read\n";
    return {};
  }
  ReadTable read = read_table(*text);
  for (const std::string& fault : read.faults) std::cerr << fault << "\n";
  if (!read.faults.empty()) return {};
  return std::move(read.table);
}

const Host* known_host(const Table& table, const std::string& name) {
  const Host* host = table.host(name);
  if (!host) std::cerr << "karvo_rows: the table has no host " << name << "\n";
  return host;
}

// The banner as the console shows it: its first line.
std::string banner() {
  std::string text = karvo::app::kBanner;
  return text.substr(0, text.find('\n'));
}

int list(const Table& table, const Host& host, const std::string& build) {
  std::optional<HoleSizes> sizes;
  if (!build.empty() && host.arguments == Arguments::kTail) {
    std::string fault;
    sizes = read_hole_sizes(build, fault);
    if (!sizes) {
      std::cerr << "karvo_rows: " << fault << "\n";
      return kFailed;
    }
  }
  std::cout << list_rows(table, host, sizes);
  return 0;
}

int check(const Table& table, const std::string& host,
          const std::string& records, const std::string& name,
          const std::string& build) {
  const Row* row = table.row(name);
  if (!row) {
    std::cerr << "karvo_rows: the table has no row " << name << "\n";
    return kWrongCall;
  }
  Launch launch{records, host, banner(), KARVO_BUILD_HOST, {}};
  if (!build.empty()) {
    std::string fault;
    const auto facts = read_build_facts(build, fault);
    if (!facts) {
      std::cout << "DIFF " << name << ": " << fault << "\n";
      return kFailed;
    }
    launch.facts = *facts;
  }
  const Verdict verdict = judge_row(table, *row, launch);
  std::cout << verdict.text;
  if (!verdict.text.ends_with("\n")) std::cout << "\n";
  switch (verdict.kind) {
    case Verdict::Kind::kOk:
      return 0;
    case Verdict::Kind::kSkipped:
      return kSkipped;
    case Verdict::Kind::kFailed:
      return kFailed;
  }
  return kFailed;
}

// The value of --build at the end of ARGUMENTS, taken off them.
bool take_build(std::vector<std::string>& arguments, std::string& build) {
  if (arguments.size() < 2 || arguments[arguments.size() - 2] != "--build") {
    return true;
  }
  build = arguments.back();
  arguments.resize(arguments.size() - 2);
  return !build.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string build;
  if (arguments.empty() || !take_build(arguments, build)) return usage();
  const std::string& command = arguments[0];
  if (command == "inputs" && arguments.size() == 3) {
    std::string fault;
    if (make_inputs(arguments[1], arguments[2], fault)) return 0;
    std::cerr << "karvo_rows: " << fault << "\n";
    return kFailed;
  }
  if (arguments.size() < 2) return usage();
  const auto table = sound_table(arguments[1]);
  if (!table) return kFailed;
  if (command == "table" && arguments.size() == 2) return 0;
  if (arguments.size() < 3) return usage();
  const Host* host = known_host(*table, arguments[2]);
  if (!host) return kWrongCall;
  if (command == "names" && arguments.size() == 3) {
    for (const Row& row : table->rows) {
      if (table->cell(row, host->name)) std::cout << row.name << "\n";
    }
    return 0;
  }
  if (command == "list" && arguments.size() == 3) {
    return list(*table, *host, build);
  }
  if (command == "check" && arguments.size() == 5) {
    return check(*table, host->name, arguments[3], arguments[4], build);
  }
  return usage();
}
