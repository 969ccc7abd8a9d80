#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace karvo::testing {

namespace {

// The emulator of a cross build, which runs the program named after its own
// words: an emulated process cannot exec a program of its own processor.
const std::vector<std::string> kLauncher{KARVO_LAUNCHER};

}  // namespace

bool runs_under_emulator() { return !kLauncher.empty(); }

// The time limit is the child's own alarm, which outlives the exec: the
// parent only waits.
pid_t start_program(const std::string& program, const ProgramRun& run) {
  std::vector<std::string> words = kLauncher;
  if (run.with_program_path) {
    words.push_back(program);
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
  }
  std::vector<char*> vector;
  for (std::string& word : words) vector.push_back(word.data());
  vector.push_back(nullptr);
  const std::string console = run.console.string();
  const std::string errors = run.errors.string();
  const pid_t child = ::fork();
  if (child != 0) return child;
  const int input = ::open("/dev/null", O_RDONLY);
  const int output =
      ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int error = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (input < 0 || output < 0 || error < 0 || ::dup2(input, 0) < 0 ||
      ::dup2(output, 1) < 0 || ::dup2(error, 2) < 0) {
    ::_exit(120);
  }
  if (run.in_child) run.in_child();
  ::close_range(3, ~0U, 0);
  if (::chdir(run.directory.c_str()) != 0) ::_exit(126);
  ::alarm(static_cast<unsigned>(run.limit.count()));
  ::execvp(words.empty() ? program.c_str() : vector.front(), vector.data());
  ::_exit(127);
}

RunResult wait_for_program(pid_t child) {
  RunResult result;
  if (child < 0) return result;
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.exited = WIFEXITED(status);
  // Exit status 3 gives 3; death by SIGKILL, signal 9, gives -9.
  result.status = result.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
  result.timed_out = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
  result.peak_kib = usage.ru_maxrss;
  return result;
}

}  // namespace karvo::testing
