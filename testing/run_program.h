// Runs of the built program for the tests that watch it from outside: in a
// directory of its own, with standard input on the null device, standard
// output and error on files, no other descriptor, and a time limit past
// which the run is ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace karvo::testing {

struct ProgramRun {
  // The words after the program's path.
  std::vector<std::string> arguments;
  // False: the program gets an empty argument vector, which no emulator
  // gives it (runs_under_emulator()).
  bool with_program_path = true;
  // The current directory of the run.
  std::filesystem::path directory;
  // Where standard output and standard error go.
  std::filesystem::path console;
  std::filesystem::path errors;
  // Run in the child once the standard handles are set: it changes what it
  // likes, handles and limits among them.
  std::function<void()> in_child;
  std::chrono::seconds limit{120};
};

struct RunResult {
  bool exited = false;
  bool timed_out = false;
  // The exit status, or minus the signal that ended the run.
  int status = -1;
  long peak_kib = 0;
};

// Whether the program runs under a cross build's emulator, which always
// hands it at least its path.
bool runs_under_emulator();

// The child's process id, or -1 when none could be started.
pid_t start_program(const std::string& program, const ProgramRun& run);
RunResult wait_for_program(pid_t child);

inline RunResult run_program(const std::string& program,
                             const ProgramRun& run) {
  return wait_for_program(start_program(program, run));
}

}  // namespace karvo::testing
