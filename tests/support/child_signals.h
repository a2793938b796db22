// Child processes of the test program, and a way to hit them with a signal the moment they appear.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

// The children of every thread of this process, by id.
std::vector<pid_t> childProcesses();
// Runs `work` on a thread of its own while every child process this program starts gets
// `signal` as soon as it is seen (the children are looked for every millisecond). False when
// `work` has not returned within `limitSeconds`: every child is then killed, so that it can return.
bool runWhileSignallingChildren(int signal, const std::function<void()>& work, int limitSeconds = 30);
