#!/usr/bin/python3
"""Makes posed check-in groups with known faces, for measuring the face analysis.

Three to five guests (the astronaut and Grace Hopper cut-outs of make_sample_photos.py, mirrored
and sized at random, all looking at the camera) stand in a row in front of one of three
generated backdrops: a plain wall, a fabric covered in round prints, and a stair corner (pale
steps with a dark corner). Some shirts get round prints too. These are the textures on which
face detectors fire: rings with dots look like eyes in a face, a dark corner like a head's shadow.

Writes OUT/photos/*.jpg and OUT/truth.json: for every photo its faces as pixel boxes
(x, y, w, h, top-left origin) and whether each looks at the camera. The public-domain source
photos themselves are listed too (the astronaut and Grace Hopper with one face each, darknet's
person.jpg, a person seen from behind, with none). Run with /usr/bin/python3.
"""
import argparse
import json
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_photos as samples  # noqa: E402

# The source photos' faces (top-left pixels) as a person would box them, forehead to chin.
REAL = [
    (samples.SOURCES[0], [(177, 66, 95, 95)]),
    (samples.SOURCES[1], [(153, 85, 228, 228)]),
    (samples.SOURCES[2], []),
]
BACKDROPS = ["wall", "prints", "stairs"]


def round_print(canvas, cx, cy, r, rng):
    """A round print: a disc with a ring and a few dark dots inside, like a button or a flower, or
    a smiley (two eyes and a smiling mouth)."""
    base = rng.uniform(40, 230, 3)
    cv2.circle(canvas, (int(cx), int(cy)), int(r), base.tolist(), -1, cv2.LINE_AA)
    if rng.random() < 0.35:
        dark = (base * 0.2).tolist()
        for side in (-1, 1):
            cv2.ellipse(canvas, (int(cx + side * 0.35 * r), int(cy - 0.25 * r)), (max(1, int(0.1 * r)), max(1, int(0.16 * r))),
                        0, 0, 360, dark, -1, cv2.LINE_AA)
        cv2.ellipse(canvas, (int(cx), int(cy + 0.1 * r)), (int(0.5 * r), int(0.4 * r)), 0, 20, 160, dark,
                    max(1, int(0.08 * r)), cv2.LINE_AA)
        return
    cv2.circle(canvas, (int(cx), int(cy)), int(r * 0.8), (base * 0.45).tolist(), max(1, int(r * 0.1)), cv2.LINE_AA)
    for k in range(int(rng.integers(2, 5))):
        a = rng.uniform(0, 2 * np.pi)
        d = rng.uniform(0.2, 0.5) * r
        cv2.circle(canvas, (int(cx + d * np.cos(a)), int(cy + d * np.sin(a))), max(1, int(r * rng.uniform(0.08, 0.16))),
                   (base * 0.25).tolist(), -1, cv2.LINE_AA)


def backdrop(kind, width, height, rng, face):
    if kind == "wall":
        return samples.backdrop(width, height)
    if kind == "prints":
        canvas = np.empty((height, width, 3), np.float32)
        canvas[:] = rng.uniform(90, 200, 3)
        canvas += rng.normal(0, 6, canvas.shape).astype(np.float32)
        for _ in range(int(width * height / (face * face * 2.2))):
            round_print(canvas, rng.uniform(0, width), rng.uniform(0, height), face * rng.uniform(0.25, 0.6), rng)
        return canvas
    # Stairs: pale treads and risers running down to the right, a dark corner where they meet the wall.
    canvas = np.empty((height, width, 3), np.float32)
    canvas[:] = (185, 190, 195)
    step = int(face * 1.3)
    for y in range(0, height, step):
        cv2.rectangle(canvas, (0, y), (width, y + step // 3), (120, 125, 130), -1)
        cv2.line(canvas, (0, y), (width, y), (60, 60, 65), 2, cv2.LINE_AA)
    corner = np.array([[0, 0], [int(0.3 * width), 0], [int(0.12 * width), int(0.45 * height)], [0, int(0.5 * height)]])
    cv2.fillPoly(canvas, [corner], (35, 32, 30), cv2.LINE_AA)
    corner2 = np.array([[width, 0], [int(0.75 * width), 0], [int(0.9 * width), int(0.5 * height)], [width, int(0.55 * height)]])
    cv2.fillPoly(canvas, [corner2], (28, 26, 25), cv2.LINE_AA)
    canvas = cv2.GaussianBlur(canvas, (0, 0), 1.5)
    canvas += rng.normal(0, 4, canvas.shape).astype(np.float32)
    return canvas


def group(index, width, height, kind):
    rng = np.random.default_rng(1000 + index)
    count = 3 + index % 3
    face = height * rng.uniform(0.07, 0.11)
    canvas = backdrop(kind, width, height, rng, face)
    sources = samples.face_guests()
    slot = width / (count + 0.6)
    faces = []
    for m in range(count):
        image, alpha, (fx, fy, fw, fh) = sources[int(rng.integers(0, len(sources)))]
        mirror = rng.random() < 0.5
        size = face * rng.uniform(0.9, 1.1)
        scale = size / fh
        gw = max(1, round(image.shape[1] * scale))
        face_y = height * rng.uniform(0.3, 0.42)
        keep = min(image.shape[0], int((height - face_y) / scale + fy + fh) + 2)
        scaled = cv2.resize(image[:keep], (gw, max(1, round(keep * scale))), interpolation=cv2.INTER_AREA)
        a = cv2.resize(alpha[:keep], (gw, scaled.shape[0]), interpolation=cv2.INTER_AREA)
        scaled = np.ascontiguousarray(scaled[:, ::-1] if mirror else scaled)
        a = np.ascontiguousarray(a[:, ::-1] if mirror else a)
        fx_s = gw - (fx + fw) * scale if mirror else fx * scale
        if kind != "wall" and rng.random() < 0.6:
            # A printed shirt: round prints on the chest, below the chin.
            for _ in range(int(rng.integers(1, 4))):
                round_print(scaled, fx_s + rng.uniform(-0.3, 1.3) * fw * scale,
                            (fy + fh * rng.uniform(1.6, 2.6)) * scale, size * rng.uniform(0.25, 0.45), rng)
        x0 = int(slot * (m + 0.8) - fx_s - fw * scale / 2)
        y0 = int(face_y - fy * scale - fh * scale / 2)
        samples.paste(canvas, scaled * rng.uniform(0.9, 1.08), x0, y0, a)
        faces.append([x0 + fx_s, y0 + fy * scale, fw * scale, fh * scale])
    return canvas, faces


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--count", type=int, default=12, help="composites (backdrops in turn)")
    parser.add_argument("--width", type=int, default=1600)
    parser.add_argument("--height", type=int, default=1067)
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(os.path.join(out, "photos"), exist_ok=True)
    truth = {}
    for path, faces in REAL:
        truth[path] = {"faces": faces, "cameraLooking": [True] * len(faces)}
    for i in range(args.count):
        kind = BACKDROPS[i % len(BACKDROPS)]
        canvas, faces = group(i, args.width, args.height, kind)
        path = os.path.join(out, "photos", f"group{i + 1:02d}_{kind}.jpg")
        cv2.imwrite(path, np.clip(canvas, 0, 255).astype(np.uint8), [cv2.IMWRITE_JPEG_QUALITY, 92])
        truth[path] = {"faces": [[round(v, 1) for v in f] for f in faces], "cameraLooking": [True] * len(faces)}
    with open(os.path.join(out, "truth.json"), "w") as f:
        json.dump(truth, f, indent=1)


if __name__ == "__main__":
    main()
