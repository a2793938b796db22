#!/usr/bin/python3
"""How much of the opening's swarm the scene lights, and how much of that light reaches the screen:

  tools/measure/swarm_light.py [SECONDS...]        (default 1 to 10 s)

Run from the repository root after a build: it runs build/tools/flow_frames/swarm_positions,
which moves the swarm through data/flowthing.jpg as the show does, and for every second given
prints how many particles are lit (their colour above black), the sum of their red colour as the
scene draws it before its colour scale, and an estimate of the light on a 640 x 360 screen: the
lit colour of every particle in view, times its sprite's area on the screen (size over depth,
squared), in arbitrary units. The scene lights only the particles near the picture's middle early
on, so a flow picture that gathers the swarm there gives the early seconds more light. The figures
compare flow pictures; the frames themselves (picture.py) decide.
Needs numpy (Debian: python3-numpy).
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

from flow_view import PATTERN, WIDTH, HEIGHT, camera, view_basis

TOOL = "build/tools/flow_frames/swarm_positions"


def screen_light(swarm, second):
    """Sum of lit colour times on-screen sprite area (x 10^4) of the particles in view."""
    eye, target, roll = camera(second / PATTERN)
    right, up, forward = view_basis(eye, target, roll)
    f = 1.0 / math.tan(math.radians(55.0) / 2)
    points = np.stack([64.0 - swarm[:, 0], 64.0 - swarm[:, 1], np.zeros(len(swarm))], 1) - eye
    depth = points @ forward
    ahead = depth > 0
    safe = np.where(ahead, depth, 1.0)
    x = (points @ right) / safe * f / (WIDTH / HEIGHT)
    y = (points @ up) / safe * f
    seen = ahead & (np.abs(x) <= 1) & (np.abs(y) <= 1) & (swarm[:, 2] > 0)
    return float((swarm[seen, 2] * (swarm[seen, 3] / depth[seen]) ** 2).sum() * 1e4)


def main():
    seconds = [float(s) for s in sys.argv[1:]] or [float(s) for s in range(1, 11)]
    seconds.sort()
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([TOOL, folder] + [str(s) for s in seconds], check=True)
        for second in seconds:
            swarm = np.fromfile(os.path.join(folder, f"swarm-{second:.2f}.f32"), np.float32).reshape(-1, 4)
            lit = swarm[:, 2] > 0
            print(f"{second:6.2f} s  lit particles {lit.sum():5d} ({100 * lit.mean():4.1f} %)  "
                  f"lit red {swarm[:, 2].sum():7.0f}  screen light {screen_light(swarm, second):7.0f}")


if __name__ == "__main__":
    main()
