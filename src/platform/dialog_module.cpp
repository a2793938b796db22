// Loading the GTK module (dialog_gtk.cpp) into the processes that show a window: the dialog's
// child, a message box's process, and the program itself only where it cannot make a child.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "platform/dialog_internal.h"
#include "platform/platform.h"

namespace {

const DialogModule* module;  // once loaded
std::string problem;         // why it could not be loaded

bool endPending() { return platformEndPending(nullptr); }
const DialogModuleHost host = {endPending};

// The module's path: beside the executable this process runs.
std::string modulePath() {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string directory = ".";
  if (length > 0) {
    directory.assign(self, (size_t)length);
    size_t slash = directory.rfind('/');
    directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
  }
  return directory + (directory == "/" ? "" : "/") + dialogModuleFile;
}

}  // namespace

const DialogModule* loadDialogModule() {
  if (module) return module;
  std::string path = modulePath();
  // RTLD_LOCAL: GTK's symbols stay the module's; RTLD_NOW: a missing library shows here, once.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    problem = std::string("cannot load GTK's module: ") + (why ? why : path.c_str()) +
              " (it belongs beside the program, built with it)";
    return nullptr;
  }
  auto entry = reinterpret_cast<DialogModuleEntry>(dlsym(handle, dialogModuleEntry));
  const DialogModule* loaded = entry ? entry(&host) : nullptr;
  if (!loaded || loaded->version != dialogModuleVersion) {
    problem = path + " is not this program's GTK module (" +
              (entry ? "another build's" : std::string("it has no ") + dialogModuleEntry) +
              "); build the program and the module together";
    dlclose(handle);
    return nullptr;
  }
  module = loaded;
  return module;
}

const DialogModule* loadedDialogModule() { return module; }

const std::string& platformDialogModuleProblem() { return problem; }

void noteDialogModuleProblem(const std::string& why) { problem = why; }

int platformBitmapSize(const unsigned char* bytes, unsigned size, int* width, int* height) {
  const DialogModule* gtk = loadDialogModule();
  return gtk ? gtk->bitmapSize(bytes, size, width, height) : paintLoadFailed;
}

void runModuleDialogView(int channel, DialogBox* dialog, const unsigned char* bitmap, unsigned bitmapSize,
                         int bitmapX, int bitmapY) {
  const DialogModule* gtk = loadDialogModule();
  if (gtk) {
    gtk->runView(channel, dialog, bitmap, bitmapSize, bitmapX, bitmapY);
    return;
  }
  DialogWire report{};
  wirePutInt(&report, viewModuleFailed);
  wirePutText(&report, problem);
  wireSend(channel, report);
}
