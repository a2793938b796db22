// Writes every picture of the show under the given repository root:
//   make_images [ROOT] [NAME...]
// With names (e.g. flare poster fonts) only those are written.
#include "generators.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::string root = argc > 1 ? argv[1] : ".";
    std::vector<std::string> only(argv + (argc > 1 ? 2 : 1), argv + argc);
    auto wanted = [&](const std::string& name) {
        if (only.empty()) return true;
        for (const std::string& o : only)
            if (o == name) return true;
        return false;
    };
    struct Job {
        std::string name;
        std::function<void()> run;
    };
    const std::string data = root + "/data/";
    std::vector<Job> jobs = {
        {"flare", [&] { writeJpeg(data + "flare.jpg", flarePicture()); }},
        {"flare2", [&] { writeJpeg(data + "flare2.jpg", flare2Picture()); }},
        {"metal", [&] { writeJpeg(data + "metal.jpg", metalPicture()); }},
        {"envi", [&] { writeJpeg(data + "envi.jpg", enviPicture()); }},
        {"sunset", [&] { writeJpeg(data + "sunset.jpg", sunsetPicture()); }},
        {"gradient", [&] { writeJpeg(data + "gradient.jpg", gradientPicture()); }},
        {"logo", [&] { writeJpeg(data + "brllogo_big.jpg", logoPicture()); }},
        {"poster", [&] { writeJpeg(data + "brl07poster.jpg", posterPicture()); }},
        {"fonts",
         [&] {
             FontPictures f = fontPictures();
             // Higher qualities keep compression ringing on black from reaching the loader's ink
             // threshold (red above 8), so the coloured fills measure like the alpha glyphs.
             writeJpeg(data + "quorvel80_alpha.jpg", f.alpha, 95);
             writeJpeg(data + "quorvel80_color.jpg", f.colour, 98);
             writeJpeg(data + "quorvel80_color2.jpg", f.colour2, 98);
         }},
        // The flow picture is tiny and read pixel by pixel: the highest quality keeps its walls.
        {"flow", [&] { writeJpeg(data + "flowthing.jpg", flowPicture(), 95); }},
        {"banner", [&] { writeBmp(root + "/resources/banner.bmp", bannerPicture()); }},
    };
    try {
        for (const Job& job : jobs) {
            if (!wanted(job.name)) continue;
            std::printf("making %s\n", job.name.c_str());
            std::fflush(stdout);
            job.run();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_images: %s\n", e.what());
        return 1;
    }
    return 0;
}
