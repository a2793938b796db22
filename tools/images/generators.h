// The show's pictures, one function per file. Every function is deterministic.
#pragma once

#include "image_kit.h"

// Glow sprites and light images.
Picture flarePicture();       // data/flare.jpg: wide soft glow, white-hot core, exact black border
Picture flare2Picture();      // data/flare2.jpg: hot point on a wide soft dome, faint rays
Picture metalPicture();       // data/metal.jpg: dark chrome sphere map with hard bands
Picture enviPicture();        // data/envi.jpg: warm chrome-ball sphere map
Picture sunsetPicture();      // data/sunset.jpg: dusk sky for the dome
Picture gradientPicture();    // data/gradient.jpg: dark centre, bright edges

// Lettered artwork of the event.
Picture logoPicture();        // data/brllogo_big.jpg
Picture posterPicture();      // data/brl07poster.jpg
Picture bannerPicture();      // resources/banner.bmp

// The bitmap fonts: glyphs in an 8 x 8 grid.
struct FontPictures {
    Picture alpha;            // white on exact black
    Picture colour;           // warm gradient fill
    Picture colour2;          // cool chrome fill
};
FontPictures fontPictures();

// The picture the opening fluid runs through.
Picture flowPicture();        // data/flowthing.jpg
