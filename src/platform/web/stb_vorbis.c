// The Vorbis decoder the web build plays the music with: Debian's stb_vorbis, compiled here once.
#include <stb_vorbis.h>
