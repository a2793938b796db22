/*
 * Shows failure messages through a replaceable sink or, without one, the platform's message box,
 * and ends the program after fatal ones. The formatted variants fill a fixed buffer and hand it to
 * the plain ones, so each message passes through showBox.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "shell/shell.h"

namespace {

constexpr const char* developerVariable = "FUCK_NOLT";

struct ReportState {
  char fatalBuffer[reportBufferSize];
  char warningBuffer[reportBufferSize];
  MessageSink sink;
  int fatalExitCode;
};
ReportState report;

void showBox(const char* text, MessageIcon icon) {
  if (report.sink) {
    report.sink(text, icon);
    return;
  }
  platformMessageBox(windowCaption, text, icon);
}

}  // namespace

bool developerMode() { return platformHasEnvironment(developerVariable); }

void setMessageSink(MessageSink sink) { report.sink = sink; }

void setFatalExitCode(int code) { report.fatalExitCode = code; }

void fatalError(const char* text) {
  showBox(text, messageError);
  // With the developer variable set this returns, so callers must cope with running on.
  if (developerMode()) return;
  // Must precede std::exit, which never returns here to restore the display mode.
  closeGLWindow();
  std::exit(report.fatalExitCode);
}

void fatalErrorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Longer text is cut to the buffer, still null-terminated.
  std::vsnprintf(report.fatalBuffer, sizeof report.fatalBuffer, format, args);
  va_end(args);
  fatalError(report.fatalBuffer);
}

void warning(const char* text) { showBox(text, messageWarning); }

void warningf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(report.warningBuffer, sizeof report.warningBuffer, format, args);
  va_end(args);
  warning(report.warningBuffer);
}
