// The swarm's advection: every particle is carried through the staggered velocity grids over one
// unit of time in midpoint steps of at most maxMove cells, then wrapped into the grid. Particles
// are independent, so helper threads share them, and within a thread eight move side by side.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FLOW_X86 1
#endif

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "scenes/flow_advect_internal.h"
#include "scenes/scenes.h"

namespace {

constexpr int gridMask = flowGridSize - 1;  // indices wrap with a mask: the side is a power of two
static_assert((flowGridSize & gridMask) == 0, "the flow grid side must be a power of two");

constexpr float maxMove = 0.3f;       // cells per midpoint step at most
constexpr float timeLeftEnd = 0.01f;  // a step ends when less than this is left of its time
// Runaway guard: at speeds far beyond anything the fluid produces, a step stops after this many
// midpoint steps instead of taking millions.
constexpr int maxMidpointSteps = 1024;
constexpr int advectLanes = 8;            // particles moved side by side in one group
constexpr int advectGroups = 4;           // groups of lanes whose steps the processor overlaps
constexpr unsigned maxAdvectThreads = 8;  // threads that share the advection at most
constexpr int advectChunk = 512;          // particles handed to a thread at a time

// Each component is interpolated along its own axis only.
inline void velocityAt(FloatGrid U, FloatGrid V, float x, float y, float* u, float* v) {
  int i = (int)x, j = (int)y;
  float fx = x - i, fy = y - j;
  int i0 = i & gridMask, i1 = (i + 1) & gridMask, j0 = j & gridMask, j1 = (j + 1) & gridMask;
  const float* rowU = U.data + j0 * U.stride;
  *u = (1 - fx) * rowU[i0] + fx * rowU[i1];
  *v = (1 - fy) * V.data[j0 * V.stride + i0] + fy * V.data[j1 * V.stride + i0];
}

inline float wrapCoordinate(float c) {
  while (c < 0.0f) c += flowGridSize;
  while (c >= flowGridSize) c -= flowGridSize;
  return c;
}

#ifdef FLOW_X86
// The wide form below repeats this arithmetic operation for operation in vector registers (no
// fused multiply-adds: the target names AVX2 alone), so both give the same bits. It reads the
// velocities from a copy laid out so that all four samples of a lookup sit side by side: cell
// (j, i) holds U[j][i], U[j][i + 1], V[j][i], V[j + 1][i] (wrapped). One 16-byte load then
// fetches a lane's samples, and a transpose of eight such loads gives the four sample vectors.
constexpr int samplesPerCell = 4;
struct PairedVelocity {
  float cells[flowGridSize * flowGridSize * samplesPerCell];  // cell (j, i) at (128 j + i) x 4
};
PairedVelocity pairedVelocity;

void pairVelocity(FloatGrid U, FloatGrid V, PairedVelocity* out) {
  for (int j = 0; j < flowGridSize; j++) {
    const float* u = U.data + j * U.stride;
    const float* v = V.data + j * V.stride;
    const float* vDown = V.data + ((j + 1) & gridMask) * V.stride;
    float* cell = out->cells + j * flowGridSize * samplesPerCell;
    for (int i = 0; i < flowGridSize; i++, cell += samplesPerCell) {
      cell[0] = u[i];
      cell[1] = u[(i + 1) & gridMask];
      cell[2] = v[i];
      cell[3] = vDown[i];
    }
  }
}

#define ADVECT_WIDE __attribute__((target("avx2")))

// The samples of cells a and b, in the low and the high half.
ADVECT_WIDE inline __m256 cellPair(const PairedVelocity& g, int a, int b) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(g.cells + samplesPerCell * a)),
                              _mm_loadu_ps(g.cells + samplesPerCell * b), 1);
}

// velocityAt for eight points.
ADVECT_WIDE inline void velocityAtWide(const PairedVelocity& g, __m256 x, __m256 y, __m256* u, __m256* v) {
  const __m256i mask = _mm256_set1_epi32(gridMask);
  const __m256 oneF = _mm256_set1_ps(1.0f);
  static_assert(flowGridSize == 1 << 7, "a cell's number is (j << 7) + i");
  __m256i i = _mm256_cvttps_epi32(x), j = _mm256_cvttps_epi32(y);
  __m256 fx = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i)), fy = _mm256_sub_ps(y, _mm256_cvtepi32_ps(j));
  __m256i at = _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(j, mask), 7), _mm256_and_si256(i, mask));
  alignas(32) int cell[advectLanes];
  _mm256_store_si256((__m256i*)cell, at);
  // Lanes l and l + 4 share a register; the transpose leaves every sample vector in lane order.
  __m256 r0 = cellPair(g, cell[0], cell[4]), r1 = cellPair(g, cell[1], cell[5]);
  __m256 r2 = cellPair(g, cell[2], cell[6]), r3 = cellPair(g, cell[3], cell[7]);
  __m256d t0 = _mm256_castps_pd(_mm256_unpacklo_ps(r0, r1)), t1 = _mm256_castps_pd(_mm256_unpackhi_ps(r0, r1));
  __m256d t2 = _mm256_castps_pd(_mm256_unpacklo_ps(r2, r3)), t3 = _mm256_castps_pd(_mm256_unpackhi_ps(r2, r3));
  __m256 u0 = _mm256_castpd_ps(_mm256_unpacklo_pd(t0, t2)), u1 = _mm256_castpd_ps(_mm256_unpackhi_pd(t0, t2));
  __m256 v0 = _mm256_castpd_ps(_mm256_unpacklo_pd(t1, t3)), v1 = _mm256_castpd_ps(_mm256_unpackhi_pd(t1, t3));
  *u = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(oneF, fx), u0), _mm256_mul_ps(fx, u1));
  *v = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(oneF, fy), v0), _mm256_mul_ps(fy, v1));
}

// Eight particles in vector registers. Each lane takes the next particle when its own is done, so
// lanes never idle while particles of the range are left; lanes without a particle carry a still
// point at the origin.
struct LaneGroup {
  static constexpr int lanes = advectLanes;
  __m256 x, y, left;
  __m256i steps;
  int particle[advectLanes];
  unsigned live;  // a bit per lane that holds a particle
};

// Records the next particle of first .. last - 1 (`next`) in lane l of a group, or none: its
// coordinates in x and y (left at 0 for none).
template <class Group>
inline void laneParticle(Group& g, int l, const float* particles, int& next, int last, float* x, float* y) {
  if (next < last) {
    g.particle[l] = next;
    *x = particles[2 * next];
    *y = particles[2 * next + 1];
    next++;
    g.live |= 1u << l;
  } else {
    g.particle[l] = -1;
    g.live &= ~(1u << l);
  }
}

// Gives lane l of the group the next particle of first .. last - 1 (`next`), or none. The lane is
// changed by blends under a mask of its own, which leave the other lanes in their registers.
ADVECT_WIDE void takeNext(LaneGroup& g, int l, const float* particles, int& next, int last) {
  alignas(32) static const int laneMasks[advectLanes][advectLanes] = {
      {-1, 0, 0, 0, 0, 0, 0, 0}, {0, -1, 0, 0, 0, 0, 0, 0}, {0, 0, -1, 0, 0, 0, 0, 0}, {0, 0, 0, -1, 0, 0, 0, 0},
      {0, 0, 0, 0, -1, 0, 0, 0}, {0, 0, 0, 0, 0, -1, 0, 0}, {0, 0, 0, 0, 0, 0, -1, 0}, {0, 0, 0, 0, 0, 0, 0, -1}};
  const __m256i laneInt = _mm256_load_si256((const __m256i*)laneMasks[l]);
  const __m256 lane = _mm256_castsi256_ps(laneInt);
  float x = 0.0f, y = 0.0f;
  laneParticle(g, l, particles, next, last, &x, &y);
  g.x = _mm256_blendv_ps(g.x, _mm256_set1_ps(x), lane);
  g.y = _mm256_blendv_ps(g.y, _mm256_set1_ps(y), lane);
  g.left = _mm256_blendv_ps(g.left, _mm256_set1_ps(1.0f), lane);
  g.steps = _mm256_andnot_si256(laneInt, g.steps);
}

// One midpoint step of every lane of the group; the particles it finishes are wrapped, written
// back and replaced.
ADVECT_WIDE inline void stepGroup(LaneGroup& g, const PairedVelocity& grids, float* particles, int& next, int last) {
  const __m256 moveCap = _mm256_set1_ps(maxMove), endTime = _mm256_set1_ps(timeLeftEnd), half = _mm256_set1_ps(0.5f);
  const __m256i stepCap = _mm256_set1_epi32(maxMidpointSteps), oneStep = _mm256_set1_epi32(1);
  __m256 u, v;
  velocityAtWide(grids, g.x, g.y, &u, &v);
  __m256 speed = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(u, u), _mm256_mul_ps(v, v)));
  __m256 capped = _mm256_cmp_ps(_mm256_mul_ps(speed, g.left), moveCap, _CMP_GT_OQ);
  __m256 h = _mm256_blendv_ps(g.left, _mm256_div_ps(moveCap, speed), capped);
  g.left = _mm256_sub_ps(g.left, h);
  __m256 halfH = _mm256_mul_ps(half, h);
  __m256 mx = _mm256_add_ps(g.x, _mm256_mul_ps(halfH, u)), my = _mm256_add_ps(g.y, _mm256_mul_ps(halfH, v));
  __m256 um, vm;
  velocityAtWide(grids, mx, my, &um, &vm);
  g.x = _mm256_add_ps(g.x, _mm256_mul_ps(h, um));
  g.y = _mm256_add_ps(g.y, _mm256_mul_ps(h, vm));
  g.steps = _mm256_add_epi32(g.steps, oneStep);
  __m256 timeLeft = _mm256_cmp_ps(g.left, endTime, _CMP_GT_OQ);
  __m256 stepsLeft = _mm256_castsi256_ps(_mm256_cmpgt_epi32(stepCap, g.steps));
  unsigned done = ~(unsigned)_mm256_movemask_ps(_mm256_and_ps(timeLeft, stepsLeft)) & g.live;
  if (!done) return;
  alignas(32) float x[advectLanes], y[advectLanes];
  _mm256_store_ps(x, g.x);
  _mm256_store_ps(y, g.y);
  for (int l = 0; l < advectLanes; l++) {
    if (!(done & (1 << l))) continue;
    particles[2 * g.particle[l]] = wrapCoordinate(x[l]);
    particles[2 * g.particle[l] + 1] = wrapCoordinate(y[l]);
    takeNext(g, l, particles, next, last);
  }
}

// Particles first .. last - 1 in groups of lanes side by side (Group: LaneGroup or LaneGroup16):
// each lane's midpoint steps form one long chain of dependent lookups, and the processor overlaps
// the groups' chains. Inlined into each form's own function, compiled for its instruction set.
template <class Group, int groupCount>
__attribute__((always_inline)) inline void advectInGroups(float* particles, int first, int last,
                                                          const PairedVelocity& grids) {
  Group groups[groupCount] = {};
  int next = first;
  for (Group& g : groups)
    for (int l = 0; l < Group::lanes; l++) takeNext(g, l, particles, next, last);
  for (bool any = true; any;) {
    any = false;
    for (Group& g : groups) {
      if (!g.live) continue;
      stepGroup(g, grids, particles, next, last);
      any = true;
    }
  }
}

ADVECT_WIDE void advectWide(float* particles, int first, int last, const PairedVelocity& grids) {
  advectInGroups<LaneGroup, advectGroups>(particles, first, last, grids);
}

bool processorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The same steps sixteen lanes at a time in AVX-512 registers. AVX-512 brings fused
// multiply-adds with it, which the compiler would otherwise form from a product and a sum: here
// every product is rounded before it is added, as in the plain form.
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
// GCC 12's AVX-512 header leaves the unused parts of some results undefined by reading a variable
// before it is set, which it then warns about where the intrinsic is inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define ADVECT_WIDE16 __attribute__((target("avx512f")))
constexpr int advectLanes16 = 16;
constexpr int advectGroups16 = 2;  // groups of sixteen lanes whose steps the processor overlaps

// The samples of the cells of lanes k, k + 4, k + 8 and k + 12, a quarter of the register each.
ADVECT_WIDE16 inline __m512 cellQuad(const PairedVelocity& g, const int* cell, int k) {
  __m512 r = _mm512_castps128_ps512(_mm_loadu_ps(g.cells + samplesPerCell * cell[k]));
  r = _mm512_insertf32x4(r, _mm_loadu_ps(g.cells + samplesPerCell * cell[k + 4]), 1);
  r = _mm512_insertf32x4(r, _mm_loadu_ps(g.cells + samplesPerCell * cell[k + 8]), 2);
  return _mm512_insertf32x4(r, _mm_loadu_ps(g.cells + samplesPerCell * cell[k + 12]), 3);
}

// velocityAt for sixteen points.
ADVECT_WIDE16 inline void velocityAtWide16(const PairedVelocity& g, __m512 x, __m512 y, __m512* u, __m512* v) {
  const __m512i mask = _mm512_set1_epi32(gridMask);
  const __m512 oneF = _mm512_set1_ps(1.0f);
  __m512i i = _mm512_cvttps_epi32(x), j = _mm512_cvttps_epi32(y);
  __m512 fx = _mm512_sub_ps(x, _mm512_cvtepi32_ps(i)), fy = _mm512_sub_ps(y, _mm512_cvtepi32_ps(j));
  __m512i at = _mm512_add_epi32(_mm512_slli_epi32(_mm512_and_si512(j, mask), 7), _mm512_and_si512(i, mask));
  alignas(64) int cell[advectLanes16];
  _mm512_store_si512(cell, at);
  // Each quarter of the registers transposes as the eight-lane form's halves do: every sample
  // vector comes out in lane order.
  __m512 r0 = cellQuad(g, cell, 0), r1 = cellQuad(g, cell, 1), r2 = cellQuad(g, cell, 2), r3 = cellQuad(g, cell, 3);
  __m512d t0 = _mm512_castps_pd(_mm512_unpacklo_ps(r0, r1)), t1 = _mm512_castps_pd(_mm512_unpackhi_ps(r0, r1));
  __m512d t2 = _mm512_castps_pd(_mm512_unpacklo_ps(r2, r3)), t3 = _mm512_castps_pd(_mm512_unpackhi_ps(r2, r3));
  __m512 u0 = _mm512_castpd_ps(_mm512_unpacklo_pd(t0, t2)), u1 = _mm512_castpd_ps(_mm512_unpackhi_pd(t0, t2));
  __m512 v0 = _mm512_castpd_ps(_mm512_unpacklo_pd(t1, t3)), v1 = _mm512_castpd_ps(_mm512_unpackhi_pd(t1, t3));
  *u = _mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(oneF, fx), u0), _mm512_mul_ps(fx, u1));
  *v = _mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(oneF, fy), v0), _mm512_mul_ps(fy, v1));
}

struct LaneGroup16 {
  static constexpr int lanes = advectLanes16;
  __m512 x, y, left;
  __m512i steps;
  int particle[advectLanes16];
  unsigned live;  // a bit per lane that holds a particle
};

// takeNext for a group of sixteen lanes.
ADVECT_WIDE16 void takeNext(LaneGroup16& g, int l, const float* particles, int& next, int last) {
  const __mmask16 lane = (__mmask16)(1u << l);
  float x = 0.0f, y = 0.0f;
  laneParticle(g, l, particles, next, last, &x, &y);
  g.x = _mm512_mask_mov_ps(g.x, lane, _mm512_set1_ps(x));
  g.y = _mm512_mask_mov_ps(g.y, lane, _mm512_set1_ps(y));
  g.left = _mm512_mask_mov_ps(g.left, lane, _mm512_set1_ps(1.0f));
  g.steps = _mm512_mask_mov_epi32(g.steps, lane, _mm512_setzero_si512());
}

// stepGroup for a group of sixteen lanes.
ADVECT_WIDE16 inline void stepGroup(LaneGroup16& g, const PairedVelocity& grids, float* particles, int& next,
                                      int last) {
  const __m512 moveCap = _mm512_set1_ps(maxMove), endTime = _mm512_set1_ps(timeLeftEnd), half = _mm512_set1_ps(0.5f);
  const __m512i stepCap = _mm512_set1_epi32(maxMidpointSteps), oneStep = _mm512_set1_epi32(1);
  __m512 u, v;
  velocityAtWide16(grids, g.x, g.y, &u, &v);
  __m512 speed = _mm512_sqrt_ps(_mm512_add_ps(_mm512_mul_ps(u, u), _mm512_mul_ps(v, v)));
  __mmask16 capped = _mm512_cmp_ps_mask(_mm512_mul_ps(speed, g.left), moveCap, _CMP_GT_OQ);
  __m512 h = _mm512_mask_blend_ps(capped, g.left, _mm512_div_ps(moveCap, speed));
  g.left = _mm512_sub_ps(g.left, h);
  __m512 halfH = _mm512_mul_ps(half, h);
  __m512 mx = _mm512_add_ps(g.x, _mm512_mul_ps(halfH, u)), my = _mm512_add_ps(g.y, _mm512_mul_ps(halfH, v));
  __m512 um, vm;
  velocityAtWide16(grids, mx, my, &um, &vm);
  g.x = _mm512_add_ps(g.x, _mm512_mul_ps(h, um));
  g.y = _mm512_add_ps(g.y, _mm512_mul_ps(h, vm));
  g.steps = _mm512_add_epi32(g.steps, oneStep);
  __mmask16 going = _mm512_cmp_ps_mask(g.left, endTime, _CMP_GT_OQ) & _mm512_cmpgt_epi32_mask(stepCap, g.steps);
  unsigned done = ~(unsigned)going & g.live;
  if (!done) return;
  alignas(64) float x[advectLanes16], y[advectLanes16];
  _mm512_store_ps(x, g.x);
  _mm512_store_ps(y, g.y);
  for (; done; done &= done - 1) {
    int l = __builtin_ctz(done);
    particles[2 * g.particle[l]] = wrapCoordinate(x[l]);
    particles[2 * g.particle[l] + 1] = wrapCoordinate(y[l]);
    takeNext(g, l, particles, next, last);
  }
}

// advectWide with groups of sixteen lanes.
ADVECT_WIDE16 void advectWide16(float* particles, int first, int last, const PairedVelocity& grids) {
  advectInGroups<LaneGroup16, advectGroups16>(particles, first, last, grids);
}
#pragma GCC diagnostic pop
#pragma GCC pop_options

bool processorHasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}
#else
// Off x86 (the web build's WebAssembly) every particle takes the plain steps; the paired copies
// are never made.
struct PairedVelocity {};
PairedVelocity pairedVelocity;
void pairVelocity(FloatGrid, FloatGrid, PairedVelocity*) {}
void advectWide(float*, int, int, const PairedVelocity&) {}
void advectWide16(float*, int, int, const PairedVelocity&) {}
bool processorHasAvx2() { return false; }
bool processorHasAvx512() { return false; }
#endif

// The pool's work: the wide forms read the paired copies, which flowAdvect has made.
void advectRange(float* particles, int first, int last, FloatGrid U, FloatGrid V) {
  if (processorHasAvx512())
    advectWide16(particles, first, last, pairedVelocity);
  else if (processorHasAvx2())
    advectWide(particles, first, last, pairedVelocity);
  else
    advectRangeScalar(particles, first, last, U, V);
}

// Helper threads that take chunks of the particles while the calling thread takes chunks too.
// Chunks are handed out one at a time, so a helper that wakes late, or is held up by the system,
// leaves its part to the others instead of holding up the step. They start on the first use and
// wait for work between steps; the pool stops them at exit.
class AdvectPool {
 public:
  ~AdvectPool() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
  }

  void start() {
    std::lock_guard<std::mutex> lock(mutex);
    if (started) return;
    started = true;
#ifdef __EMSCRIPTEN__
    unsigned cores = 1;  // the web build runs on the browser's one thread
#else
    unsigned cores = std::thread::hardware_concurrency();
#endif
    int helpers = cores > 1 ? (int)(cores < maxAdvectThreads ? cores : maxAdvectThreads) - 1 : 0;
    for (int k = 0; k < helpers; k++) threads.emplace_back([this] { work(); });
  }

  void run(float* particles, int count, FloatGrid U, FloatGrid V) {
    start();
    Job j = {particles, count, U, V, (count + advectChunk - 1) / advectChunk, 0};
    {
      std::lock_guard<std::mutex> lock(mutex);
      j.generation = ++generation;
      job = j;
      chunksDone.store(0, std::memory_order_relaxed);
      // The generation rides in the ticket's high half, so a helper still holding the last
      // step's job can take no chunk of this one.
      ticket.store((uint64_t)j.generation << 32, std::memory_order_release);
    }
    wake.notify_all();
    int mine = advectChunks(j);
    if (chunksDone.fetch_add(mine, std::memory_order_acq_rel) + mine == j.chunks) return;
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return chunksDone.load(std::memory_order_acquire) == j.chunks; });
  }

 private:
  struct Job {
    float* particles;
    int count;
    FloatGrid U, V;
    int chunks;
    uint32_t generation;
  };

  // Moves chunks of `j` until none is left; returns how many it moved.
  int advectChunks(const Job& j) {
    int moved = 0;
    uint64_t t = ticket.load(std::memory_order_acquire);
    for (;;) {
      if ((uint32_t)(t >> 32) != j.generation || (int)(uint32_t)t >= j.chunks) return moved;
      if (!ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel)) continue;
      int first = (int)(uint32_t)t * advectChunk;
      int last = first + advectChunk < j.count ? first + advectChunk : j.count;
      advectRange(j.particles, first, last, j.U, j.V);
      moved++;
      t = ticket.load(std::memory_order_acquire);
    }
  }

  void work() {
    uint32_t seen = 0;
    for (;;) {
      Job j;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return stopping || generation != seen; });
        if (stopping) return;
        seen = generation;
        j = job;
      }
      int moved = advectChunks(j);
      if (moved == 0) continue;
      if (chunksDone.fetch_add(moved, std::memory_order_acq_rel) + moved == j.chunks) {
        std::lock_guard<std::mutex> lock(mutex);
        done.notify_one();
      }
    }
  }

  std::mutex mutex;
  std::condition_variable wake, done;
  std::vector<std::thread> threads;
  Job job{};
  uint32_t generation = 0;
  std::atomic<uint64_t> ticket{0};
  std::atomic<int> chunksDone{0};
  bool started = false, stopping = false;
};

AdvectPool advectPool;

}  // namespace

// A group of particles takes its midpoint steps side by side: the processor overlaps their chains
// of dependent lookups. Each particle's arithmetic is the same as when it moves alone.
void advectRangeScalar(float* particles, int first, int last, FloatGrid U, FloatGrid V) {
  for (int base = first; base < last; base += advectLanes) {
    int lanes = last - base < advectLanes ? last - base : advectLanes;
    float x[advectLanes], y[advectLanes], remaining[advectLanes];
    int steps[advectLanes];
    bool moving[advectLanes];
    for (int l = 0; l < lanes; l++) {
      x[l] = particles[2 * (base + l)];
      y[l] = particles[2 * (base + l) + 1];
      remaining[l] = 1.0f;
      steps[l] = 0;
      moving[l] = true;
    }
    for (int stillMoving = lanes; stillMoving > 0;) {
      for (int l = 0; l < lanes; l++) {
        if (!moving[l]) continue;
        float u, v;
        velocityAt(U, V, x[l], y[l], &u, &v);
        float speed = std::sqrt(u * u + v * v);
        float h = speed * remaining[l] > maxMove ? maxMove / speed : remaining[l];
        remaining[l] -= h;
        float um, vm;
        velocityAt(U, V, x[l] + 0.5f * h * u, y[l] + 0.5f * h * v, &um, &vm);
        x[l] += h * um;
        y[l] += h * vm;
        if (!(remaining[l] > timeLeftEnd && ++steps[l] < maxMidpointSteps)) {
          moving[l] = false;
          stillMoving--;
        }
      }
    }
    for (int l = 0; l < lanes; l++) {
      particles[2 * (base + l)] = wrapCoordinate(x[l]);
      particles[2 * (base + l) + 1] = wrapCoordinate(y[l]);
    }
  }
}

bool advectRangeWide(float* particles, int first, int last, FloatGrid U, FloatGrid V) {
  if (!processorHasAvx2()) return false;
  pairVelocity(U, V, &pairedVelocity);
  if (first < last) advectWide(particles, first, last, pairedVelocity);
  return true;
}

bool advectRangeWide16(float* particles, int first, int last, FloatGrid U, FloatGrid V) {
  if (!processorHasAvx512()) return false;
  pairVelocity(U, V, &pairedVelocity);
  if (first < last) advectWide16(particles, first, last, pairedVelocity);
  return true;
}

void flowAdvect(float* particles, int count, FloatGrid U, FloatGrid V) {
  if (count <= 0) return;
  if (processorHasAvx2()) pairVelocity(U, V, &pairedVelocity);
  advectPool.run(particles, count, U, V);
}

void flowAdvectStart() {
  advectPool.start();
  std::memset(&pairedVelocity, 0, sizeof pairedVelocity);  // mapped now, not at the first step
}
