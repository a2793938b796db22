// JPEG decoding with libjpeg and textures made from a colour and an optional alpha image.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "base/base.h"
#include "geometry/geometry.h"
#include "platform/gl.h"
#include "texture/texture.h"

namespace {

// The texture's own flags keep only the single-level and reflection bits.
constexpr RenderFlags keptCreationFlags = 0x8000020;
constexpr int jpegComponents = 3;  // bytes per decoded pixel: R, G, B
// The largest picture accepted, counted in texels of its power-of-two texture: 64 MiB of RGBA.
// The header's declared size is checked against it before anything is allocated, so a small
// file declaring a huge picture is refused at once instead of taking gigabytes.
constexpr unsigned long long maxTextureTexels = 1ull << 24;

// libjpeg's default error exit ends the process after a console message nobody sees; this one
// jumps back so the failure is reported through the message box with the file named.
struct JpegErrorManager {
  jpeg_error_mgr base;
  jmp_buf escape;
  char message[JMSG_LENGTH_MAX];
  char firstWarning[JMSG_LENGTH_MAX];  // a damaged scan is only a warning to libjpeg
};

void jpegErrorExit(j_common_ptr info) {
  JpegErrorManager* manager = (JpegErrorManager*)info->err;
  manager->base.format_message(info, manager->message);
  longjmp(manager->escape, 1);
}

// libjpeg fills a cut or corrupt scan with grey and only prints a warning on the console; the
// first warning is kept so that the viewer can be told which picture is damaged.
void jpegEmitMessage(j_common_ptr info, int level) {
  JpegErrorManager* manager = (JpegErrorManager*)info->err;
  if (level >= 0) return;  // trace messages
  if (manager->base.num_warnings == 0) manager->base.format_message(info, manager->firstWarning);
  manager->base.num_warnings++;
}

// The driver's texture side limit, or 0 when no GL context is current (tools, fuzzing).
int textureSideLimit() {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  return maxSize;
}

// True when a picture of the declared size can become a texture.
bool jpegSizeAccepted(unsigned width, unsigned height) {
  unsigned long long texWidth = nextPow2((int)width), texHeight = nextPow2((int)height);
  int sideLimit = textureSideLimit();
  if (sideLimit > 0 && (texWidth > (unsigned long long)sideLimit || texHeight > (unsigned long long)sideLimit))
    return false;
  return texWidth > 0 && texHeight > 0 && texWidth * texHeight <= maxTextureTexels;
}

// Decodes an open file; the file is the caller's to close. NULL after a reported failure.
unsigned char* decodeJpeg(FILE* file, const char* path, int* width, int* height) {
  jpeg_decompress_struct info;
  JpegErrorManager manager;
  info.err = jpeg_std_error(&manager.base);
  manager.base.error_exit = jpegErrorExit;
  manager.base.emit_message = jpegEmitMessage;
  manager.message[0] = '\0';
  manager.firstWarning[0] = '\0';
  unsigned char* volatile image = nullptr;

  if (setjmp(manager.escape)) {
    jpeg_destroy_decompress(&info);
    std::free(image);
    fatalErrorf("error decoding JPEG file: %s (%s)", path, manager.message);
    return nullptr;
  }

  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  if (!jpegSizeAccepted(info.image_width, info.image_height)) {
    unsigned declaredWidth = info.image_width, declaredHeight = info.image_height;
    jpeg_destroy_decompress(&info);
    fatalErrorf("image too large for a texture: %s is %u x %u pixels", path, declaredWidth, declaredHeight);
    return nullptr;
  }
  // Greyscale files are expanded by the library, so every image arrives as three components.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);

  size_t rowBytes = (size_t)info.output_width * jpegComponents;
  JSAMPARRAY row = info.mem->alloc_sarray((j_common_ptr)&info, JPOOL_IMAGE,
                                          info.output_width * info.output_components, 1);
  image = (unsigned char*)std::calloc(rowBytes * info.output_height, 1);
  if (!image) {
    jpeg_destroy_decompress(&info);
    fatalErrorf("out of memory decoding JPEG file: %s (%u x %u pixels)", path, info.output_width,
                info.output_height);
    return nullptr;
  }
  while (info.output_scanline < info.output_height) {
    unsigned char* destination = image + rowBytes * info.output_scanline;
    if (jpeg_read_scanlines(&info, row, 1) != 1) break;
    std::memcpy(destination, row[0], rowBytes);
  }

  jpeg_finish_decompress(&info);
  *width = (int)info.output_width;
  *height = (int)info.output_height;
  bool damaged = manager.base.num_warnings > 0;
  jpeg_destroy_decompress(&info);
  // The picture is still usable (libjpeg fills what is missing), so the show goes on.
  if (damaged) warningf("damaged JPEG file: %s (%s)", path, manager.firstWarning);
  return image;
}

Texture* uploadTexture(const unsigned char* pixels, int width, int height, int texWidth, int texHeight,
                       RenderFlags keptFlags) {
  Texture* t = (Texture*)std::calloc(1, sizeof(Texture));
  glGenTextures(1, &t->name);
  t->width = texWidth;
  t->height = texHeight;
  t->flags = keptFlags;
  t->sScale = (float)width / (float)texWidth;
  t->tScale = (float)height / (float)texHeight;
  t->rScale = 1.0f;
  glBindTexture(GL_TEXTURE_2D, t->name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (keptFlags & 0x20) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texWidth, texHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  } else {
    uploadMipmapChain(pixels, texWidth, texHeight);
  }
  return t;
}

}  // namespace

unsigned char* loadJpeg(const char* path, int* width, int* height) {
  *width = 0;
  *height = 0;
  FILE* file = openFileChecked(path);
  if (!file) return nullptr;
  unsigned char* image = decodeJpeg(file, path, width, height);
  std::fclose(file);
  return image;
}

unsigned char* loadJpegFromStream(FILE* file, const char* name, int* width, int* height) {
  *width = 0;
  *height = 0;
  return decodeJpeg(file, name, width, height);
}

Texture* createTextureFromJpeg(const char* colourPath, const char* alphaPath, RenderFlags flags) {
  if (!colourPath && !alphaPath) {
    fatalError("stoopid");
    return nullptr;
  }
  const char* sizePath = alphaPath ? alphaPath : colourPath;
  int width = 0, height = 0;
  unsigned char* alpha = nullptr;
  unsigned char* colour = nullptr;
  if (alphaPath) {
    alpha = loadJpeg(alphaPath, &width, &height);
    if (!alpha) return nullptr;
  }
  if (colourPath) {
    int colourWidth = 0, colourHeight = 0;
    colour = loadJpeg(colourPath, &colourWidth, &colourHeight);
    if (!colour) {
      std::free(alpha);
      return nullptr;
    }
    // Both images are indexed with one size, so a mismatch would read past the smaller one.
    if (alpha && (colourWidth != width || colourHeight != height)) {
      fatalErrorf("image sizes differ: colour %s is %d x %d, alpha %s is %d x %d", colourPath, colourWidth,
                  colourHeight, alphaPath, width, height);
      std::free(alpha);
      std::free(colour);
      return nullptr;
    }
    width = colourWidth;
    height = colourHeight;
    sizePath = colourPath;
  }

  int texWidth = nextPow2(width), texHeight = nextPow2(height);
  int maxSize = textureSideLimit();
  // A single level cannot be scaled down to fit as the mipmap builder does.
  bool tooLargeForLevel = (flags & 0x20) && (texWidth > maxSize || texHeight > maxSize);
  if (texWidth == 0 || texHeight == 0 || tooLargeForLevel) {
    fatalErrorf("image too large for a texture: %s is %d x %d pixels", sizePath, width, height);
    std::free(alpha);
    std::free(colour);
    return nullptr;
  }
  unsigned char* pixels = (unsigned char*)std::malloc((size_t)texWidth * texHeight * 4);
  if (!pixels) {
    fatalErrorf("out of memory for the texture of %s (%d x %d texels)", sizePath, texWidth, texHeight);
    std::free(alpha);
    std::free(colour);
    return nullptr;
  }
  std::memset(pixels, 255, (size_t)texWidth * texHeight * 4);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      size_t source = ((size_t)y * width + x) * jpegComponents;
      unsigned char* texel = pixels + ((size_t)y * texWidth + x) * 4;
      if (colour) std::memcpy(texel, colour + source, 3);
      texel[3] = alpha ? alpha[source] : 255;
    }
  }

  Texture* t = uploadTexture(pixels, width, height, texWidth, texHeight, flags & keptCreationFlags);
  std::free(alpha);
  std::free(colour);
  std::free(pixels);
  progressStep();
  return t;
}
