#!/usr/bin/python3
"""Measures how dark the show's pictures are, frame by frame:

  tools/measure/picture.py DIR [FROM TO] [--fps N] [--step SECONDS]

DIR holds numbered PNG frames from `brelloc-capture --frames DIR --fps N --size 640x360` (frame
n at n / N seconds; N defaults to 30). Capture at 15 fps or more: the opening's swarm takes at
most four simulation steps a frame, so at lower rates it falls behind the music and the frames
are not the show's. For one frame every SECONDS (default 1) from FROM to TO seconds (default
all) it prints the mean luma (0..255, Rec. 601 weights) and the share of near-black pixels (luma
below 16), marks near-black screens (at least 95 % near-black pixels), and sums the stretch up.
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


def option(args, name, default):
    """The value after `name` in args (removed from them), or default."""
    if name not in args:
        return default
    i = args.index(name)
    value = float(args[i + 1])
    del args[i:i + 2]
    return value


def main():
    args = sys.argv[1:]
    fps = option(args, "--fps", 30.0)
    step = option(args, "--step", 1.0)
    folder = args[0]
    first = float(args[1]) if len(args) > 1 else 0.0
    last = float(args[2]) if len(args) > 2 else 1e9
    frames = {int(n[:-4]): n for n in os.listdir(folder) if n.endswith(".png") and n[:-4].isdigit()}
    means, shares, black = [], [], []
    wanted = []
    k = 0
    while frames and k * step <= min(last, max(frames) / fps):
        if k * step >= first:
            wanted.append(k * step)
        k += 1
    for second in wanted:
        frame = round(second * fps)
        if frame not in frames:
            print(f"{second:7.2f} s  no frame {frame}")
            continue
        name = frames[frame]
        y = luma(read_png(os.path.join(folder, name)))
        share = float((y < NEAR_BLACK).mean())
        means.append(y.mean())
        shares.append(share)
        if share >= BLACK_SCREEN:
            black.append(second)
        print(f"{second:7.2f} s  mean luma {y.mean():6.1f}  near black {100 * share:5.1f} %"
              f"{'  BLACK' if share >= BLACK_SCREEN else ''}")
    print(f"{len(means)} frames: mean luma {np.mean(means):.1f}, near-black pixels "
          f"{100 * np.mean(shares):.1f} %, near-black screens at {black}")


if __name__ == "__main__":
    main()
