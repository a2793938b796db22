// Draws the embedded models with a tiny flat-shaded software rasteriser and writes a PNG:
// the logo face-on, the logo turned, and the orb. Usage: render_models_preview [OUT.png]
#include "geometry/model_data.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const int width = 900, height = 780;

// Row-major buffers with a black background; the huge starting depth lets the first surface drawn
// at a pixel win.
struct Image {
  std::vector<unsigned char> rgb = std::vector<unsigned char>(width * height * 3, 0);
  std::vector<float> depth = std::vector<float>(width * height, 1e30f);
};

struct View {
  double yaw, pitch;     // degrees
  double scale;          // pixels per unit
  double cx, cy;         // pixel centre
};

struct P3 {
  double x, y, z;
};

// Yaws about y, then pitches about x, with no perspective. Only x and y are scaled and moved to
// the pixel centre; depth stays in model units.
P3 transform(const View& v, P3 p) {
  double cy = std::cos(v.yaw * M_PI / 180), sy = std::sin(v.yaw * M_PI / 180);
  double cp = std::cos(v.pitch * M_PI / 180), sp = std::sin(v.pitch * M_PI / 180);
  P3 a = {cy * p.x + sy * p.z, p.y, -sy * p.x + cy * p.z};
  P3 b = {a.x, cp * a.y - sp * a.z, sp * a.y + cp * a.z};
  return {v.cx + b.x * v.scale, v.cy - b.y * v.scale, -b.z};  // depth: smaller is nearer
}

void drawModel(Image& img, const ModelData& model, const View& view, const double colour[3]) {
  int tris = model.header[1];
  for (int t = 0; t < tris; ++t) {
    P3 w[3], s[3];
    for (int k = 0; k < 3; ++k) {
      const float* p = model.positions + 3 * model.triangles[3 * t + k];
      w[k] = {p[0], p[1], p[2]};
      s[k] = transform(view, w[k]);
    }
    // Back faces are culled in screen space: counter-clockwise on screen is front (y down).
    double area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
    // Edge-on triangles are dropped here too, which keeps the divisions by area below from
    // dividing by zero.
    if (area >= 0) continue;
    P3 e1 = {w[1].x - w[0].x, w[1].y - w[0].y, w[1].z - w[0].z};
    P3 e2 = {w[2].x - w[0].x, w[2].y - w[0].y, w[2].z - w[0].z};
    P3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // With scale 1 and centre 0 the transform is just the rotation plus the screen's sign flips,
    // so it also works for a direction.
    P3 nv = transform({view.yaw, view.pitch, 1, 0, 0}, {n.x / len, n.y / len, n.z / len});
    // Light from the upper left front, in view space (y is down on screen here).
    double light = 0.25 + 0.75 * std::max(0.0, -0.45 * nv.x - 0.5 * nv.y + 0.74 * -nv.z);
    // The bounding box is clamped to the image, so parts outside it are never written; a triangle
    // wholly outside gives an empty loop.
    int x0 = std::max(0, int(std::floor(std::min({s[0].x, s[1].x, s[2].x}))));
    int x1 = std::min(width - 1, int(std::ceil(std::max({s[0].x, s[1].x, s[2].x}))));
    int y0 = std::max(0, int(std::floor(std::min({s[0].y, s[1].y, s[2].y}))));
    int y1 = std::min(height - 1, int(std::ceil(std::max({s[0].y, s[1].y, s[2].y}))));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        double px = x + 0.5, py = y + 0.5;
        // Barycentric weights at the pixel centre. The area is negative for front faces, and
        // dividing by it makes the weights positive inside.
        double b0 = ((s[1].x - px) * (s[2].y - py) - (s[2].x - px) * (s[1].y - py)) / area;
        double b1 = ((s[2].x - px) * (s[0].y - py) - (s[0].x - px) * (s[2].y - py)) / area;
        double b2 = 1 - b0 - b1;
        if (b0 < 0 || b1 < 0 || b2 < 0) continue;
        // Plain linear interpolation of depth is exact because the projection has no perspective.
        float z = float(b0 * s[0].z + b1 * s[1].z + b2 * s[2].z);
        int i = y * width + x;
        if (z >= img.depth[i]) continue;
        img.depth[i] = z;
        for (int c = 0; c < 3; ++c) img.rgb[3 * i + c] = (unsigned char)std::min(255.0, 255 * colour[c] * light);
      }
    }
  }
}

bool writePng(const char* path, const Image& img) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, so a failure in any later png call
  // releases the structs and closes the file here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, img.rgb.data() + y * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only on closing, so a failed close counts as a failed write.
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "/tmp/models-preview.png";
  Image img;
  const double colours[3][3] = {{1.0, 0.6, 0.25}, {0.85, 0.9, 1.0}, {0.55, 1.0, 0.65}};
  const ModelData* logo[3] = {&logoModel1, &logoModel2, &logoModel3};
  // At 23.5 pixels per unit the logo reaches about 429 pixels either side of x = 450, which fits
  // the 900-pixel width.
  View front = {0, 0, 23.5, width / 2.0, 130};
  View turned = {-28, 18, 21, width / 2.0, 380};
  for (int m = 0; m < 3; ++m) drawModel(img, *logo[m], front, colours[m]);
  for (int m = 0; m < 3; ++m) drawModel(img, *logo[m], turned, colours[m]);
  const double orbColour[3] = {0.8, 0.8, 0.85};
  drawModel(img, orbModel, {20, 25, 2.6, 200, 660}, orbColour);
  // The first letter alone and large, shifted to the centre the way the opening scene shows it.
  drawModel(img, logoModel1, {0, 0, 38, 680 + 15 * 38, 660 + 2.4 * 38}, colours[0]);
  if (!writePng(out, img)) {
    std::fprintf(stderr, "render_models_preview: cannot write %s\n", out);
    return 1;
  }
  std::printf("%s\n", out);
  return 0;
}
