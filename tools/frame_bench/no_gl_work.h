// The benchmark's switch for Mesa's drawing work (no_gl_work.cpp).
#pragma once

// When true, draws, clears, copies, read-backs and glFinish do nothing; false passes them on.
extern bool benchSkipGlWork;
