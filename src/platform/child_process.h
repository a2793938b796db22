// Helpers for the platform layer's child processes (the setup dialog's window, the music's
// decoding): whole reads and writes on the pipes and sockets to them, and their tie to the program.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Variables added to a child's environment: name and value.
using ChildVariables = std::vector<std::pair<std::string, std::string>>;
// The descriptors a child started afresh finds its channel and its data on.
constexpr int childChannelFd = 3;
constexpr int childDataFd = 4;

// Writes all `size` bytes; false when the other side has gone. A socket whose reader has gone
// gives false instead of SIGPIPE.
bool writeWhole(int fd, const void* data, size_t size);
// Reads exactly `size` bytes unless the other side ends first; returns the bytes read.
size_t readWhole(int fd, void* data, size_t size);
// True once `fd` has something to read (or has ended) within `ms` milliseconds.
bool readableWithin(int fd, int ms);
// Kills `child` and waits for it to be gone.
void killChild(pid_t child);
// Starts this program's own executable afresh as `name`, with `variables` set in its environment
// (replacing any it had), `channel`, unless -1, as its descriptor childChannelFd and `data`,
// unless -1, as childDataFd. The child's id, or -1 when the system refused it (errno then says
// why). Such a child sees its variables in a static initialiser and does its work there, before
// main.
pid_t startProgramAfresh(const char* name, const ChildVariables& variables, int channel, int data = -1);
// In a child just started for `program`: the child is killed when the program ends, ends at once
// when the program has already gone, and leaves Ctrl+C (which reaches the whole process group)
// to the program.
void tieToProgram(pid_t program);
