#!/usr/bin/python3
"""Where the opening's camera looks on the flow picture, second by second:

  tools/measure/flow_view.py [data/flowthing.jpg] [OUT_DIR]

For every second of the opening (0 to 33 s) it prints the part of the 128 x 128 flow picture
that the 640 x 360 screen shows (bounding box of the visible picture cells, the share of the
picture on screen, and the share of its open cells, where the swarm can go, on screen), and with OUT_DIR writes OUT_DIR/view-SS.png: the flow picture as the camera
sees it at that second (particles left out), to lay the picture out for the camera.
The camera is the flow scene's: eye, target, 55 degree field of view and roll from the song
position, the picture plane at z = 0 with cell (x, y) at (64 - x, 64 - y).
Needs numpy (Debian: python3-numpy) and ImageMagick's convert.
"""
import math
import os
import subprocess
import sys

import numpy as np

from picture import read_png

PI = 3.141582653589793
PATTERN = 60.0 * 16.0 / 130.0
WIDTH, HEIGHT = 640, 360


def cos_ease(x):
    return 0.0 if x < 0 else 1.0 if x > 1 else 1.0 - (math.cos(x * PI) * 0.5 + 0.5)


def camera(t):
    """Eye, target and roll (degrees) of the flow scene at song position t (patterns)."""
    s = min(max((t - 4.0) * 2.0, 0.0), 1.0)
    keep = 1.0 - s * s
    close = 1.0 - keep
    swing = 1.0 - cos_ease((t - 0.5) * 0.5)
    tilt = 1.0 - cos_ease((t - 1.0) * 0.333)
    eye = np.array([keep * (4 * math.sin(PI * t) - 55 * swing) - 6 * close,
                    keep * 2.4 * math.sin(2 * PI * t) - 4.5 * close,
                    keep * (1 - 0.5 * swing) * -(7 * t + 44) + 2 * (1 - 4 * cos_ease(10 * close)) + 5 * close])
    target = np.array([keep * 20 * swing - 6 * close, -keep * 30 * tilt - 4.5 * close, 8 * keep + 25 * close])
    return eye, target, 40 * tilt - 40 * close * close


def view_basis(eye, target, roll):
    """Right, up and forward unit vectors of the view, the roll turning right and up."""
    forward = target - eye
    forward /= np.linalg.norm(forward)
    right = np.cross(forward, [0.0, 1.0, 0.0])
    right /= np.linalg.norm(right)
    up = np.cross(right, forward)
    a = math.radians(roll)
    # The projection turns eye coordinates by +roll about the view axis; a screen axis is the
    # eye axis turned back.
    return (math.cos(a) * right - math.sin(a) * up, math.sin(a) * right + math.cos(a) * up, forward)


def view(t, picture):
    """The picture plane as the screen shows it at t: an image, and picture (x, y) per pixel."""
    eye, target, roll = camera(t)
    right, up, forward = view_basis(eye, target, roll)
    f = 1.0 / math.tan(math.radians(55.0) / 2)
    xs = ((np.arange(WIDTH) + 0.5) / WIDTH * 2 - 1) * (WIDTH / HEIGHT) / f
    ys = (1 - (np.arange(HEIGHT) + 0.5) / HEIGHT * 2) / f
    rays = forward[None, None, :] + xs[None, :, None] * right[None, None, :] + ys[:, None, None] * up[None, None, :]
    hit = -eye[2] / rays[:, :, 2]
    points = eye[None, None, :] + hit[:, :, None] * rays
    px, py = 64.0 - points[:, :, 0], 64.0 - points[:, :, 1]
    valid = (hit > 0) & (px >= 0) & (px < 128) & (py >= 0) & (py < 128)
    image = np.zeros((HEIGHT, WIDTH, 3), np.uint8)
    ix, iy = np.clip(px.astype(int), 0, 127), np.clip(py.astype(int), 0, 127)
    image[valid] = picture[iy[valid], ix[valid]]
    image[~valid] = (40, 0, 0)
    return image, px[valid], py[valid]


def write_png(path, image):
    header = f"P6 {image.shape[1]} {image.shape[0]} 255\n".encode()
    subprocess.run(["convert", "ppm:-", path], input=header + image.tobytes(), check=True)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "data/flowthing.jpg"
    out = sys.argv[2] if len(sys.argv) > 2 else None
    picture = read_png(path)
    if out:
        os.makedirs(out, exist_ok=True)
    for second in range(0, 34):
        image, px, py = view(second / PATTERN, picture)
        share = open_share = 0.0
        if len(px):
            cells = np.unique(np.clip(py.astype(int), 0, 127) * 128 + np.clip(px.astype(int), 0, 127))
            share = len(cells) / 128.0 / 128.0
            open_cells = picture[:, :, 0].reshape(-1) > 128
            open_share = open_cells[cells].sum() / max(1, open_cells.sum())
            box = f"x {px.min():5.1f}..{px.max():5.1f}  y {py.min():5.1f}..{py.max():5.1f}"
        else:
            box = "nothing of the picture"
        print(f"{second:2d} s: {box}  ({100 * share:4.1f} % of the picture, "
              f"{100 * open_share:5.1f} % of its open cells on screen)")
        if out:
            write_png(os.path.join(out, f"view-{second:02d}.png"), image)


if __name__ == "__main__":
    main()
