/*
 * Starts the program under test as a child process with standard output and standard error on two
 * pipes. Environment and argument arrays are built before the fork, so the child does little more
 * than system calls up to execve, while the parent keeps the read ends. A complete run wraps this
 * start in a running_ruzo, which collects output and status.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>

#include "support/running_binary.h"
#include "support/spawn.h"

extern char **environ;

namespace {

// Keeps the first `cpus` CPUs of the calling process's affinity mask.
bool narrow_affinity(int cpus)
{
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return false;
  int kept = 0;
  // Only CPUs in the mask are counted: with 2, 3, 6 and 7 allowed and cpus = 2, it keeps 2 and 3
  // and clears 6 and 7.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set) && ++kept > cpus) CPU_CLR(cpu, &set);
  return sched_setaffinity(0, sizeof(set), &set) == 0;
}

}  // namespace

pid_t spawn_ruzo(const std::string &directory, const std::vector<std::string> &arguments,
                 const run_options &options, int *out_fd, int *err_fd)
{
  int out_pipe[2], err_pipe[2];
  // Close-on-exec, so a second process started meanwhile holds no end of them.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");

  // The extra entries replace inherited ones of the same name.
  std::vector<std::string> env_strings;
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // An extra HOME=/tmp thus replaces HOME=/root but not HOMEX=1. Without a '=', npos + 1 wraps
    // to 0: the name is empty and the entry is kept.
    const std::string name = entry.substr(0, entry.find('=') + 1);  // with its '='
    bool replaced = false;
    for (const auto &extra : options.env)
      replaced = replaced || (!name.empty() && extra.compare(0, name.size(), name) == 0);
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto &e : options.env) env_strings.push_back(e);
  std::vector<char *> envp;
  // These pointers lead into env_strings, which must not change before execve.
  for (auto &e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings{RUZO_BINARY};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (auto &a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Limits come before the change of user, as an unprivileged process cannot raise a hard limit.
    for (const auto &limit : options.limits) {
      const rlimit value{static_cast<rlim_t>(limit.second), static_cast<rlim_t>(limit.second)};
      if (setrlimit(limit.first, &value) != 0) _exit(125);
      // A write past a file size limit then fails with EFBIG, as on a full
      // disk, instead of ending the process.
      if (limit.first == RLIMIT_FSIZE) signal(SIGXFSZ, SIG_IGN);
    }
    if (options.cpus > 0 && !narrow_affinity(options.cpus)) _exit(125);
    const uid_t user = options.unprivileged_uid;
    // The group goes first: after setuid the process may no longer change it.
    if (options.unprivileged && geteuid() == 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(126);
    if (chdir(directory.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never reach end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  *out_fd = out_pipe[0];
  *err_fd = err_pipe[0];
  return pid;
}

run_result run_ruzo(const std::string &directory, const std::vector<std::string> &arguments,
                    const run_options &options)
{
  running_ruzo process(directory, arguments, options);
  return process.finish(options.timeout_seconds);
}
