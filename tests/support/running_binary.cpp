/*
 * Follows one child process from its start to its exit status. Output moves only when pump runs,
 * which appends what both pipes hold to out_ and err_; the waits that read are loops around it
 * with their own deadlines. The child is reaped once, in ends_within or in finish, and done_ and
 * status_ keep the result for later calls.
 */
#include "support/running_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "support/spawn.h"

running_ruzo::running_ruzo(const std::string &directory, const std::vector<std::string> &arguments,
                           const run_options &options)
{
  pid_ = spawn_ruzo(directory, arguments, options, &out_fd_, &err_fd_);
}

running_ruzo::~running_ruzo()
{
  if (!done_) {
    kill(pid_, SIGKILL);
    finish(10);
  }
}

bool running_ruzo::pump(int timeout_ms)
{
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (out_fd_ < 0 && err_fd_ < 0) return false;
  // A timeout or an interrupted poll also gives true, so callers must check their deadlines
  // themselves.
  if (poll(fds, 2, timeout_ms) <= 0) return true;
  int *fd_of[2] = {&out_fd_, &err_fd_};
  std::string *sink[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    // Nonzero revents includes POLLHUP, reported once no writer is left; read then returns 0 and
    // the pipe is closed below.
    if (*fd_of[i] < 0 || fds[i].revents == 0) continue;
    char buffer[65536];
    ssize_t n = read(*fd_of[i], buffer, sizeof(buffer));
    if (n > 0) {
      sink[i]->append(buffer, static_cast<size_t>(n));
    } else {
      close(*fd_of[i]);
      *fd_of[i] = -1;
    }
  }
  return out_fd_ >= 0 || err_fd_ >= 0;
}

bool running_ruzo::wait_for(const std::string &text, double timeout_seconds)
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (out_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!pump(100)) return out_.find(text) != std::string::npos;
  }
  return true;
}

bool running_ruzo::run_for(double seconds)
{
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::duration<double>(seconds);
  for (auto now = clock::now(); now < deadline; now = clock::now()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // The cast rounds down: with 0.4 ms left it gives 0, and without the + 1 poll would return at
    // once and the loop would spin.
    if (!pump(static_cast<int>(left) + 1)) return false;
  }
  return true;
}

void running_ruzo::signal(int signum) { kill(pid_, signum); }

bool running_ruzo::wait_until_output_blocks(double timeout_seconds)
{
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration<double>(timeout_seconds);
  int held = -1;
  auto held_since = clock::now();
  while (clock::now() < deadline) {
    // Also serves as the pause between two looks at the pipe.
    if (ends_within(0.05)) return false;
    int bytes = 0;
    if (ioctl(out_fd_, FIONREAD, &bytes) != 0) return false;
    // An unchanged count proves a blocked writer only when it is above 0; an empty pipe may just
    // mean a quiet process.
    if (bytes != held) {
      held = bytes;
      held_since = clock::now();
    } else if (bytes > 0 && clock::now() - held_since > std::chrono::milliseconds(500)) {
      return true;
    }
  }
  return false;
}

bool running_ruzo::ends_within(double seconds)
{
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration<double>(seconds);
  while (!done_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A process ended by SIGKILL (9) gives 128 + 9 = 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      done_ = true;
    } else if (clock::now() >= deadline) {
      return false;
    } else {
      usleep(10000);
    }
  }
  return true;
}

run_result running_ruzo::finish(double timeout_seconds)
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  bool killed = false;
  // The pipes are drained before waitpid, because a child blocked on a full pipe would never end.
  // After the deadline the kill is sent once and reading goes on until both pipes close.
  while (pump(100)) {
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      killed = true;
    }
  }
  if (!done_) {
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    done_ = true;
  }
  return {status_, out_, err_};
}
