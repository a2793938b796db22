// The order of the glyphs in the font images. The image generator draws its grids from this
// same table, so the pictures and the program cannot disagree.
#include "text/text.h"

const unsigned char fontAlphabet[fontGlyphCount] = {
    'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
    'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p',
    'q', 'r', 's', 't', 'u', 'v', 'w', 'x',
    'y', 'z', 0xE5, 0xE4, 0xF6, '0', '1', '2',
    '3', '4', '5', '6', '7', '8', '9', '+',
    '!', '"', '#', '&', '/', '(', ')', '=',
    '?', '@', '$', '[', ']', '{', '}', '\\',
    '*', '\'', ';', ':', '_', ',', '.', '-',
};
