/*
 * Gives GL tests one shared offscreen window and context, helpers to set a view, read pixels back
 * and save them as PNG, and a recorder for the program's messages. openTestContext comes first: it
 * fills displaySettings, from which the view and window reads take their size. The window and the
 * recorded messages live in file-level variables, so all tests in a process share them.
 */
#include "support/gl_context.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/device.h"
#include "geometry/geometry.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

// Set once and then reused: later calls get this window back, whatever size they ask for.
PlatformWindow* testWindow;
std::vector<std::string> capturedTexts;
std::vector<int> capturedIcons;
// Whether the environment variable existed before the recorder set it, so that the destructor
// removes only a variable that was absent.
bool hadDeveloperVariable;

void recordMessage(const char* text, int icon) {
  capturedTexts.push_back(text);
  capturedIcons.push_back(icon);
}

}  // namespace

PlatformWindow* openTestContext(int width, int height) {
  if (testWindow) return testWindow;
  // The final 0 keeps a driver already chosen in the environment. This has to precede
  // platformVideoInit to have an effect.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (!platformVideoInit()) {
    std::fprintf(stderr, "no video driver for GL tests\n");
    std::abort();
  }
  WindowRequest request = {"gl test", 0, 0, width, height, 0, 0};
  PixelFormatRequest format = {24, 8, 16, 0, 1, 1, 0, 0};
  WindowFailure failure;
  testWindow = platformCreateWindow(&request, &format, &failure);
  // BRELLOC_TEST_CONTEXT=core or es runs the test on the shader backend in a GL 3.3 core or a
  // GLES 3.0 context; otherwise it runs on fixed function in a compatibility context.
  const char* kind = std::getenv("BRELLOC_TEST_CONTEXT");
  // Any other value, or none, selects the compatibility context.
  bool core = kind && !std::strcmp(kind, "core"), es = kind && !std::strcmp(kind, "es");
  ContextKind context = core ? ContextKind::core33 : es ? ContextKind::es30 : ContextKind::compatibility;
  if (!testWindow || !platformCreateContextOf(testWindow, context)) {
    std::fprintf(stderr, "cannot open the GL test context\n");
    std::abort();
  }
  const char* why = "";
  if ((core || es) && !deviceStartShaders(es, &why)) {
    std::fprintf(stderr, "cannot start the shader backend: %s\n", why);
    std::abort();
  }
  // Only the fixed-function path resolves its entries here; the other two kinds go through
  // deviceStartShaders instead.
  if (!core && !es && !deviceResolveAllEntries()) {
    std::fprintf(stderr, "cannot resolve the GL entry points\n");
    std::abort();
  }
  deviceContextCreated();
  displaySettings.screenWidth = width;
  displaySettings.screenHeight = height;
  displaySettings.monitorAspect = 4.0f / 3.0f;
  displaySettings.pictureFraction = 0.75f;
  displaySettings.antiAlias = 0;
  // The target height follows the picture area, not the window: a 640 x 480 window has 360 picture
  // rows, giving targets of 1024 x 512.
  targetWidth = nextPow2(width);
  targetHeight = nextPow2((int)(height * displaySettings.pictureFraction));
  deviceViewport(0, 0, width, height);
  return testWindow;
}

// Looks at the origin with y up, using the whole window's aspect ratio, and leaves modelview as
// the current matrix stack.
void setTestView(double fovY, double nearZ, double farZ, double eyeX, double eyeY, double eyeZ) {
  int width = displaySettings.screenWidth, height = displaySettings.screenHeight;
  deviceViewport(0, 0, width, height);
  deviceMatrixMode(MatrixStack::projection);
  deviceLoadIdentity();
  devicePerspective(fovY, (double)width / height, nearZ, farZ);
  deviceMatrixMode(MatrixStack::modelview);
  deviceLoadIdentity();
  deviceLookAt(eyeX, eyeY, eyeZ, 0, 0, 0, 0, 1, 0);
}

std::vector<unsigned char> readWindowPixels(int* width, int* height) {
  *width = displaySettings.screenWidth;
  *height = displaySettings.screenHeight;
  // Four bytes a pixel, bottom row first as GL returns them: pixel (x, y) starts at (y * width +
  // x) * 4. The cast comes first so that the product is computed in size_t.
  std::vector<unsigned char> pixels((size_t)*width * *height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, *width, *height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// y counts from the bottom of the window.
void readPixel(int x, int y, unsigned char rgba[4]) {
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

bool writeRgbaPng(const std::string& path, const unsigned char* rgba, int width, int height, bool bottomUp) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler given, libpng reports a failure in the calls below by jumping back here,
  // so this branch must release the structures and close the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int row = 0; row < height; row++) {
    // PNG rows run from the top, so bottom-up input is read backwards: with 480 rows, row 0 comes
    // from source row 479.
    int source = bottomUp ? height - 1 - row : row;
    png_write_row(png, rgba + (size_t)source * width * 4);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return true;
}

bool writeWindowPng(const std::string& path) {
  int width, height;
  std::vector<unsigned char> pixels = readWindowPixels(&width, &height);
  // The picture is judged as the viewer sees it: opaque.
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  return writeRgbaPng(path, pixels.data(), width, height, true);
}

// Starts from empty lists, since an earlier recorder's messages stay in the shared vectors after
// its destruction.
CapturedMessages::CapturedMessages() {
  capturedTexts.clear();
  capturedIcons.clear();
  hadDeveloperVariable = platformHasEnvironment("FUCK_NOLT");
  setenv("FUCK_NOLT", "1", 1);
  setMessageSink(recordMessage);
}

CapturedMessages::~CapturedMessages() {
  // Detaches recordMessage, so later messages no longer reach the lists.
  setMessageSink(nullptr);
  if (!hadDeveloperVariable) unsetenv("FUCK_NOLT");
}

// Refers to the live list, so later messages and clear() change what the caller sees.
const std::vector<std::string>& CapturedMessages::texts() const { return capturedTexts; }
const std::vector<int>& CapturedMessages::icons() const { return capturedIcons; }
// Empties both lists together, keeping each text and its icon at the same index.
void CapturedMessages::clear() {
  capturedTexts.clear();
  capturedIcons.clear();
}
