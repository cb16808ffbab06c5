// tq_bench_run: runs one command and writes what it cost to a file, as one
// line "wall_s user_s sys_s maxrss_kb status".  The wall time runs from the
// fork to the end of the child; CPU times and the peak resident memory come
// from wait4, so they cover the child and every descendant it waited for.
// SIGTERM and SIGINT sent to this program are passed on to the child, which
// lets a script stop a server run under it and still collect its figures.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

volatile sig_atomic_t g_child = 0;

void pass_on(int sig) {
  if (g_child > 0) ::kill(g_child, sig);
}

double seconds(const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; }

double now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

int usage() {
  std::fprintf(stderr, "usage: tq_bench_run OUTFILE -- COMMAND [ARGS...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) return usage();
  const char* out_path = argv[1];

  struct sigaction sa {};
  sa.sa_handler = pass_on;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);

  double start = now();
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("tq_bench_run: fork");
    return 1;
  }
  if (pid == 0) {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::execvp(argv[3], argv + 3);
    std::fprintf(stderr, "tq_bench_run: cannot run %s: %s\n", argv[3], std::strerror(errno));
    ::_exit(127);
  }
  g_child = pid;

  int status = 0;
  rusage ru{};
  pid_t got;
  do {
    got = ::wait4(pid, &status, 0, &ru);
  } while (got < 0 && errno == EINTR);
  double wall = now() - start;
  if (got < 0) {
    std::perror("tq_bench_run: wait4");
    return 1;
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  std::FILE* out = std::fopen(out_path, "w");
  if (!out) {
    std::fprintf(stderr, "tq_bench_run: cannot write %s: %s\n", out_path, std::strerror(errno));
    return 1;
  }
  std::fprintf(out, "%.6f %.6f %.6f %ld %d\n", wall, seconds(ru.ru_utime), seconds(ru.ru_stime),
               ru.ru_maxrss, code);
  if (std::fclose(out) != 0) return 1;
  return code;
}
