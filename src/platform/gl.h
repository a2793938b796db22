// OpenGL for the whole program: the fixed-function headers, GLU, and the extension entry points
// that the capability checks resolve once at start-up. Call sites use the usual GL names; the
// names below are redirected to the resolved pointers.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

extern PFNGLTEXIMAGE3DPROC glEntryTexImage3D;
extern PFNGLMULTITEXCOORD2FARBPROC glEntryMultiTexCoord2fARB;
extern PFNGLACTIVETEXTUREARBPROC glEntryActiveTextureARB;
extern PFNGLCLIENTACTIVETEXTUREARBPROC glEntryClientActiveTextureARB;
// Optional: NULL when the driver lacks GL_ARB_clear_texture.
extern PFNGLCLEARTEXIMAGEPROC glEntryClearTexImage;

#define glTexImage3D glEntryTexImage3D
#define glMultiTexCoord2fARB glEntryMultiTexCoord2fARB
#define glActiveTextureARB glEntryActiveTextureARB
#define glClientActiveTextureARB glEntryClientActiveTextureARB
#define glClearTexImage glEntryClearTexImage

// Looks a GL entry point up by name in the current driver; NULL when it has none.
void* glEntryPoint(const char* name);

// True when the driver's extension string lists `name` as a whole word.
bool hasExtension(const char* name);
// True when the driver draws on the CPU (Mesa's llvmpipe, softpipe or swrast): there a texture is
// read back by a copy, while a thin line costs the work of every block of pixels it crosses.
bool rasterisesOnCpu();

// Resolves the entry points above at once (tests and tools that open a context without the
// program's capability checks use this). Returns false if any of the four required is missing.
bool resolveGlEntryPoints();
