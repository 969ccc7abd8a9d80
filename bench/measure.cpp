// Runs one command and prints what it cost, in one line:
//   karvo_measure DIR OUTPUT COMMAND [ARGUMENT...]
// runs COMMAND (looked up in PATH) in the directory DIR, standard input from
// /dev/null and standard output to OUTPUT, which is created or cut to length
// 0 (/dev/null stays the null device); standard error is left as it is.
// Printed on standard output:
//   status=S wall=W cpu=C user=U sys=Y maxrss_kib=R
// wall: monotonic seconds from just before the fork to the end of the wait;
// cpu: the child's user plus system seconds; maxrss_kib: its peak resident
// set. The exit status is the command's (128 + the signal number when a
// signal ended it), so a script that checks it stops at a failing run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double seconds(const timespec& time) {
  return static_cast<double>(time.tv_sec) +
         static_cast<double>(time.tv_nsec) / 1e9;
}

double seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) +
         static_cast<double>(time.tv_usec) / 1e6;
}

// Only async-signal-safe calls between the fork and the exec.
[[noreturn]] void run_child(const char* directory, int input, int output,
                            char** command) {
  if (chdir(directory) != 0 || dup2(input, STDIN_FILENO) < 0 ||
      dup2(output, STDOUT_FILENO) < 0) {
    _exit(126);
  }
  close(input);
  close(output);
  execvp(command[0], command);
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: karvo_measure DIR OUTPUT COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const char* directory = argv[1];
  const char* output_name = argv[2];
  char** command = argv + 3;

  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int output =
      open(output_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (input < 0 || output < 0) {
    std::fprintf(stderr, "karvo_measure: %s: %s\n",
                 input < 0 ? "/dev/null" : output_name, std::strerror(errno));
    return 2;
  }
  if (access(directory, X_OK) != 0) {
    std::fprintf(stderr, "karvo_measure: %s: %s\n", directory,
                 std::strerror(errno));
    return 2;
  }

  std::fflush(stdout);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("karvo_measure: fork");
    return 2;
  }
  if (child == 0) run_child(directory, input, output, command);

  int wait_status = 0;
  rusage usage{};
  while (wait4(child, &wait_status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("karvo_measure: wait4");
      return 2;
    }
  }
  timespec stop{};
  clock_gettime(CLOCK_MONOTONIC, &stop);
  close(input);
  close(output);

  int status = 0;
  if (WIFEXITED(wait_status)) status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) status = 128 + WTERMSIG(wait_status);
  if (status == 127) {
    std::fprintf(stderr, "karvo_measure: cannot run %s\n", command[0]);
  }
  const double user = seconds(usage.ru_utime);
  const double system = seconds(usage.ru_stime);
  std::printf(
      "status=%d wall=%.6f cpu=%.6f user=%.6f sys=%.6f maxrss_kib=%ld\n",
      status, seconds(stop) - seconds(start), user + system, user, system,
      usage.ru_maxrss);
  return status;
}
