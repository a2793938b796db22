// The GL calls that make Mesa draw, copy, clear or wait, defined in the benchmark itself so that
// the show's code reaches these instead of libGL's. They pass through to libGL until
// benchSkipGlWork is set; then they do nothing, and a frame's CPU time is our own code's and that
// of the state calls that still reach Mesa (matrices, enables, texture bindings: cheap, and kept,
// so the figure errs high). Only the executable's own references are redirected: libGL, SDL and
// Mesa keep theirs.
#include <dlfcn.h>

#include <cstring>

#include "platform/gl.h"
#include "no_gl_work.h"

bool benchSkipGlWork = false;

namespace {

// libGL's own entry point of that name, looked up once.
template <typename Entry>
Entry realEntry(const char* name) {
  return (Entry)dlsym(RTLD_NEXT, name);
}

using MultiDrawArrays = void(APIENTRY*)(GLenum, const GLint*, const GLsizei*, GLsizei);
using ClearTexImage = void(APIENTRY*)(GLuint, GLint, GLenum, GLenum, const void*);
MultiDrawArrays realMultiDrawArrays = nullptr;
ClearTexImage realClearTexImage = nullptr;

void APIENTRY multiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei runs) {
  if (!benchSkipGlWork) realMultiDrawArrays(mode, first, count, runs);
}

void APIENTRY clearTexImage(GLuint texture, GLint level, GLenum format, GLenum type, const void* data) {
  if (!benchSkipGlWork) realClearTexImage(texture, level, format, type, data);
}

}  // namespace

extern "C" {

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  static auto real = realEntry<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  if (!benchSkipGlWork) real(mode, first, count);
}

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  static auto real = realEntry<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
  if (!benchSkipGlWork) real(mode, count, type, indices);
}

void glCallList(GLuint list) {
  static auto real = realEntry<void (*)(GLuint)>("glCallList");
  if (!benchSkipGlWork) real(list);
}

void glClear(GLbitfield mask) {
  static auto real = realEntry<void (*)(GLbitfield)>("glClear");
  if (!benchSkipGlWork) real(mask);
}

void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,
                         GLsizei height) {
  static auto real =
      realEntry<void (*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>("glCopyTexSubImage2D");
  if (!benchSkipGlWork) real(target, level, xoffset, yoffset, x, y, width, height);
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
  static auto real = realEntry<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
  if (!benchSkipGlWork) real(x, y, width, height, format, type, pixels);
}

void glFinish() {
  static auto real = realEntry<void (*)()>("glFinish");
  if (!benchSkipGlWork) real();
}

// Extensions and later GL versions come through here: the two that do work are handed ours.
void* SDL_GL_GetProcAddress(const char* name) {
  static auto real = realEntry<void* (*)(const char*)>("SDL_GL_GetProcAddress");
  void* entry = real(name);
  if (entry && !std::strcmp(name, "glMultiDrawArrays")) {
    realMultiDrawArrays = (MultiDrawArrays)entry;
    return (void*)multiDrawArrays;
  }
  if (entry && !std::strcmp(name, "glClearTexImage")) {
    realClearTexImage = (ClearTexImage)entry;
    return (void*)clearTexImage;
  }
  return entry;
}

}  // extern "C"
