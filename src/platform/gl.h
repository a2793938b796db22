// OpenGL for the render device and the platform layer: the fixed-function headers, GLU, and the
// extension entry points the device resolves once at start-up. Call sites use the usual GL names;
// the names below are redirected to the resolved pointers.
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

#include "platform/platform.h"
