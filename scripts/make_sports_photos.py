#!/usr/bin/python3
"""Makes sports photos, a user's hand crops in one style, and the train-crop and auto-crop requests.

The player is the walker of darknet's person.jpg (public domain, seen from behind, no face), cut
along her outline and stood on a generated pitch: scikit-image's grass texture (CC0) tinted
green, mowing stripes, white lines and a dark stand under a pale sky. Every photo holds one
player, placed and sized differently, sometimes mirrored.

Training photos (OUT/train/*.jpg) carry the crop a user made by hand, all in one style: the
player's height is FILL of the crop's height, HEADROOM of the crop's height above her head, the
crop ASPECT wide (in pixels) and centred on her. Auto-crop photos (OUT/crop/*.jpg): a burst of
three frames 0.5 s apart (the middle one out of focus), a later frame, a frame stored turned a
quarter anticlockwise with the EXIF orientation 6 that shows it upright ("BC"), a video and a
missing file. With --count N and no training photos it writes N auto-crop photos 3 s apart
instead, each its own burst (the benchmark's set). With --football it writes only OUT/football.jpg:
the player large, a drawn football (white with black pentagons, lit from the top left, its
shadow on the grass) at her feet, her box and the ball's in OUT/truth.json.

Writes OUT/train.json (train-crop request), OUT/crop.json (auto-crop request, default profile),
OUT/truth.json (the style and every photo's player box in display fractions). Paths are absolute.
Run with /usr/bin/python3 (Debian's python3-opencv and python3-numpy).
"""
import argparse
import json
import os
import struct
import sys
from concurrent.futures import ProcessPoolExecutor

import cv2
import numpy as np

PERSON = "/usr/share/darknet/data/person.jpg"
GRASS = "/usr/lib/python3/dist-packages/skimage/data/grass.png"
# The walker's outline in person.jpg pixels: her head as an ellipse (centre, half axes) and her
# body, boots included, as a polygon; and the box a person would draw round her.
HEAD = (234, 116, 17, 19)
BODY = [(214, 128), (246, 124), (262, 150), (270, 200), (275, 250), (268, 268), (258, 270), (252, 300),
        (250, 345), (262, 365), (262, 374), (208, 374), (208, 330), (204, 290), (202, 245), (192, 240),
        (190, 180), (196, 140)]
PERSON_BOX = (190, 96, 276, 374)  # left, top, right, bottom

FILL, HEADROOM, ASPECT = 0.6, 0.12, 1.5
START_TIME = 1_750_000_000.0

SUBJECT = {"subjectMode": "primaryOnly", "duelSharpnessRatio": 0.72, "duelScaleRatio": 0.65,
           "duelMaxGapFactor": 0.55, "groupMinScoreRatio": 0.65, "fallbackToSaliency": True}
FOCUS = {"enableFocusGate": True, "sharpThreshold": 0.52, "softThreshold": 0.35, "backFocusRatio": 1.35,
         "motionBlurThreshold": 0.35, "cropFocusScope": "allPhotos", "sportsBurstEnabled": True,
         "burstMaxGapSeconds": 2.0, "burstKeepTopCount": 1}
CONFIG = {"analysisMaxPixelSize": 1600, "maxConcurrency": 4, "aspectRatioMode": "fromProfile",
          "leadRoomStrength": 1.0, "protectHead": True, "protectFeet": True, "minCropScale": 0.3,
          "autoVerifyTilt": True, "focus": FOCUS, "subject": SUBJECT,
          "edgeClean": {"enabled": True, "strength": 0.75, "maxTrimFraction": 0.2, "borderRingFraction": 0.06}}
DEFAULT_PROFILE = {"name": "Default Sports 3:2", "version": 1, "preferredAspect": 1.5, "fillHeight": 0.72,
                   "headroomRatio": 0.11, "footroomRatio": 0.12, "leadRoomBias": 0.08,
                   "recommendedSharpThreshold": 0.52, "trainMeanIoU": 0, "sampleCount": 0, "samples": []}

# Training photos: (player centre x, player height, mirrored), fractions of the frame.
TRAIN = [(0.42, 0.42, False), (0.55, 0.38, True), (0.5, 0.46, False), (0.6, 0.36, False),
         (0.45, 0.4, True), (0.52, 0.44, True), (0.4, 0.37, False), (0.58, 0.41, True)]


def cutout():
    image = cv2.imread(PERSON, cv2.IMREAD_COLOR)
    if image is None:
        sys.exit(f"make_sports_photos: cannot read {PERSON} (run scripts/setup.sh)")
    mask = np.zeros(image.shape[:2], np.uint8)
    cx, cy, ax, ay = HEAD
    cv2.ellipse(mask, (cx, cy), (ax, ay), 0, 0, 360, 255, -1)
    cv2.fillPoly(mask, [np.array(BODY, np.int32)], 255)
    alpha = cv2.GaussianBlur(mask.astype(np.float32) / 255, (0, 0), sigmaX=1.2)
    l, t, r, b = PERSON_BOX
    return image[t:b, l:r].astype(np.float32), alpha[t:b, l:r]


def pitch(width, height, seed):
    grass = cv2.imread(GRASS, cv2.IMREAD_GRAYSCALE)
    if grass is None:
        sys.exit(f"make_sports_photos: cannot read {GRASS} (run scripts/setup.sh)")
    tile = max(64, width // 6)
    grass = cv2.resize(grass, (tile, tile), interpolation=cv2.INTER_AREA).astype(np.float32) / 255
    texture = np.tile(grass, (height // tile + 1, width // tile + 1))[:height, :width]
    canvas = np.empty((height, width, 3), np.float32)
    canvas[..., 0] = 40 + 50 * texture   # blue
    canvas[..., 1] = 95 + 90 * texture   # green
    canvas[..., 2] = 45 + 55 * texture   # red
    # Mowing stripes across the pitch.
    stripes = (np.arange(width) // max(1, width // 8)) % 2 == 0
    canvas[:, stripes] *= 0.9
    horizon = int(0.22 * height)
    canvas[:horizon] = (225, 205, 185)  # pale sky (BGR)
    stand = (int(0.12 * height), horizon)
    rng = np.random.default_rng(seed)
    seats = rng.uniform(40, 110, (stand[1] - stand[0], width, 1)).astype(np.float32)
    canvas[stand[0]:stand[1]] = np.concatenate([seats * 0.9, seats * 0.8, seats], axis=2)
    line = max(2, height // 150)
    cv2.line(canvas, (0, int(0.3 * height)), (width, int(0.3 * height)), (235, 240, 240), line, cv2.LINE_AA)
    cv2.line(canvas, (int(0.18 * width), height), (int(0.3 * width), int(0.3 * height)), (235, 240, 240), line,
             cv2.LINE_AA)
    cv2.ellipse(canvas, (int(0.75 * width), int(0.62 * height)), (int(0.2 * width), int(0.1 * height)), 0, 0, 360,
                (235, 240, 240), line, cv2.LINE_AA)
    return canvas


def place(width, height, centre_x, player_height, feet_y=None):
    """The player's box in pixels (left, top, right, bottom) for a centre, a height and feet line.
    The feet line defaults to the lowest from which the style's crop still fits in the frame."""
    l, t, r, b = PERSON_BOX
    if feet_y is None:
        feet_y = 0.98 - (1 - HEADROOM - FILL) / FILL * player_height
    ph = player_height * height
    pw = ph * (r - l) / (b - t)
    bottom = feet_y * height
    return centre_x * width - pw / 2, bottom - ph, centre_x * width + pw / 2, bottom


def football(canvas, cx, cy, radius):
    """Draws a football of `radius` pixels centred at (cx, cy): the pentagons of a truncated
    icosahedron (the twelve vertices of an icosahedron, turned a little) on a white shaded sphere."""
    size = int(2 * radius) + 4
    supersample = 4
    ys, xs = (np.mgrid[0:size * supersample, 0:size * supersample].astype(np.float32) / supersample - size / 2) / radius
    inside = (xs ** 2 + ys ** 2 <= 1).astype(np.float32)
    zs = np.sqrt(np.clip(1 - xs ** 2 - ys ** 2, 0, 1))
    phi = (1 + 5 ** 0.5) / 2
    vertices = np.array([v for a in (-1, 1) for b in (-phi, phi) for v in ((0, a, b), (a, b, 0), (b, 0, a))],
                        np.float32)
    vertices /= np.linalg.norm(vertices, axis=1, keepdims=True)
    vertices = vertices @ cv2.Rodrigues(np.array([0.5, 0.3, 0.2], np.float32))[0].T
    # A point is on a pentagon when it lies close enough to one of the twelve vertex directions.
    black = np.tensordot(vertices, np.stack([xs, ys, zs]), axes=1).max(axis=0) > 0.93
    light = np.array([-0.5, -0.6, 0.62]) / np.linalg.norm([-0.5, -0.6, 0.62])
    shade = 0.35 + 0.65 * np.clip(xs * light[0] + ys * light[1] + zs * light[2], 0, 1)
    value = cv2.resize((np.where(black, 0.12, 0.95) * shade * 255).astype(np.float32), (size, size),
                       interpolation=cv2.INTER_AREA)
    alpha = cv2.resize(inside, (size, size), interpolation=cv2.INTER_AREA)
    shadow = np.zeros(canvas.shape[:2], np.float32)
    cv2.ellipse(shadow, (int(cx + 0.35 * radius), int(cy + 0.9 * radius)), (int(1.1 * radius), int(0.35 * radius)),
                0, 0, 360, 1, -1)
    canvas *= (1 - 0.45 * cv2.GaussianBlur(shadow, (0, 0), sigmaX=max(1.0, radius / 5)))[..., None]
    x0, y0 = int(cx - size / 2), int(cy - size / 2)
    part = canvas[y0:y0 + size, x0:x0 + size]
    a = alpha[:part.shape[0], :part.shape[1], None]
    part[:] = a * value[:part.shape[0], :part.shape[1], None] + (1 - a) * part


def render(args):
    (path, width, height, box, mirror, blur, seed, noise, quality, turned, ball) = args
    canvas = pitch(width, height, seed)
    image, alpha = cutout()
    left, top, right, bottom = box
    pw, ph = max(1, round(right - left)), max(1, round(bottom - top))
    interp = cv2.INTER_CUBIC if ph > image.shape[0] else cv2.INTER_AREA
    scaled, a = cv2.resize(image, (pw, ph), interpolation=interp), cv2.resize(alpha, (pw, ph), interpolation=interp)
    if mirror:
        scaled, a = scaled[:, ::-1], a[:, ::-1]
    x0, y0 = round(left), round(top)
    x1, y1 = min(width, x0 + pw), min(height, y0 + ph)
    part, a = scaled[: y1 - y0, : x1 - x0], np.clip(a[: y1 - y0, : x1 - x0, None], 0, 1)
    canvas[y0:y1, x0:x1] = a * part + (1 - a) * canvas[y0:y1, x0:x1]
    if ball:
        football(canvas, *ball)
    if blur:
        canvas = cv2.GaussianBlur(canvas, (0, 0), sigmaX=max(2.5, width / 350))
    if noise:
        canvas += np.random.default_rng(seed).normal(0, noise, canvas.shape).astype(np.float32)
    out = np.clip(canvas, 0, 255).astype(np.uint8)
    if turned:
        # Stored a quarter turn anticlockwise; orientation 6 turns it back clockwise for display.
        out = cv2.rotate(out, cv2.ROTATE_90_COUNTERCLOCKWISE)
    ok, data = cv2.imencode(".jpg", out, [cv2.IMWRITE_JPEG_QUALITY, quality])
    if not ok:
        sys.exit(f"make_sports_photos: cannot encode {path}")
    data = data.tobytes()
    if turned:
        data = data[:2] + exif_orientation(6) + data[2:]
    with open(path, "wb") as f:
        f.write(data)
    return path


def exif_orientation(value):
    """An APP1 segment holding one little-endian IFD with the orientation tag."""
    tiff = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 1) + struct.pack("<HHIHH", 0x0112, 3, 1, value, 0)
    tiff += struct.pack("<I", 0)
    body = b"Exif\x00\x00" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body


def user_crop(box, width, height):
    """The user's crop in the style, in fractions: centred on the player, FILL and HEADROOM of its
    height, ASPECT wide in pixels, kept inside the frame."""
    left, top, right, bottom = box
    h = (bottom - top) / FILL
    w = ASPECT * h
    cx = (left + right) / 2
    crop_top = top - HEADROOM * h
    crop_left = min(max(cx - w / 2, 0), width - w)
    return [crop_left / width, crop_top / height, (crop_left + w) / width, (crop_top + h) / height]


def fractions(box, width, height):
    return [box[0] / width, box[1] / height, box[2] / width, box[3] / height]


def crop_photo(local_id, path, time, orientation="AB", video=False):
    return {"localId": local_id, "filePath": path, "fileName": os.path.basename(path), "captureTimestamp": time,
            "orientation": orientation, "alreadyCropped": False, "existingRating": 0, "isVideo": video}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--width", type=int, default=1800)
    parser.add_argument("--height", type=int, default=1200)
    parser.add_argument("--count", type=int, default=0, help="only N auto-crop photos one second apart")
    parser.add_argument("--noise", type=float, default=0, help="sensor noise (grey levels), for realistic file sizes")
    parser.add_argument("--quality", type=int, default=90)
    parser.add_argument("--football", action="store_true", help="only the photo of the player with a ball at her feet")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    w, h = args.width, args.height
    out = os.path.abspath(args.out)
    for folder in [""] if args.football else ["train", "crop"]:
        os.makedirs(os.path.join(out, folder), exist_ok=True)
    jobs, truth = [], {"style": {"fillHeight": FILL, "headroomRatio": HEADROOM, "preferredAspect": ASPECT},
                       "players": {}}

    def add(local_id, path, box, mirror=False, blur=False, turned=False, ball=None):
        jobs.append((path, w, h, box, mirror, blur, len(jobs) + 1, args.noise, args.quality, turned, ball))
        truth["players"][local_id] = fractions(box, w, h)

    train_photos, crop_photos = [], []
    if args.football:
        # A ball of a real one's size beside her boots: 22 cm to a player of about 1.7 m.
        box = place(w, h, 0.42, 0.75, feet_y=0.92)
        radius = 0.06 * (box[3] - box[1])
        ball = (box[2] + 0.6 * radius, box[3] - radius, radius)
        add("football", os.path.join(out, "football.jpg"), box, ball=ball)
        truth["ball"] = fractions((ball[0] - radius, ball[1] - radius, ball[0] + radius, ball[1] + radius), w, h)
    elif args.count:
        rng = np.random.default_rng(7)
        for k in range(args.count):
            path = os.path.join(out, "crop", f"play{k + 1:03d}.jpg")
            box = place(w, h, rng.uniform(0.3, 0.7), rng.uniform(0.3, 0.5))
            add(f"p{k + 1}", path, box, mirror=bool(k % 2))
            crop_photos.append(crop_photo(f"p{k + 1}", path, START_TIME + 3 * k))
    else:
        for k, (cx, ph, mirror) in enumerate(TRAIN):
            path = os.path.join(out, "train", f"train{k + 1:02d}.jpg")
            box = place(w, h, cx, ph)
            add(f"t{k + 1}", path, box, mirror)
            l, t, r, b = user_crop(box, w, h)
            train_photos.append({"localId": f"t{k + 1}", "filePath": path, "fileName": os.path.basename(path),
                                 "orientation": "AB", "cropLeft": l, "cropTop": t, "cropRight": r, "cropBottom": b,
                                 "cropAngle": 0.0, "isVideo": False})
        time = START_TIME
        for k in range(3):  # the burst, its middle frame out of focus
            path = os.path.join(out, "crop", f"burst_{k + 1}.jpg")
            add(f"burst{k + 1}", path, place(w, h, 0.45 + 0.01 * k, 0.4), blur=k == 1)
            crop_photos.append(crop_photo(f"burst{k + 1}", path, time + 0.5 * k))
        path = os.path.join(out, "crop", "later.jpg")
        add("later", path, place(w, h, 0.6, 0.36), mirror=True)
        crop_photos.append(crop_photo("later", path, time + 10))
        path = os.path.join(out, "crop", "turned.jpg")
        add("turned", path, place(w, h, 0.4, 0.42), turned=True)
        crop_photos.append(crop_photo("turned", path, time + 20, orientation="BC"))
        crop_photos.append(crop_photo("video", os.path.join(out, "crop", "clip.mov"), time + 30, video=True))
        crop_photos.append(crop_photo("missing", os.path.join(out, "crop", "missing.jpg"), time + 31))

    with ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        list(pool.map(render, jobs))

    if train_photos:
        with open(os.path.join(out, "train.json"), "w") as f:
            json.dump({"version": 1, "profileName": "Pitch portrait 3:2", "includeFullFrameSamples": False,
                       "analysisMaxPixelSize": 1600, "maxConcurrency": 4, "subject": SUBJECT,
                       "photos": train_photos}, f, indent=2)
    if crop_photos:
        with open(os.path.join(out, "crop.json"), "w") as f:
            json.dump({"version": 1, "config": CONFIG, "profile": DEFAULT_PROFILE, "photos": crop_photos}, f, indent=2)
    with open(os.path.join(out, "truth.json"), "w") as f:
        json.dump(truth, f, indent=2)


if __name__ == "__main__":
    main()
