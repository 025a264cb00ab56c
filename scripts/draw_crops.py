#!/usr/bin/python3
"""Draws an auto-crop response's proposed crops on their photos, as one contact sheet.

Usage: draw_crops.py REQUEST RESPONSE SHEET.jpg|png [--columns N] [--tile PIXELS]

Each photo of the request is shown upright (as the display shows it, its orientation tag applied)
with its display crop drawn: green when the crop is to be applied, orange when its burst does not
keep it; the area outside the crop is dimmed. Under it: the photo's id, status, focus grade and
score, burst number and crop angle. Photos without a crop (skipped, focus-rejected) get their tile
with the status and reason only. Run with /usr/bin/python3 (Debian's python3-opencv).
"""
import argparse
import json
import os

import cv2
import numpy as np

GREEN, ORANGE, GREY, WHITE = (60, 200, 60), (0, 150, 255), (90, 90, 90), (255, 255, 255)


def label(tile, lines, y0):
    for k, text in enumerate(lines):
        cv2.putText(tile, text, (8, y0 + 20 * k), cv2.FONT_HERSHEY_SIMPLEX, 0.5, WHITE, 1, cv2.LINE_AA)


def tile_for(photo, result, size):
    image = None
    if not photo.get("isVideo") and os.path.isfile(photo["filePath"]):
        image = cv2.imread(photo["filePath"], cv2.IMREAD_COLOR)
    picture = np.full((size * 2 // 3, size, 3), 40, np.uint8)
    if image is not None:
        scale = min(size / image.shape[1], picture.shape[0] / image.shape[0])
        small = cv2.resize(image, (max(1, int(image.shape[1] * scale)), max(1, int(image.shape[0] * scale))),
                           interpolation=cv2.INTER_AREA)
        x0, y0 = (size - small.shape[1]) // 2, (picture.shape[0] - small.shape[0]) // 2
        crop = result.get("displayCrop") if result else None
        if crop:
            l, t = int(crop["left"] * small.shape[1]), int(crop["top"] * small.shape[0])
            r, b = int(crop["right"] * small.shape[1]), int(crop["bottom"] * small.shape[0])
            dimmed = (small * 0.45).astype(np.uint8)
            dimmed[t:b, l:r] = small[t:b, l:r]
            colour = GREEN if result.get("shouldApplyCrop") else ORANGE
            cv2.rectangle(dimmed, (l, t), (max(l, r - 1), max(t, b - 1)), colour, 2, cv2.LINE_AA)
            small = dimmed
        picture[y0:y0 + small.shape[0], x0:x0 + small.shape[1]] = small
    caption = np.full((70, size, 3), 25, np.uint8)
    if result is None:
        lines = [f"{photo['localId']}: no result"]
    else:
        lines = [f"{photo['localId']}: {result['status']}"]
        if result.get("skipReason"):
            lines.append(result["skipReason"][-48:])
        else:
            lines.append(f"{result['focusGrade']} {result['focusScore']:.2f}  burst {result['burstClusterId']}  "
                         f"angle {result['recommendedCropAngle']:.1f}")
            crop = result.get("displayCrop")
            if crop:
                lines.append("crop %.2f %.2f %.2f %.2f" % (crop["left"], crop["top"], crop["right"], crop["bottom"]))
    label(caption, lines, 20)
    return np.vstack([picture, caption])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("request")
    parser.add_argument("response")
    parser.add_argument("sheet")
    parser.add_argument("--columns", type=int, default=3)
    parser.add_argument("--tile", type=int, default=480)
    args = parser.parse_args()
    photos = json.load(open(args.request))["photos"]
    results = {r["localId"]: r for r in json.load(open(args.response))["results"]}
    tiles = [tile_for(p, results.get(p["localId"]), args.tile) for p in photos]
    if not tiles:
        raise SystemExit("draw_crops: the request has no photos")
    columns = max(1, min(args.columns, len(tiles)))
    blank = np.zeros_like(tiles[0])
    tiles += [blank] * (-len(tiles) % columns)
    rows = [np.hstack(tiles[k:k + columns]) for k in range(0, len(tiles), columns)]
    if not cv2.imwrite(args.sheet, np.vstack(rows)):
        raise SystemExit(f"draw_crops: cannot write {args.sheet}")
    print(f"contact sheet: {args.sheet}")


if __name__ == "__main__":
    main()
