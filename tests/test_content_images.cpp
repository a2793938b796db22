// The show's committed pictures: every JPEG decodes to three components at its intended size,
// the glow sprites end in exact black, the font grids have measurable ink in every cell, the
// flow picture seeds and joins its channels, and the dialog banner is a plain 24-bit BMP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

std::string repoPath(const std::string& relative) { return std::string(BRELLOC_SOURCE_DIR) + "/" + relative; }

struct DecodedJpeg {
    bool ok = false;
    std::string error;
    int width = 0;
    int height = 0;
    int fileComponents = 0;          // components stored in the file
    int outputComponents = 0;        // components libjpeg delivers with default settings
    bool progressive = false;
    std::vector<unsigned char> rgb;  // width * height * outputComponents, row 0 on top

    int red(int x, int y) const { return rgb[(size_t(y) * width + x) * outputComponents]; }
    int channel(int x, int y, int c) const { return rgb[(size_t(y) * width + x) * outputComponents + c]; }
};

struct JpegErrorTrap {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void trapJpegError(j_common_ptr cinfo) {
    JpegErrorTrap* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, trap->message);
    longjmp(trap->jump, 1);
}

// Decodes with the library's default output settings, as the show's loader does.
DecodedJpeg decodeJpeg(const std::string& path) {
    DecodedJpeg out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        out.error = "cannot open " + path;
        return out;
    }
    jpeg_decompress_struct cinfo;
    JpegErrorTrap trap;
    cinfo.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = trapJpegError;
    if (setjmp(trap.jump)) {
        out.error = trap.message;
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        return out;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    out.fileComponents = cinfo.num_components;
    out.progressive = cinfo.progressive_mode != 0;
    jpeg_start_decompress(&cinfo);
    out.width = int(cinfo.output_width);
    out.height = int(cinfo.output_height);
    out.outputComponents = cinfo.output_components;
    out.rgb.resize(size_t(out.width) * out.height * out.outputComponents);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &out.rgb[size_t(cinfo.output_scanline) * out.width * out.outputComponents];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    out.ok = true;
    return out;
}

struct ImageCase {
    const char* path;
    int width;   // pixels
    int height;  // pixels
};

const ImageCase imageCases[] = {
    {"data/flare.jpg", 256, 256},
    {"data/flare2.jpg", 512, 512},
    {"data/metal.jpg", 256, 256},
    {"data/envi.jpg", 256, 256},
    {"data/sunset.jpg", 1024, 512},
    {"data/gradient.jpg", 512, 512},
    {"data/brllogo_big.jpg", 1536, 512},
    {"data/brl07poster.jpg", 1024, 1728},
    {"data/quorvel80_color.jpg", 1024, 1024},
    {"data/quorvel80_alpha.jpg", 1024, 1024},
    {"data/quorvel80_color2.jpg", 1024, 1024},
    {"data/flowthing.jpg", 128, 128},
};

TEST(ContentImages, EveryJpegDecodesToThreeComponentsAtItsSize) {
    for (const ImageCase& c : imageCases) {
        SCOPED_TRACE(c.path);
        DecodedJpeg image = decodeJpeg(repoPath(c.path));
        ASSERT_TRUE(image.ok) << image.error;
        EXPECT_EQ(image.fileComponents, 3);
        EXPECT_EQ(image.outputComponents, 3);
        EXPECT_FALSE(image.progressive);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
}

TEST(ContentImages, PicturesAreNotBlankOrFlat) {
    for (const ImageCase& c : imageCases) {
        SCOPED_TRACE(c.path);
        DecodedJpeg image = decodeJpeg(repoPath(c.path));
        ASSERT_TRUE(image.ok) << image.error;
        int lowest = 255, highest = 0;
        for (unsigned char v : image.rgb) {
            lowest = std::min(lowest, int(v));
            highest = std::max(highest, int(v));
        }
        EXPECT_GE(highest - lowest, 128) << "a picture should span a wide range of brightness";
    }
}

// Glows are drawn additively as square sprites: any light at the border would show the square.
TEST(ContentImages, GlowSpritesFadeToExactBlackBeforeTheBorder) {
    for (const char* path : {"data/flare.jpg", "data/flare2.jpg"}) {
        SCOPED_TRACE(path);
        DecodedJpeg image = decodeJpeg(repoPath(path));
        ASSERT_TRUE(image.ok) << image.error;
        const int band = image.width / 16;
        int brightestInBand = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                bool inBand = x < band || y < band || x >= image.width - band || y >= image.height - band;
                if (!inBand) continue;
                for (int c = 0; c < 3; ++c) brightestInBand = std::max(brightestInBand, image.channel(x, y, c));
            }
        EXPECT_EQ(brightestInBand, 0);
        EXPECT_GE(image.red(image.width / 2, image.height / 2), 250) << "white-hot centre";
    }
}

// Mean of the three channels at a distance r (in half-widths) from the centre, averaged over
// eight directions.
double levelAtRadius(const DecodedJpeg& image, double r) {
    double sum = 0;
    for (int k = 0; k < 8; ++k) {
        double a = k * 3.14159265358979 / 4;
        int x = int(image.width * 0.5 * (1 + r * std::cos(a)));
        int y = int(image.height * 0.5 * (1 + r * std::sin(a)));
        for (int c = 0; c < 3; ++c) sum += image.channel(x, y, c);
    }
    return sum / 24.0;
}

// Mean level and the share of pixels at or below `dark` and at or above `bright` within the
// disc of radius r (half-widths) around the centre.
struct DiscStats {
    double mean = 0, darkShare = 0, brightShare = 0;
};
DiscStats discStats(const DecodedJpeg& image, double r, int dark, int bright) {
    DiscStats d;
    long n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            double dx = (x + 0.5) / image.width * 2 - 1, dy = (y + 0.5) / image.height * 2 - 1;
            if (dx * dx + dy * dy > r * r) continue;
            double v = (image.channel(x, y, 0) + image.channel(x, y, 1) + image.channel(x, y, 2)) / 3.0;
            d.mean += v;
            d.darkShare += v <= dark;
            d.brightShare += v >= bright;
            ++n;
        }
    d.mean /= n;
    d.darkShare /= n;
    d.brightShare /= n;
    return d;
}

// The swarm's sprite: a dim particle must still light a wide disc, so the light spreads over
// most of the sprite and fades out only towards its black border.
TEST(ContentImages, FlareLightSpreadsOverMostOfTheSprite) {
    DecodedJpeg image = decodeJpeg(repoPath("data/flare.jpg"));
    ASSERT_TRUE(image.ok) << image.error;
    EXPECT_GE(levelAtRadius(image, 0.5), 50.0) << "lit half-way to the border";
    EXPECT_GE(levelAtRadius(image, 0.7), 10.0) << "still lit at seven tenths";
    EXPECT_GT(levelAtRadius(image, 0.3), levelAtRadius(image, 0.5));
    EXPECT_GT(levelAtRadius(image, 0.5), levelAtRadius(image, 0.7));
    EXPECT_GE(discStats(image, 1.0, 0, 255).mean, 0.08 * 255 * 3.14159 / 4) << "mean over the disc";
    // Blue-white: the outer light is cooler than it is warm.
    EXPECT_GT(image.channel(image.width / 2, image.height * 3 / 4, 2), image.channel(image.width / 2, image.height * 3 / 4, 0));
}

// The chrome maps are added at full strength on top of other light: mostly dark, with hard
// bright bands. A face turned to the viewer reflects the middle of the map, so that middle
// holds both dark and bright bands.
TEST(ContentImages, MetalMapIsDarkChromeWithBrightBandsInTheMiddle) {
    DecodedJpeg image = decodeJpeg(repoPath("data/metal.jpg"));
    ASSERT_TRUE(image.ok) << image.error;
    DiscStats whole = discStats(image, 1.0, 40, 200);
    EXPECT_LE(whole.mean, 70.0) << "a map this bright turns the logo white";
    EXPECT_GE(whole.darkShare, 0.5);
    DiscStats middle = discStats(image, 0.3, 40, 200);
    EXPECT_GE(middle.darkShare, 0.3) << "dark bands where a facing surface looks";
    EXPECT_GE(middle.brightShare, 0.02) << "a bright horizon where a facing surface looks";
}

// The second glow is sphere-mapped onto the opening's logo: its middle must be a small hot
// glint on a moderate dome, or the logo's faces wash out to flat white.
TEST(ContentImages, SecondGlowHasAHotPointOnAModerateDome) {
    DecodedJpeg image = decodeJpeg(repoPath("data/flare2.jpg"));
    ASSERT_TRUE(image.ok) << image.error;
    EXPECT_LE(levelAtRadius(image, 0.12), 190.0);
    EXPECT_LE(discStats(image, 0.25, 0, 255).mean, 170.0);
    EXPECT_GE(levelAtRadius(image, 0.4), 50.0) << "the wide light behind the metaballs keeps its reach";
}

// The logo is pressed flat and faces the viewer, so its fronts reflect only the map's middle
// tenth: that band must hold the chrome's cue, a near-black ground (the file's upper rows) right
// against a white-hot horizon with a darker sky a few degrees above it. A map whose middle is
// one bright colour turns the letters into flat blobs.
TEST(ContentImages, EnvironmentMapMiddleHoldsAHardHorizon) {
    DecodedJpeg image = decodeJpeg(repoPath("data/envi.jpg"));
    ASSERT_TRUE(image.ok) << image.error;
    auto rowMean = [&](int y) {
        double sum = 0;
        int n = 0;
        for (int x = image.width * 7 / 16; x < image.width * 9 / 16; ++x, ++n)
            for (int c = 0; c < 3; ++c) sum += image.channel(x, y, c) / 3.0;
        return sum / n;
    };
    int middle = image.height / 2;
    int band = image.height / 20;  // texels: the reach of a facing front
    double ground = rowMean(middle - band), horizon = 0, sky = rowMean(middle + band);
    for (int y = middle - 2; y <= middle + 2; ++y) horizon = std::max(horizon, rowMean(y));
    EXPECT_LE(ground, 30.0) << "the ground just below the horizon is near black";
    EXPECT_GE(horizon, 220.0) << "a white-hot horizon line";
    EXPECT_LE(sky, horizon * 0.5) << "the sky darkens within a few degrees";
}

TEST(ContentImages, GradientIsDarkInTheMiddleAndBrightAtTheCorners) {
    DecodedJpeg image = decodeJpeg(repoPath("data/gradient.jpg"));
    ASSERT_TRUE(image.ok) << image.error;
    int centre = image.red(image.width / 2, image.height / 2);
    EXPECT_LE(centre, 8);
    for (int x : {0, image.width - 1})
        for (int y : {0, image.height - 1}) EXPECT_GE(image.red(x, y), 200);
    // Brightness grows steadily from the centre to a corner.
    int previous = -1;
    for (int i = 0; i <= 8; ++i) {
        int v = image.red(image.width / 2 + i * (image.width / 2 - 1) / 8, image.height / 2 + i * (image.height / 2 - 1) / 8);
        EXPECT_GE(v, previous - 2);
        previous = v;
    }
}

// The font loader's measure: columns of a cell holding a red value above 8.
struct InkColumns {
    int start = -1;
    int end = -1;
};

InkColumns measureCell(const DecodedJpeg& image, int column, int row) {
    const int cw = image.width / 8, ch = image.height / 8;
    InkColumns ink;
    for (int x = 0; x < cw; ++x)
        for (int y = 0; y < ch; ++y)
            if (image.red(x + column * image.width / 8, y + row * image.height / 8) > 8) {
                if (ink.start < 0) ink.start = x;
                ink.end = x;
                break;
            }
    return ink;
}

TEST(ContentImages, FontGridsHaveInkInEveryCellWithMarginsAndCentredGlyphs) {
    DecodedJpeg alpha = decodeJpeg(repoPath("data/quorvel80_alpha.jpg"));
    ASSERT_TRUE(alpha.ok) << alpha.error;
    for (const char* path : {"data/quorvel80_alpha.jpg", "data/quorvel80_color.jpg", "data/quorvel80_color2.jpg"}) {
        SCOPED_TRACE(path);
        DecodedJpeg image = decodeJpeg(repoPath(path));
        ASSERT_TRUE(image.ok) << image.error;
        const int cw = image.width / 8, ch = image.height / 8;
        const int margin = 4;  // pixels of black kept inside every cell edge
        for (int cell = 0; cell < 64; ++cell) {
            int row = cell / 8, column = cell % 8;
            SCOPED_TRACE("cell " + std::to_string(cell));
            InkColumns ink = measureCell(image, column, row);
            ASSERT_GE(ink.start, 0);
            ASSERT_NE(ink.start, ink.end);
            EXPECT_GE(ink.start, margin);
            EXPECT_LT(ink.end, cw - margin);
            // Text layout assumes the ink is centred in its cell.
            EXPECT_NEAR((ink.start + ink.end) * 0.5, (cw - 1) * 0.5, 2.0);
            // The coloured fills must measure like the alpha glyph, or spacing would differ.
            InkColumns reference = measureCell(alpha, column, row);
            EXPECT_NEAR(ink.start, reference.start, 3);
            EXPECT_NEAR(ink.end, reference.end, 3);
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) {
                    if (x >= margin && x < cw - margin && y >= margin && y < ch - margin) continue;
                    ASSERT_LE(image.red(column * cw + x, row * ch + y), 8) << "ink in the margin at " << x << ", " << y;
                }
        }
    }
}

TEST(ContentImages, FlowPictureSeedsInThePatchAndJoinsALargeBrightRegion) {
    DecodedJpeg image = decodeJpeg(repoPath("data/flowthing.jpg"));
    ASSERT_TRUE(image.ok) << image.error;
    ASSERT_EQ(image.width, 128);
    ASSERT_EQ(image.height, 128);
    for (int y = 0; y <= 6; ++y)
        for (int x = 38; x <= 44; ++x) EXPECT_GT(image.red(x, y), 250) << "patch pixel " << x << ", " << y;

    // Flood the open water (red above half) from the patch, four-connected, wrapping like the fluid grid.
    std::vector<char> reached(128 * 128, 0);
    std::vector<int> stack = {41 + 3 * 128};
    reached[size_t(stack[0])] = 1;
    int joined = 0, minY = 127, maxY = 0, minX = 127, maxX = 0;
    while (!stack.empty()) {
        int at = stack.back();
        stack.pop_back();
        ++joined;
        int x = at % 128, y = at / 128;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        const int neighbours[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& n : neighbours) {
            int nx = (x + n[0] + 128) % 128, ny = (y + n[1] + 128) % 128;
            int next = nx + ny * 128;
            if (!reached[size_t(next)] && image.red(nx, ny) > 128) {
                reached[size_t(next)] = 1;
                stack.push_back(next);
            }
        }
    }
    int bright = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) bright += image.red(x, y) > 128;
    EXPECT_GE(joined, 2000) << "the swarm needs a large region of open water joined to the patch";
    EXPECT_GE(joined, bright * 9 / 10) << "nearly all open water is reachable from the patch";
    EXPECT_LE(bright, 128 * 128 / 2) << "walls must leave a shape, not an open field";
    EXPECT_GE(maxX - minX, 100) << "the joined region spans the picture";
    EXPECT_GE(maxY - minY, 90);
    // The water reached from the patch runs off the bottom edge and on at the top through the
    // grid's wrap: a loop the downward wind drives the swarm round, not a dead end it creeps into.
    int wrapping = 0;
    for (int x = 0; x < 128; ++x) wrapping += reached[size_t(x)] && reached[size_t(x + 127 * 128)];
    EXPECT_GE(wrapping, 3) << "no channel joins the bottom edge to the top";
}

// The poster scrolls up through the picture while the four last invitation lines (at heights
// -0.6 .. 0.6 of the picture, letters 0.08 high) fade out over patterns 22 .. 23. Its row r of h
// sits at picture height y(s) + 3 - 6 r / h, with the quad's offset y(s) = 8 fmod((s - 21.75)
// 0.3333, 1) - 4. Every row that reaches the lines' band before the lines have faded below a
// tenth (s = 22.8) must hold picture only, no lettering; lettering is near-white in every
// channel in many separate strokes along a row, the picture (sun, haze, grid, stars, balls) is not.
TEST(ContentImages, PosterLetteringStaysClearOfTheLastInvitationLines) {
    DecodedJpeg image = decodeJpeg(repoPath("data/brl07poster.jpg"));
    ASSERT_TRUE(image.ok) << image.error;
    const double faded = 22.8;          // patterns; the crisp text's alpha is below 0.1 from here
    const double bandBottom = -0.7;     // picture height of the lowest line's lowest ink
    double offset = 8.0 * std::fmod((faded - 21.75) * 0.3333, 1.0) - 4.0;
    int lastRow = int((offset + 3.0 - bandBottom) * image.height / 6.0);
    ASSERT_GT(lastRow, 600) << "the clear rows derived from the scroll";
    int firstLettered = -1;
    for (int y = 0; y < image.height && firstLettered < 0; ++y) {
        // A line of letters crosses many separate strokes; a chrome ball's highlight is one.
        int strokes = 0;
        bool inStroke = false;
        for (int x = 0; x < image.width; ++x) {
            bool white = image.channel(x, y, 0) >= 190 && image.channel(x, y, 1) >= 190 && image.channel(x, y, 2) >= 190;
            strokes += white && !inStroke;
            inStroke = white;
        }
        if (strokes >= 5) firstLettered = y;
    }
    ASSERT_GE(firstLettered, 0) << "the poster has lettering";
    EXPECT_GT(firstLettered, lastRow) << "lettering reaches the invitation lines while they can still be read";
}

TEST(ContentImages, BannerIsAnUncompressed24BitBmpOf320By100) {
    std::ifstream file(repoPath("resources/banner.bmp"), std::ios::binary);
    ASSERT_TRUE(file.good());
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(b.size(), 54u);
    auto le16 = [&](size_t at) { return unsigned(b[at]) | unsigned(b[at + 1]) << 8; };
    auto le32 = [&](size_t at) { return uint32_t(le16(at)) | uint32_t(le16(at + 2)) << 16; };
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(2), b.size());
    EXPECT_EQ(le32(10), 54u);        // pixels follow the two standard headers
    EXPECT_EQ(le32(14), 40u);        // BITMAPINFOHEADER
    EXPECT_EQ(int32_t(le32(18)), 320);
    EXPECT_EQ(int32_t(le32(22)), 100);  // positive: bottom-up rows
    EXPECT_EQ(le16(26), 1u);
    EXPECT_EQ(le16(28), 24u);
    EXPECT_EQ(le32(30), 0u);         // uncompressed
    EXPECT_EQ(b.size(), 54u + 320u * 3u * 100u);
    // A real picture: many distinct colours.
    std::vector<char> seen(1 << 15, 0);
    int distinct = 0;
    for (size_t i = 54; i + 2 < b.size(); i += 3) {
        int key = (b[i] >> 3) | (b[i + 1] >> 3) << 5 | (b[i + 2] >> 3) << 10;
        if (!seen[size_t(key)]) {
            seen[size_t(key)] = 1;
            ++distinct;
        }
    }
    EXPECT_GE(distinct, 200);
}

}  // namespace
