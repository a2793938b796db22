// Helpers for the platform layer's child processes.
#include "platform/child_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool writeWhole(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = send(fd, bytes, size, MSG_NOSIGNAL);
    // send works only on sockets; on a pipe it fails with ENOTSOCK and the same bytes go through
    // write.
    if (written < 0 && errno == ENOTSOCK) written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // A call may take only part: if 4 of 10 bytes go out, the next round sends the remaining 6.
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

size_t readWhole(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    // 0 means the other side ended, a negative value an error; both leave a count short of `size`.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

bool readableWithin(int fd, int ms) {
  pollfd watched{fd, POLLIN, 0};
  int ready;
  while ((ready = poll(&watched, 1, ms)) < 0 && errno == EINTR) {
  }
  // poll also counts a hang-up as ready, so the read that follows may return 0.
  return ready == 1;
}

void killChild(pid_t child) {
  kill(child, SIGKILL);
  // Reaps the child so no zombie stays behind.
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void tieToProgram(pid_t program) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a parent that ends after the prctl call, so this check must
  // follow it.
  if (getppid() != program) _exit(0);
  signal(SIGINT, SIG_IGN);
}

pid_t startProgramAfresh(const char* name, const ChildVariables& variables, int channel, int data) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; variable++) {
    bool replaced = false;
    for (const auto& [key, value] : variables)
      replaced = replaced || (std::strncmp(*variable, key.c_str(), key.size()) == 0 && (*variable)[key.size()] == '=');
    if (!replaced) environment.push_back(*variable);
  }
  for (const auto& [key, value] : variables) environment.push_back(key + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into the strings of `environment`, so it must be complete by now: growing
  // it could move them.
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = name;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  int failed = posix_spawn_file_actions_init(&actions);
  if (failed) {
    errno = failed;
    return -1;
  }
  pid_t child = -1;
  if (channel >= 0) failed = posix_spawn_file_actions_adddup2(&actions, channel, childChannelFd);
  if (!failed && data >= 0) failed = posix_spawn_file_actions_adddup2(&actions, data, childDataFd);
  if (!failed) failed = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    // The posix_spawn functions return their error number, so it is copied to errno here, after
    // the destroy call.
    errno = failed;
    return -1;
  }
  return child;
}
