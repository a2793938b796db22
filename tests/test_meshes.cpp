// The mesh builder: face and smooth normals, the flat and smooth forms, the texture coordinate
// fan-out, empty meshes and the embedded models.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/model_data.h"
#include "show/show.h"
#include "render/render.h"
#include "texture/texture.h"
#include "support/gl_context.h"

namespace {

// One triangle and the unit normal expected for it. Corner order matters, because exchanging two
// corners reverses the normal.
struct FaceCase {
  const char* name;
  float p0[3], p1[3], p2[3];
  float normal[3];
};

// The first two rows are one triangle with p1 and p2 exchanged: (2, 0, 0) x (0, 3, 0) = (0, 0, 6)
// scales to +z, and the other order gives -z. For the tilted row the cross product is (1, 1, 1),
// so each component is 1 / sqrt(3). In the last row the product of the edges is 1e-60, below the
// smallest float.
const FaceCase faceCases[] = {
    {"counterClockwiseInXy", {0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 1}},
    {"clockwiseInXy", {0, 0, 0}, {0, 3, 0}, {2, 0, 0}, {0, 0, -1}},
    {"tilted", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.57735026f, 0.57735026f, 0.57735026f}},
    // Zero-area triangles have no facing; their normal is (0, 0, 0), never NaN.
    {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}},
    {"allCornersEqual", {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {0, 0, 0}},
    {"tooSmallToInvert", {0, 0, 0}, {1e-30f, 0, 0}, {0, 1e-30f, 0}, {0, 0, 0}},
};

// Draws a mesh white and unlit over black from a fixed view and returns the coverage mask.
std::vector<bool> silhouette(const Mesh* mesh, float scale) {
  setTestView(50.0, 1.0, 200.0, 3, 4, 40);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glScalef(scale, scale, scale);
  glRotatef(30, 0.2f, 1, 0);
  // Without lighting and texture every covered pixel is plain white, so the normals, which differ
  // between flat and smooth meshes, cannot change the mask.
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  drawMesh(mesh, 0);
  int w, h;
  std::vector<unsigned char> pixels = readWindowPixels(&w, &h);
  std::vector<bool> mask((size_t)w * h);
  // Red alone decides, since a pixel is either white or the black of the clear.
  for (size_t i = 0; i < mask.size(); i++) mask[i] = pixels[4 * i] > 128;
  return mask;
}

int countSet(const std::vector<bool>& mask) {
  int n = 0;
  for (bool b : mask) n += b;
  return n;
}

using MeshBuilder = GlTest;

}  // namespace

TEST(FaceNormal, UnitCounterClockwiseNormalOrZeroForNoArea) {
  for (const FaceCase& c : faceCases) {
    float n[3];
    faceNormal(c.p0, c.p1, c.p2, n);
    // EXPECT_NEAR fails on NaN, so the zero-area rows also catch a division by a zero length.
    for (int a = 0; a < 3; a++) EXPECT_NEAR(n[a], c.normal[a], 1e-6) << c.name;
  }
}

TEST_F(MeshBuilder, SmoothNormalOfAVertexSharedByALargeAndASmallTriangleLiesHalfWay) {
  // Vertex 0 is shared by a large triangle in the z = 0 plane (normal +z) and a small one in the
  // x = 0 plane (normal +x): equal weights put its normal at 45 degrees.
  static const float positions[] = {0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0.1f, 0, 0, 0, -0.1f};
  // The areas are 5000 and 0.005, so weighting by area would leave vertex 0 pointing almost
  // exactly along +z. Adding the unit normals (0, 0, 1) and (1, 0, 0) gives 0.7071 in x and z
  // instead.
  static const int triangles[] = {0, 1, 2, 0, 4, 3};
  Mesh* m = buildMesh(triangles, positions, nullptr, 5, 2, 0);
  ASSERT_NE(m, nullptr);
  float half = (float)std::sqrt(0.5);
  EXPECT_NEAR(m->normals[0], half, 1e-6);
  EXPECT_NEAR(m->normals[1], 0.0f, 1e-6);
  EXPECT_NEAR(m->normals[2], half, 1e-6);
  // Vertices 1 and 4 belong to one triangle each and keep its normal. Normals are packed three
  // floats to a vertex, hence 3 * vertex + axis.
  EXPECT_NEAR(m->normals[3 * 1 + 2], 1.0f, 1e-6);
  EXPECT_NEAR(m->normals[3 * 4 + 0], 1.0f, 1e-6);
}

TEST_F(MeshBuilder, FlatPlanarQuadLitTheSameOnBothTrianglesWhereSmoothIsNot) {
  // A planar quad (z = 0) whose corners 1 and 2 are shared with a steep face folding back.
  static const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, 1, 1, -2};
  // The third triangle lies in the plane x = 1, edge-on to the view below, so it covers no pixels.
  // Its only effect is to tilt the smooth normals of vertices 1 and 2 towards +x.
  static const int triangles[] = {0, 1, 2, 0, 2, 3, 1, 4, 2};
  Mesh* flat = buildMesh(triangles, positions, nullptr, 5, 3, meshBuildFlat);
  Mesh* smooth = buildMesh(triangles, positions, nullptr, 5, 3, 0);
  auto litPair = [](const Mesh* m, unsigned char lower[4], unsigned char upper[4]) {
    glViewport(0, 0, 256, 192);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Four units over 256 pixels and three over 192 both give 64 pixels a unit, so an offset of
    // (40, -25) pixels is about (0.63, -0.39), below the quad's diagonal y = x.
    glOrtho(-2, 2, -1.5, 1.5, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float direction[4] = {0.6f, 0.3f, 1.0f, 0.0f};
    // GL transforms a light position by the modelview matrix current at this call, so the identity
    // has to be loaded first. The w of 0 makes it a direction.
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    drawMesh(m, 0);
    glDisable(GL_LIGHTING);
    // Window points inside triangle (0, 1, 2) and triangle (0, 2, 3).
    readPixel(128 + 40, 96 - 25, lower);
    readPixel(128 - 40, 96 + 25, upper);
  };
  unsigned char lower[4], upper[4];
  litPair(flat, lower, upper);
  // Two black pixels would also be equal, so the quad must first be shown to be lit.
  EXPECT_GT(lower[0], 20);
  for (int ch = 0; ch < 3; ch++) EXPECT_EQ(lower[ch], upper[ch]) << "channel " << ch;
  litPair(smooth, lower, upper);
  // The lower triangle has two tilted corners and the upper one only one, so interpolation shades
  // the two points differently.
  EXPECT_GT(std::abs(lower[0] - upper[0]), 4);
}

TEST_F(MeshBuilder, FlatAndSmoothListsDrawTheSameSilhouette) {
  const ModelData* models[] = {&logoModel2, &orbModel};
  const float scales[] = {1.0f, 0.3f};
  for (int i = 0; i < 2; i++) {
    const ModelData& model = *models[i];
    // header[0] is the vertex count and header[1] the triangle count.
    Mesh* flat = buildMesh(model.triangles, model.positions, model.texCoords, model.header[0], model.header[1],
                           meshBuildFlat);
    Mesh* smooth =
        buildMesh(model.triangles, model.positions, model.texCoords, model.header[0], model.header[1], 0);
    std::vector<bool> flatMask = silhouette(flat, scales[i]);
    // The picture has to be saved before the next silhouette call clears the window.
    writeWindowPng("/tmp/geometry_flat_" + std::to_string(i) + ".png");
    std::vector<bool> smoothMask = silhouette(smooth, scales[i]);
    writeWindowPng("/tmp/geometry_smooth_" + std::to_string(i) + ".png");
    int differing = 0;
    for (size_t p = 0; p < flatMask.size(); p++) differing += flatMask[p] != smoothMask[p];
    // Two empty masks would match as well, so the mesh must cover a fair number of pixels.
    EXPECT_GT(countSet(flatMask), 2000) << "model " << i;
    EXPECT_EQ(differing, 0) << "model " << i;
  }
}

TEST_F(MeshBuilder, EmptyMeshDrawsNothing) {
  static const float positions[] = {0, 0, 0};
  // The triangle count passed is 0; the single entry is there because C++ has no empty arrays.
  static const int triangles[] = {0};
  Mesh* m = buildMesh(triangles, positions, nullptr, 1, 0, 0);
  Mesh* flat = buildMesh(triangles, positions, nullptr, 1, 0, meshBuildFlat);
  EXPECT_TRUE(glIsList(m->buffer));
  EXPECT_TRUE(glIsList(flat->buffer));
  EXPECT_NE(m->buffer, flat->buffer);
  EXPECT_EQ(m->normals[0], 0.0f);  // a vertex no triangle uses keeps (0, 0, 0)
  // On a coloured background a stray black or white pixel would both show.
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  int w, h;
  std::vector<unsigned char> before = readWindowPixels(&w, &h);
  drawMesh(m, 0x40);
  drawMesh(flat, 0x40);
  EXPECT_EQ(readWindowPixels(&w, &h), before);
}

TEST_F(MeshBuilder, FlatFormSendsTheTextureCoordinatesToAllFourUnits) {
  // One triangle over the whole picture whose corners all sit at (0.75, 0.25): every pixel samples
  // texel (1, 0) of a 2 x 2 texture on whichever unit has it.
  static const float positions[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
  // Three floats a vertex, the third unused here. In a 2 x 2 texture (0.75, 0.25) is the exact
  // centre of texel (1, 0), so linear filtering would return its colour unmixed too.
  static const float texCoords[] = {0.75f, 0.25f, 0, 0.75f, 0.25f, 0, 0.75f, 0.25f, 0};
  static const int triangles[] = {0, 1, 2};
  Mesh* m = buildMesh(triangles, positions, texCoords, 3, 1, meshBuildFlat);
  Texture* grid = createBlankTexture(2, 2, 0x23);
  const unsigned char texels[16] = {10, 20, 30, 255, 200, 100, 50, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  deviceUploadLevel(grid->name, 0, TexelFormat::rgba8, 2, 2, texels);
  for (int unit = 0; unit < 4; unit++) {
    SCOPED_TRACE(testing::Message() << "unit " << unit);
    resetGlState(nullptr);
    glViewport(0, 0, 256, 192);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Units are switched off before one is set, so the texture of the previous round cannot supply
    // the expected colour.
    deviceUnitsOff(0, 3);
    deviceSetUnit(unit, TextureUnit{grid->name, TexCombine::modulate, TexGen::none, samplingOf(0x23), {1, 1, 1}});
    // Modulating with white leaves the texel's 200, 100, 50 unchanged.
    deviceColour(1, 1, 1, 1);
    drawMesh(m, 0x140);
    unsigned char pixel[4];
    readPixel(128, 96, pixel);
    EXPECT_EQ(pixel[0], 200);
    EXPECT_EQ(pixel[1], 100);
    EXPECT_EQ(pixel[2], 50);
  }
  deviceUnitsOff(0, 3);
}

TEST_F(MeshBuilder, DrawMeshAppliesItsFlagsOnlyForTheDraw) {
  Mesh* cube = makeCube(1.0f, 0);
  // The shade model, culling and matrix mode get known values here, so anything drawMesh leaves
  // changed shows in the checks after it.
  glShadeModel(GL_SMOOTH);
  glEnable(GL_CULL_FACE);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  drawMesh(cube, 0x8000 | 0x40);
  GLint shade = 0;
  glGetIntegerv(GL_SHADE_MODEL, &shade);
  EXPECT_EQ(shade, GL_SMOOTH);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(MeshBuilder, EmbeddedModelsBuildFlatWithTheirCounts) {
  struct {
    const ModelData* model;
    int vertices, triangles;
  } cases[] = {{&logoModel1, 58, 104}, {&logoModel2, 406, 784}, {&logoModel3, 552, 1076}, {&orbModel, 2466, 4928}};
  for (const auto& c : cases) {
    Mesh* m = buildMesh(c.model->triangles, c.model->positions, c.model->texCoords, c.model->header[0],
                        c.model->header[1], meshBuildFlat);
    EXPECT_EQ(m->vertexCount, c.vertices);
    EXPECT_EQ(m->triangleCount, c.triangles);
    // Only the orb comes without texture coordinates, and its null pointer is expected to reach
    // the mesh as it is.
    EXPECT_EQ(m->texCoords == nullptr, c.model == &orbModel);
    // ASSERT stops at the first bad value; the orb alone has 7398 components.
    for (int i = 0; i < 3 * m->vertexCount; i++) ASSERT_TRUE(std::isfinite(m->normals[i]));
  }
}

TEST_F(MeshBuilder, TriangleIndexOutsideTheVerticesIsRefused) {
  CapturedMessages messages;
  static const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // With three vertices the valid indices are 0 to 2. Triangle 0 is valid, yet the whole mesh is
  // refused because of triangle 1.
  static const int triangles[] = {0, 1, 2, 2, 1, 3};
  EXPECT_EQ(buildMesh(triangles, positions, nullptr, 3, 2, 0), nullptr);
  // This must be an ASSERT, as the next line reads element 0.
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts()[0], "mesh triangle 1 uses vertex 3 of 3");
}

TEST_F(MeshBuilder, LoaderBuildsTheTenMeshesInTableOrder) {
  // The path is relative, so the test runs only from a directory that holds the data.
  if (access("data/flowthing.jpg", R_OK) != 0) GTEST_SKIP() << "the data directory is not there yet";
  CapturedMessages messages;
  loadAssets();
  EXPECT_TRUE(messages.texts().empty());
  struct {
    Mesh* mesh;
    int vertices, triangles;
    bool textured;
  } table[] = {{cubeMesh, 24, 12, true},      {sphereMesh, 289, 512, true},    {wrapSphereMesh, 272, 512, true},
               {gridMesh, 289, 512, true},    {tubeMesh, 297, 512, true},      {domeMesh, 1089, 2048, true},
               {logoMesh1, 58, 104, true},    {logoMesh2, 406, 784, true},     {logoMesh3, 552, 1076, true},
               {orbMesh, 2466, 4928, false}};
  // GL never gives a list the name 0, so the first mesh passes with any real list.
  unsigned previousList = 0;
  for (int i = 0; i < 10; i++) {
    ASSERT_NE(table[i].mesh, nullptr) << "entry " << 19 + i;
    EXPECT_EQ(table[i].mesh->vertexCount, table[i].vertices) << "entry " << 19 + i;
    EXPECT_EQ(table[i].mesh->triangleCount, table[i].triangles) << "entry " << 19 + i;
    EXPECT_EQ(table[i].mesh->texCoords != nullptr, table[i].textured) << "entry " << 19 + i;
    // Fresh display-list names come in ascending order, so they record the build order.
    EXPECT_GT(table[i].mesh->buffer, previousList) << "entry " << 19 + i;
    previousList = table[i].mesh->buffer;
  }
  // The models are flat lists: their meshes keep the embedded tables themselves.
  EXPECT_EQ(logoMesh2->positions, logoModel2.positions);
  // These compare addresses, not contents: the mesh points into the embedded tables, so changing a
  // table would change the mesh's data too.
  EXPECT_EQ(orbMesh->triangles, orbModel.triangles);
}
