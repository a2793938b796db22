// The driver checks between the first window and the show window, each failure with its exact
// text. Every case runs in a fresh child process, so that the Mesa settings of the case take
// effect and a fatal error can end the process as it does in the show. Mesa hides extensions
// newer than MESA_EXTENSION_MAX_YEAR: 1999 removes GL_ARB_texture_env_combine (2001), 1997 also
// GL_ARB_multitexture (1998). Its extension override cannot remove these always-on extensions
// one by one: asking it to removes every always-on name at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/device.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "shell/shell_internal.h"
#include "show/show.h"

namespace {

const DisplayMode testMode = {"test display", 320, 240, 32, 60};

void printMessage(const char* text, int icon) {
  std::fprintf(stderr, "[%s] %s\n", icon == messageError ? "error" : "warning", text);
}

enum EntryPoints { noEntryPoints, allEntryPoints, noMultitextureEntryPoints };

struct Driver {
  int units;
  EntryPoints entryPoints;
  bool chooseFormat;
};
Driver driver = {8, allEntryPoints, true};

int fakeUnits() { return driver.units; }
void* fakeEntryPoint(const char* name) {
  if (driver.entryPoints == noEntryPoints) return nullptr;
  if (driver.entryPoints == noMultitextureEntryPoints && std::strstr(name, "ARB")) return nullptr;
  return glEntryPoint(name);
}
bool fakeChooseFormat() { return driver.chooseFormat; }

// Start-up from the first window to the show window, in a window on the offscreen driver, for
// the renderer BRELLOC_RENDERER names (unset for NULL); the fake driver facts are fixed
// function's checks.
void startUp(const char* mesaSetting, Driver fake, bool developer, int antiAlias, const char* renderer = "fixed") {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (renderer)
    setenv("BRELLOC_RENDERER", renderer, 1);
  else
    unsetenv("BRELLOC_RENDERER");
  if (mesaSetting) putenv(const_cast<char*>(mesaSetting));
  // A driver of GL 2.1 and GLES 2.0 only: neither context the shader renderer needs.
  if (mesaSetting && std::strstr(mesaSetting, "=2.1")) putenv(const_cast<char*>("MESA_GLES_VERSION_OVERRIDE=2.0"));
  if (developer) setenv("FUCK_NOLT", "1", 1);
  setMessageSink(printMessage);
  platformSetModeListForTest(&testMode, 1);
  driver = fake;
  CapabilitySource source = {fakeUnits, fakeEntryPoint, fakeChooseFormat};
  setCapabilitySourceForTest(&source);
  displaySettings.fullscreen = 0;
  displaySettings.modeIndex = 0;
  displaySettings.antiAlias = antiAlias;
  if (!createGLWindow(0, 16, windowCaption, 0, 0, showWndProc)) {
    std::fprintf(stderr, "no first window\n");
    std::exit(3);
  }
  checkGLCapabilities();
  checkAlphaChannel();
  const DisplaySettings& d = displaySettings;
  const char* version = (const char*)glGetString(GL_VERSION);
  std::fprintf(stderr, "start-up went on: antiAlias %d, show window %s, area %dx%d at %d,%d, renderer %s, version %s\n",
               d.antiAlias, showWindow() ? "open" : "missing", d.screenWidth, d.screenHeight, d.screenX, d.screenY,
               deviceRenderer() == Renderer::shaders ? "shaders" : "fixed", version ? version : "none");
  std::exit(7);
}

const Driver goodDriver = {8, allEntryPoints, true};

// After start-up, a close request for the replaced first window is ignored; one for the show
// window ends the show through its destruction.
void closeWindows() {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("BRELLOC_RENDERER", "fixed", 1);
  setMessageSink(printMessage);
  platformSetModeListForTest(&testMode, 1);
  displaySettings.fullscreen = 0;
  displaySettings.modeIndex = 0;
  displaySettings.antiAlias = 0;
  if (!createGLWindow(0, 16, windowCaption, 0, 0, showWndProc)) std::exit(3);
  checkGLCapabilities();
  unsigned showId = platformWindowId(showWindow());
  PlatformEvent close = {eventWindowClose, showId - 1, 0, 0};  // ids count up: the first window's
  platformPushEvent(&close);
  frameLoopStep();
  PlatformEvent next;
  bool quitPosted = false;
  while (platformPollEvent(&next)) quitPosted = quitPosted || next.kind == eventQuit;
  std::fprintf(stderr, "stale close: %s\n", quitPosted ? "posted a quit" : "ignored");
  close.windowId = showId;
  platformPushEvent(&close);
  frameLoopStep();
  frameLoopStep();
  std::fprintf(stderr, "show close: quitFlag %d\n", quitFlag.load());
  std::exit(7);
}

}  // namespace

class CapabilityChecks : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CapabilityChecks, AGoodDriverOpensTheShowWindow) {
  EXPECT_EXIT(startUp(nullptr, goodDriver, false, 0), ::testing::ExitedWithCode(7),
              "start-up went on: antiAlias 0, show window open");
}

TEST_F(CapabilityChecks, TheRendererIsTheEnvironmentsOrShadersWhereTheDriverOffersThem) {
  EXPECT_EXIT(startUp(nullptr, goodDriver, false, 0, nullptr), ::testing::ExitedWithCode(7),
              "show window open.*renderer shaders");
  EXPECT_EXIT(startUp(nullptr, goodDriver, false, 0, "shaders"), ::testing::ExitedWithCode(7),
              "show window open.*renderer shaders");
  EXPECT_EXIT(startUp(nullptr, goodDriver, false, 0, "fixed"), ::testing::ExitedWithCode(7),
              "show window open.*renderer fixed");
  EXPECT_EXIT(startUp(nullptr, goodDriver, false, 0, "vulkan"), ::testing::ExitedWithCode(0),
              "\\[error\\] BRELLOC_RENDERER is \"vulkan\": give \"shaders\" or \"fixed\"");
}

TEST_F(CapabilityChecks, TheShaderContextCanBeLimitedToEsOrCore) {
  EXPECT_EXIT(
      {
        setenv("BRELLOC_SHADER_CONTEXT", "es", 1);
        startUp(nullptr, goodDriver, false, 0, "shaders");
      },
      ::testing::ExitedWithCode(7), "renderer shaders, version OpenGL ES 3");
  EXPECT_EXIT(
      {
        setenv("BRELLOC_SHADER_CONTEXT", "core", 1);
        startUp(nullptr, goodDriver, false, 0, "shaders");
      },
      ::testing::ExitedWithCode(7), "renderer shaders, version [34]\\.[0-9]");
  EXPECT_EXIT(
      {
        setenv("BRELLOC_SHADER_CONTEXT", "gles", 1);
        startUp(nullptr, goodDriver, false, 0, nullptr);
      },
      ::testing::ExitedWithCode(0), "\\[error\\] BRELLOC_SHADER_CONTEXT is \"gles\": give \"core\" or \"es\"");
}

TEST_F(CapabilityChecks, WithoutACoreOrEsContextShadersStopAndTheChoiceFallsBack) {
  EXPECT_EXIT(startUp("MESA_GL_VERSION_OVERRIDE=2.1", goodDriver, false, 0, "shaders"), ::testing::ExitedWithCode(0),
              "\\[error\\] The shader renderer needs OpenGL 3.3 \\(core profile\\) or OpenGL ES 3.0, which this "
              "display adapter does not offer. Set BRELLOC_RENDERER=fixed to draw with fixed function.");
  EXPECT_EXIT(startUp("MESA_GL_VERSION_OVERRIDE=2.1", goodDriver, false, 0, nullptr), ::testing::ExitedWithCode(7),
              "no OpenGL 3.3 core or OpenGL ES 3.0 context; drawing with fixed function\n(.|\n)*renderer fixed");
}

TEST_F(CapabilityChecks, MissingExtensionsStopWithTheirMessages) {
  EXPECT_EXIT(startUp("MESA_EXTENSION_MAX_YEAR=1997", goodDriver, false, 0), ::testing::ExitedWithCode(0),
              "\\[error\\] Your display adapter does not support the required extension GL_ARB_multitexture!");
  EXPECT_EXIT(startUp("MESA_EXTENSION_MAX_YEAR=1999", goodDriver, false, 0), ::testing::ExitedWithCode(0),
              "\\[error\\] Your display adapter does not support the required extension  "
              "GL_ARB_texture_env_combine!");
}

TEST_F(CapabilityChecks, DriverFactsBelowTheNeedsStopWithTheirMessages) {
  EXPECT_EXIT(startUp(nullptr, Driver{2, allEntryPoints, true}, false, 0), ::testing::ExitedWithCode(0),
              "\\[error\\] Your display adapter has only 2 multitexturing units, and 4 is needed");
  EXPECT_EXIT(startUp(nullptr, Driver{8, noEntryPoints, true}, false, 0), ::testing::ExitedWithCode(0),
              "\\[error\\] wglGetProcAddress error on basic opengl 1.2 functions - what the fuck is wrong with "
              "your drivers\\? I need 3d textures!");
  EXPECT_EXIT(startUp(nullptr, Driver{8, noMultitextureEntryPoints, true}, false, 0), ::testing::ExitedWithCode(0),
              "\\[error\\] wglGetProcAddress error on multitexture!");
}

TEST_F(CapabilityChecks, AntiAliasingWithoutMultisampleWarnsAndGoesOnWithout) {
  // Removing multisample removes the other always-on extensions too; the developer variable lets
  // the checks go past their boxes to the multisample one.
  EXPECT_EXIT(startUp("MESA_EXTENSION_OVERRIDE=-GL_ARB_multisample", goodDriver, true, 1),
              ::testing::ExitedWithCode(7),
              "\\[warning\\] Your display adapter does not support GL_ARB_multisample, FSAA is disabled\n"
              "start-up went on: antiAlias 0, show window open");
  EXPECT_EXIT(startUp(nullptr, Driver{8, allEntryPoints, false}, false, 1), ::testing::ExitedWithCode(7),
              "\\[warning\\] Error fetching address for wglChoosePixelFormatARB\n"
              "start-up went on: antiAlias 0");
}

TEST_F(CapabilityChecks, AntiAliasingOnADriverWithMultisampleKeepsIt) {
  // The window's drawable is the mode's size, so the show draws over all of it.
  EXPECT_EXIT(startUp(nullptr, goodDriver, false, 1), ::testing::ExitedWithCode(7),
              "start-up went on: antiAlias 1, show window open, area 320x240 at 0,0");
}

TEST_F(CapabilityChecks, TheDeveloperVariableLetsStartUpGoOnAfterTheBox) {
  EXPECT_EXIT(startUp("MESA_EXTENSION_MAX_YEAR=1997", goodDriver, true, 0), ::testing::ExitedWithCode(7),
              "\\[error\\] Your display adapter does not support the required extension GL_ARB_multitexture!\n"
              "\\[error\\] Your display adapter does not support the required extension  "
              "GL_ARB_texture_env_combine!\n"
              "start-up went on");
  EXPECT_EXIT(startUp(nullptr, Driver{2, allEntryPoints, true}, true, 0), ::testing::ExitedWithCode(7),
              "only 2 multitexturing units, and 4 is needed\nstart-up went on");
}

TEST_F(CapabilityChecks, OnlyTheShowWindowsCloseEndsTheShow) {
  EXPECT_EXIT(closeWindows(), ::testing::ExitedWithCode(7), "stale close: ignored\nshow close: quitFlag 1");
}

struct AreaCase {
  const char* name;
  int modeWidth, modeHeight;          // window units
  int drawableWidth, drawableHeight;  // pixels
  float scale;                        // pixels per window unit
  ScreenArea expected;
};

TEST(ScreenArea, TheModesSizeOnTheDrawableKeepsItsShapeAndIsCentred) {
  const AreaCase cases[] = {
      {"window, as large as the mode", 1024, 768, 1024, 768, 1.0f, {0, 0, 1024, 768}},
      {"window at 200 %: every pixel", 1280, 720, 2560, 1440, 2.0f, {0, 0, 2560, 1440}},
      {"5:4 mode in a 16:9 full-screen window", 1280, 1024, 1920, 1080, 1.0f, {320, 28, 1280, 1024}},
      {"the same at 200 %", 1280, 1024, 3840, 2160, 2.0f, {640, 56, 2560, 2048}},
      {"odd margins round down", 800, 600, 1921, 1081, 1.0f, {560, 240, 800, 600}},
      {"at 150 %", 1024, 768, 2880, 1620, 1.5f, {672, 234, 1536, 1152}},
      // A desktop smaller than the mode: the largest area of the mode's shape that fits.
      {"larger than the drawable", 1280, 1024, 1024, 768, 1.0f, {32, 0, 960, 768}},
      {"drawable not known yet", 640, 480, 0, 0, 2.0f, {0, 0, 1280, 960}},
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenArea area = screenAreaFor(c.modeWidth, c.modeHeight, c.drawableWidth, c.drawableHeight, c.scale);
    EXPECT_EQ(area.x, c.expected.x);
    EXPECT_EQ(area.y, c.expected.y);
    EXPECT_EQ(area.width, c.expected.width);
    EXPECT_EQ(area.height, c.expected.height);
  }
}
