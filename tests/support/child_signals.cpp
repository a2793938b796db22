/*
 * Finds this process's children through /proc and signals new ones while a piece of work runs on
 * another thread. The calling thread polls until the work ends, comparing each listing with the
 * children present at the start and those already signalled.
 */
#include "support/child_signals.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

std::vector<pid_t> childProcesses() {
  std::vector<pid_t> children;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return children;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    // The kernel lists children under the thread that created them, so one thread's list would not
    // be enough.
    std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
    pid_t child;
    while (list >> child) children.push_back(child);
  }
  closedir(tasks);
  return children;
}

bool runWhileSignallingChildren(int signal, const std::function<void()>& work, int limitSeconds) {
  // Children already running are spared, even after the time limit.
  std::vector<pid_t> before = childProcesses();
  std::vector<pid_t> signalled;
  std::future<void> done = std::async(std::launch::async, work);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  bool returned = true;
  while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    if (returned && std::chrono::steady_clock::now() > deadline) {
      returned = false;
      signal = SIGKILL;
      // Forgetting the earlier hits lets SIGKILL reach children that survived the first signal.
      signalled.clear();
    }
    for (pid_t child : childProcesses()) {
      bool old = std::find(before.begin(), before.end(), child) != before.end();
      bool hit = std::find(signalled.begin(), signalled.end(), child) != signalled.end();
      if (old || hit) continue;
      kill(child, signal);
      signalled.push_back(child);
    }
  }
  return returned;
}
