#!/usr/bin/python3
"""Makes a printed page of text: justified lines of prose set in DejaVu Serif, black on off-white.

Thirteen lines in two paragraphs (the second indented), the last line of each paragraph short, with
a page's margins round them; written as OUT (PNG, 8-bit RGB). The text detectors' checks read it as
a book page would be read: every line a long thin box, the lines covering most of the page height.
Run with /usr/bin/python3 (Debian's python3-pil and fonts-dejavu-core).
"""
import argparse
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"
PARAGRAPHS = [
    "A photograph taken at the edge of a field holds more than the player in front: the stand, "
    "the lines painted on the grass, a second player half hidden, and the ball that tells where "
    "the play is. Sorting such pictures by hand takes an evening after every match, and most of "
    "that evening goes on the frames that were never going to be kept.",
    "The program described in these pages reads each photo once, finds the people and the ball, "
    "measures how sharp the subject is and where the light falls, and proposes a crop that keeps "
    "the action in the frame. Nothing it proposes is final; the photographer keeps the last word "
    "on every picture, and the tool only saves the hours spent on the first look.",
]
LINES = 13


def wrap(draw, font, words, width):
    lines, line = [], []
    for word in words:
        trial = " ".join(line + [word])
        if line and draw.textlength(trial, font=font) > width:
            lines.append(line)
            line = [word]
        else:
            line.append(word)
    lines.append(line)
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--size", type=int, default=17, help="font size in pixels")
    args = parser.parse_args()
    try:
        font = ImageFont.truetype(FONT, args.size)
    except OSError:
        sys.exit(f"make_text_page: cannot read {FONT} (run scripts/setup.sh)")
    margin, width, leading = 2 * args.size, 31 * args.size, round(1.45 * args.size)
    probe = ImageDraw.Draw(Image.new("RGB", (1, 1)))
    indent = 2 * args.size
    laid = []  # (words, indent, justified)
    for k, paragraph in enumerate(PARAGRAPHS):
        first = 0 if k == 0 else indent
        lines = wrap(probe, font, paragraph.split(), width - first)
        for i, words in enumerate(lines):
            laid.append((words, first if i == 0 else 0, i < len(lines) - 1))
    if len(laid) != LINES:
        sys.exit(f"make_text_page: the text makes {len(laid)} lines, not {LINES}; adjust --size")
    page = Image.new("RGB", (width + 2 * margin, LINES * leading + 2 * margin), (246, 244, 238))
    draw = ImageDraw.Draw(page)
    for row, (words, first, justified) in enumerate(laid):
        y = margin + row * leading
        x = margin + first
        if not justified or len(words) == 1:
            draw.text((x, y), " ".join(words), font=font, fill=(20, 20, 20))
            continue
        inked = sum(draw.textlength(w, font=font) for w in words)
        gap = (width - first - inked) / (len(words) - 1)
        for w in words:
            draw.text((round(x), y), w, font=font, fill=(20, 20, 20))
            x += draw.textlength(w, font=font) + gap
    page.save(args.out)


if __name__ == "__main__":
    main()
