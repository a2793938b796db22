// Runs the opening scene's swarm through a flow picture without any GL and writes snapshots:
//   flow_preview [data/flowthing.jpg] [/tmp/flow-preview.png] [frames per second]
// The fluid follows the show's own rules (uniform wind, crowding sources, brightness push,
// weighted multigrid projection, midpoint advection), so the snapshots show whether the swarm
// reaches every channel of the picture within the scene's 4.5 patterns.
#include "image_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const double showPi = 3.141582653589793;
const double patternSeconds = 60.0 / 130.0 * 16.0;

struct Grid {
    int w = 0, h = 0;
    std::vector<float> v;
    Grid() = default;
    Grid(int width, int height, float fill = 0.0f) : w(width), h(height), v(size_t(width) * height, fill) {}
    // Both axes wrap, so the grid is a torus. Adding h or w after the first remainder handles
    // negative indices: with w = 128, x = -1 gives (-1 + 128) % 128 = 127. The neighbour lookups
    // below rely on this and do no edge checks of their own.
    float& at(int x, int y) { return v[size_t((y % h + h) % h) * w + (x % w + w) % w]; }
    float at(int x, int y) const { return v[size_t((y % h + h) % h) * w + (x % w + w) % w]; }
};

// Applies a 1-2-1 filter along x, then along y. The weights add up to 16, which 0.0625 cancels.
// The horizontal sums need their own grid because the second pass reads the rows above and below.
// A tiny `add` keeps the result usable as a divisor where the input is zero.
Grid blur(const Grid& s, float add) {
    Grid hsum(s.w, s.h), d(s.w, s.h);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) hsum.at(x, y) = s.at(x - 1, y) + 2 * s.at(x, y) + s.at(x + 1, y);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) d.at(x, y) = (hsum.at(x, y - 1) + 2 * hsum.at(x, y) + hsum.at(x, y + 1)) * 0.0625f + add;
    return d;
}

// Splits each coarse x velocity over the two fine faces it covers, in proportion to their openness
// a and b. The two results average q: with a = b = 1 they are q - slope and q + slope, with a = 1
// and b = 0 they are 2q and 0. Using the smaller openness for the slope keeps a closed face at
// zero.
void prolongX(Grid& d, const Grid& ds, const Grid& s) {
    for (int i = 0; i < s.h; ++i)
        for (int k = 0; k < s.w; ++k) {
            float q = s.at(k, i), slope = (s.at(k, i + 1) - s.at(k, i - 1)) * 0.25f;
            float a = ds.at(2 * k, 2 * i), b = ds.at(2 * k, 2 * i + 1), m = std::min(a, b);
            float g = 2.0f / float(a + b + 1e-15);
            d.at(2 * k, 2 * i) = (a * q - m * slope) * g;
            d.at(2 * k, 2 * i + 1) = (b * q + m * slope) * g;
        }
    // Odd columns have no coarse face of their own, so they take the mean of the even columns
    // beside them, which must already be filled.
    for (int y = 0; y < d.h; ++y)
        for (int x = 1; x < d.w; x += 2) d.at(x, y) = (d.at(x - 1, y) + d.at(x + 1, y)) * 0.5f;
}

// Same scheme as prolongX with the axes swapped: the pair of faces lies side by side along x, and
// the odd rows are averaged afterwards.
void prolongY(Grid& d, const Grid& ds, const Grid& s) {
    for (int i = 0; i < s.h; ++i)
        for (int k = 0; k < s.w; ++k) {
            float q = s.at(k, i), slope = (s.at(k + 1, i) - s.at(k - 1, i)) * 0.25f;
            float a = ds.at(2 * k, 2 * i), b = ds.at(2 * k + 1, 2 * i), m = std::min(a, b);
            float g = 2.0f / float(a + b + 1e-15);
            d.at(2 * k, 2 * i) = (a * q - m * slope) * g;
            d.at(2 * k + 1, 2 * i) = (b * q + m * slope) * g;
        }
    for (int y = 1; y < d.h; y += 2)
        for (int x = 0; x < d.w; ++x) d.at(x, y) = (d.at(x, y - 1) + d.at(x, y + 1)) * 0.5f;
}

// Adjusts U and V towards a flow whose divergence in each cell matches R, moving less through
// faces with low Kx or Ky. U sits on the left face of a cell and V on its upper face. One call
// smooths and relaxes at this size, hands the remainder to a half-size grid by recursion, and adds
// both parts back into U and V.
void project(Grid& U, Grid& V, const Grid& Kx, const Grid& Ky, const Grid& R, int sweeps) {
    int w = U.w, h = U.h;
    // Ends the recursion. From 128 the sizes halve exactly down to 1, where this returns with the
    // velocities untouched.
    if (w < 2 || h < 2) return;
    Grid uu = blur(U, 0), vv = blur(V, 0);
    Grid kk = blur(Kx, 1e-15f);
    // Dividing by the blurred openness makes this an openness-weighted average, so closed faces do
    // not drag down their neighbours, while multiplying by Kx holds the closed faces themselves at
    // zero.
    for (size_t i = 0; i < uu.v.size(); ++i) uu.v[i] = Kx.v[i] / kk.v[i] * uu.v[i];
    kk = blur(Ky, 1e-15f);
    for (size_t i = 0; i < vv.v.size(); ++i) vv.v[i] = Ky.v[i] / kk.v[i] * vv.v[i];
    Grid res(w, h);
    // Sweeps double at each coarser level, where cells are cheaper: 4 passes at 128, 8 at 64, 16
    // at 32, then the cap of 30.
    for (int s = 0; s < std::min(2 * sweeps, 30); ++s) {
        // The residuals are computed for the whole grid before any face moves, so the result does
        // not depend on the order in which cells are visited.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                res.at(x, y) = R.at(x, y) - ((uu.at(x + 1, y) - uu.at(x, y)) + (vv.at(x, y + 1) - vv.at(x, y)));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The four faces share the correction by openness and together change the cell's
                // divergence by its residual. The small constant avoids 0 / 0 in a cell closed on
                // every side.
                float sum = Kx.at(x, y) + Kx.at(x + 1, y) + Ky.at(x, y) + Ky.at(x, y + 1) + 1e-15f;
                float f = res.at(x, y) / sum;
                uu.at(x, y) -= Kx.at(x, y) * f;
                uu.at(x + 1, y) += Kx.at(x + 1, y) * f;
                vv.at(x, y) -= Ky.at(x, y) * f;
                vv.at(x, y + 1) += Ky.at(x, y + 1) * f;
            }
    }
    // What the smooth part leaves over goes to the coarse grid as its starting velocity.
    Grid du = U, dv = V;
    for (size_t i = 0; i < du.v.size(); ++i) {
        du.v[i] -= uu.v[i];
        dv.v[i] -= vv.v[i];
    }
    int cw = w / 2, ch = h / 2;
    Grid Uc(cw, ch), Vc(cw, ch), Kxc(cw, ch), Kyc(cw, ch), Rc(cw, ch);
    for (int i = 0; i < ch; ++i)
        for (int j = 0; j < cw; ++j) {
            Uc.at(j, i) = 0.5f * (du.at(2 * j, 2 * i) + du.at(2 * j, 2 * i + 1));
            Vc.at(j, i) = 0.5f * (dv.at(2 * j, 2 * i) + dv.at(2 * j + 1, 2 * i));
            // Taking the smallest of three neighbouring face columns keeps thin walls closed on
            // the coarse grid. Fully open columns give 1.3, 1 and 1.3, so the result is 1; a side
            // column with one of its two faces closed lowers it to 0.65, and a fully closed one to
            // 0.
            Kxc.at(j, i) = std::min({0.65f * (Kx.at(2 * j - 1, 2 * i) + Kx.at(2 * j - 1, 2 * i + 1)),
                                     0.5f * (Kx.at(2 * j, 2 * i) + Kx.at(2 * j, 2 * i + 1)),
                                     0.65f * (Kx.at(2 * j + 1, 2 * i) + Kx.at(2 * j + 1, 2 * i + 1))});
            Kyc.at(j, i) = std::min({0.65f * (Ky.at(2 * j, 2 * i - 1) + Ky.at(2 * j + 1, 2 * i - 1)),
                                     0.5f * (Ky.at(2 * j, 2 * i) + Ky.at(2 * j + 1, 2 * i)),
                                     0.65f * (Ky.at(2 * j, 2 * i + 1) + Ky.at(2 * j + 1, 2 * i + 1))});
            // This is the mean divergence still missing from the four fine cells. Flows across the
            // faces inside the block cancel, so just the outer faces appear.
            Rc.at(j, i) = 0.25f * (uu.at(2 * j, 2 * i) + uu.at(2 * j, 2 * i + 1) - uu.at(2 * j + 2, 2 * i) -
                                   uu.at(2 * j + 2, 2 * i + 1) + vv.at(2 * j, 2 * i) + vv.at(2 * j + 1, 2 * i) -
                                   vv.at(2 * j, 2 * i + 2) - vv.at(2 * j + 1, 2 * i + 2) + R.at(2 * j, 2 * i) +
                                   R.at(2 * j + 1, 2 * i) + R.at(2 * j, 2 * i + 1) + R.at(2 * j + 1, 2 * i + 1));
        }
    project(Uc, Vc, Kxc, Kyc, Rc, sweeps * 2);
    // The fine du and dv are overwritten completely here, with the fine Kx and Ky deciding how the
    // coarse result is divided.
    prolongX(du, Kx, Uc);
    prolongY(dv, Ky, Vc);
    for (size_t i = 0; i < U.v.size(); ++i) {
        U.v[i] = du.v[i] + uu.v[i];
        V.v[i] = dv.v[i] + vv.v[i];
    }
}

struct ShowRandom {
    uint32_t seed = 0;
    float next() {
        // Unsigned overflow wraps modulo 2^32, which the sequence depends on. The largest seed
        // yields about 1.0005, so the result can slightly exceed 1.
        seed = seed * 69069u + 1u;
        return float(double(seed) * 2.3293911438173694e-10);
    }
};

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string in = argc > 1 ? argv[1] : "data/flowthing.jpg";
        std::string out = argc > 2 ? argv[2] : "/tmp/flow-preview.png";
        double fps = argc > 3 ? std::atof(argv[3]) : 60.0;
        Picture picture = readJpeg(in);
        const int n = 128, count = 16384;
        if (picture.width != n || picture.height != n) throw std::runtime_error("the flow picture must be 128 x 128");
        // Multiplying by 255 and rounding undoes the division in readJpeg, so the thresholds below
        // compare original byte values.
        auto red = [&](int x, int y) { return int(std::lround(picture.rgb[(size_t(y) * n + x) * 3] * 255)); };
        std::vector<float> px, py;
        ShowRandom random;
        long tries = 0;
        // Rejection sampling: points fall in a patch about 38.4 to 44.8 across and 0 to 6.4 down,
        // and are kept where the picture is bright. The limit on tries stops the loop when no
        // pixel there qualifies.
        while (int(px.size()) < count && tries < 100000000) {
            ++tries;
            float x = (0.05f * random.next() + 0.3f) * 128, y = 0.05f * random.next() * 128;
            if (red(int(x), int(y)) > 250) {
                px.push_back(x);
                py.push_back(y);
            }
        }
        if (int(px.size()) < count) throw std::runtime_error("the seeding patch has no pixel with red above 250");
        Grid B(n, n), Kx(n, n), Ky(n, n);
        // The stretch saturates both ends: red up to 11 becomes exactly 0, a solid wall, and red
        // from 244 becomes exactly 1.
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) B.at(x, y) = std::min(1.0f, std::max(0.0f, red(x, y) / 255.0f * 1.1f - 0.05f));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // A face is as open as the darker of the two cells it joins, so one black cell is
                // enough to shut it.
                Kx.at(x, y) = std::min(B.at(x, y), B.at(x - 1, y));
                Ky.at(x, y) = std::min(B.at(x, y), B.at(x, y - 1));
            }
        const std::vector<float> snapshots = {0.75f, 1.5f, 2.25f, 3.0f, 3.5f, 3.875f, 4.25f, 4.5f};
        const int panel = 256;
        Picture sheet = makePicture(panel * 4, panel * 2);
        size_t next = 0;
        int frames = int(4.5 * patternSeconds * fps) + 1;
        for (int frame = 0; frame < frames && next < snapshots.size(); ++frame) {
            float t = float(frame / fps / patternSeconds);
            float wx = float(0.5 * std::cos(0.6 * showPi * t) + 0.2 * std::sin(1.5 * showPi * t));
            // The pieces meet without a jump: 0.15 at t = 0, 0.3 at t = 2, then down to -0.3 at t
            // = 3.
            float wy = t < 2 ? 0.15f + 0.075f * t : (t < 3 ? 0.3f - 0.6f * (t - 2) : -0.3f);
            // Velocity starts afresh from the wind in each frame; the particle positions are what
            // carries over. There is on average one particle per cell, and on full brightness it
            // adds 0.015 / 1.01, nearly cancelling the uniform -0.015.
            Grid U(n, n, 2 * wx), V(n, n, 2 * wy), R(n, n, -0.015f);
            for (int i = 0; i < count; ++i) {
                // Cell centres lie at half coordinates. Adding a full period of 128 keeps the
                // value positive, so int() rounds down even for a particle below 0.5, and at()
                // wraps the index back.
                float fx = px[size_t(i)] + 128 - 0.5f, fy = py[size_t(i)] + 128 - 0.5f;
                int ix = int(fx), iy = int(fy);
                float ax = fx - ix, ay = fy - iy;
                float w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay, w11 = ax * ay;
                float b = B.at(ix, iy) * w00 + B.at(ix + 1, iy) * w10 + B.at(ix, iy + 1) * w01 + B.at(ix + 1, iy + 1) * w11;
                // Darker surroundings make a particle a stronger source, up to 0.015 / 0.01 = 1.5
                // at zero brightness, which pushes crowds out of dim areas. The four weights add
                // up to 1, so the split keeps the total.
                float q = 0.015f / (b + 0.01f);
                R.at(ix, iy) += q * w00;
                R.at(ix + 1, iy) += q * w10;
                R.at(ix, iy + 1) += q * w01;
                R.at(ix + 1, iy + 1) += q * w11;
            }
            for (int s = 0; s < 4; ++s) {
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        U.at(x, y) += 0.5f * (B.at(x, y) - B.at(x - 1, y));
                        V.at(x, y) += 0.5f * (B.at(x, y) - B.at(x, y - 1));
                    }
                project(U, V, Kx, Ky, R, 2);
            }
            // This last push towards brighter cells is not projected, so it stays in the flow as a
            // slight drift towards the middle of the channels.
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    U.at(x, y) += 0.05f * (B.at(x, y) - B.at(x - 1, y));
                    V.at(x, y) += 0.05f * (B.at(x, y) - B.at(x, y - 1));
                }
            // Each component is interpolated along its own axis between the two faces of the cell,
            // and is constant across the other axis.
            auto velocity = [&](float x, float y, float& u, float& v) {
                int i = int(x), j = int(y);
                float fx = x - i, fy = y - j;
                u = (1 - fx) * U.at(i, j) + fx * U.at(i + 1, j);
                v = (1 - fy) * V.at(i, j) + fy * V.at(i, j + 1);
            };
            for (int i = 0; i < count; ++i) {
                float& x = px[size_t(i)];
                float& y = py[size_t(i)];
                float remaining = 1;
                do {
                    float u, v;
                    velocity(x, y, u, v);
                    float speed = std::sqrt(u * u + v * v);
                    // Limits the step to 0.3 cells at the starting speed: at speed 1.2 a frame
                    // takes four steps of 0.25. A particle at rest takes the whole remainder at
                    // once, with no division by its speed.
                    float hstep = speed * remaining > 0.3f ? 0.3f / speed : remaining;
                    remaining -= hstep;
                    float mu, mv;
                    velocity(x + 0.5f * hstep * u, y + 0.5f * hstep * v, mu, mv);
                    // The move uses the velocity at the half-way point. Wrapping afterwards keeps
                    // positions at or above 0 and below 128, which the unchecked pixel writes of
                    // the snapshot need; the upper tests also catch a tiny negative that rounds to
                    // 128 when 128 is added.
                    x += hstep * mu;
                    y += hstep * mv;
                    while (x < 0) x += 128;
                    while (x >= 128) x -= 128;
                    while (y < 0) y += 128;
                    while (y >= 128) y -= 128;
                } while (remaining > 0.01f);
            }
            if (t >= snapshots[next]) {
                // Panels fill four to a row: snapshot 5 goes to column 1, row 1, at pixel (256,
                // 256).
                int ox = int(next % 4) * panel, oy = int(next / 4) * panel;
                for (int y = 0; y < panel; ++y)
                    for (int x = 0; x < panel; ++x) {
                        float* d = pixelAt(sheet, ox + x, oy + y);
                        float r = picture.rgb[(size_t(y * n / panel) * n + x * n / panel) * 3];
                        d[0] = d[1] = d[2] = r * 0.12f;
                    }
                for (int i = 0; i < count; ++i) {
                    int sx = ox + int(px[size_t(i)] * panel / n), sy = oy + int(py[size_t(i)] * panel / n);
                    float* d = pixelAt(sheet, sx, sy);
                    // Dots add up, so crowded pixels glow brighter; values above 1 are clamped
                    // when the PNG is written.
                    d[0] += 0.12f;
                    d[1] += 0.16f;
                    d[2] += 0.25f;
                }
                std::printf("t = %.3f patterns (frame %d)\n", t, frame);
                std::fflush(stdout);
                ++next;
            }
        }
        writePng(out, sheet);
        std::printf("wrote %s\n", out.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "flow_preview: %s\n", e.what());
        return 1;
    }
    return 0;
}
