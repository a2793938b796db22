#!/usr/bin/python3
"""Measures how dark the show's pictures are, frame by frame:

  tools/measure/picture.py DIR [FROM TO]

DIR holds numbered PNG frames from `brelloc-capture --frames DIR --fps 1 --size 640x360`
(frame n at n seconds). For every frame from FROM to TO seconds (default all) it prints the mean
luma (0..255, Rec. 601 weights) and the share of near-black pixels (luma below 16), marks
near-black screens (at least 95 % near-black pixels), and sums the stretch up.
Needs numpy (Debian: python3-numpy) and ImageMagick's convert.
"""
import os
import subprocess
import sys

import numpy as np

NEAR_BLACK = 16          # luma below this is near black
BLACK_SCREEN = 0.95      # a screen with this share of near-black pixels reads as black


def read_png(path):
    """The picture as a (height, width, 3) uint8 array, through ImageMagick."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                         stdout=subprocess.PIPE).stdout
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(ppm[pos + 1:pos + 1 + width * height * 3], np.uint8).reshape(height, width, 3)


def luma(picture):
    return picture.astype(np.float64) @ np.array([0.299, 0.587, 0.114])


def main():
    folder = sys.argv[1]
    first = float(sys.argv[2]) if len(sys.argv) > 2 else 0.0
    last = float(sys.argv[3]) if len(sys.argv) > 3 else 1e9
    names = sorted(n for n in os.listdir(folder) if n.endswith(".png"))
    means, shares, black = [], [], []
    for name in names:
        second = int(name[:-4])
        if not first <= second <= last:
            continue
        y = luma(read_png(os.path.join(folder, name)))
        share = float((y < NEAR_BLACK).mean())
        means.append(y.mean())
        shares.append(share)
        if share >= BLACK_SCREEN:
            black.append(second)
        print(f"{second:4d} s  mean luma {y.mean():6.1f}  near black {100 * share:5.1f} %"
              f"{'  BLACK' if share >= BLACK_SCREEN else ''}")
    print(f"{len(means)} frames: mean luma {np.mean(means):.1f}, near-black pixels "
          f"{100 * np.mean(shares):.1f} %, near-black screens at {black}")


if __name__ == "__main__":
    main()
