#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/shell.h"
#include "support/gl_context.h"

// The extension query matches whole names only, read afresh from the driver every time.
TEST_F(GlTest, ExtensionNamesMatchOnlyAsWholeWords) {
  std::string list = (const char*)glGetString(GL_EXTENSIONS);
  ASSERT_NE(list.find("GL_ARB_multitexture"), std::string::npos);
  struct Case {
    const char* name;
    bool expected;
  } cases[] = {
      {"GL_ARB_multitexture", true},
      {"GL_ARB_multi", false},          // a prefix of a listed name
      {"GL_ARB_multitexturex", false},  // a listed name plus more
      {"ARB_multitexture", false},      // the tail of a listed name
      {"GL_ARB_texture_env_combine", true},
      {"GL_ARB_texture_env", false},
      {"", false},
      {"GL_NO_SUCH_thing", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasExtension(c.name), c.expected) << "'" << c.name << "'";
  // The first and the last names of the list are found too.
  std::string first = list.substr(0, list.find(' '));
  std::string trimmed = list.substr(0, list.find_last_not_of(' ') + 1);
  std::string last = trimmed.substr(trimmed.rfind(' ') + 1);
  EXPECT_TRUE(hasExtension(first.c_str()));
  EXPECT_TRUE(hasExtension(last.c_str()));
}
