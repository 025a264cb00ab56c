#!/usr/bin/python3
"""Makes reference photos and photos to search for the face modes, from the public-domain portraits
that the set-up installs (NASA's astronaut from python3-skimage, the US Navy portrait of Grace
Hopper from facedetect) and a photo without people (NASA's public-domain Hubble deep field, from
python3-skimage: the rocket and coffee photos there each hold a shape the model pack reads as a face).

Writes into OUT:
  refs/astronaut.jpg, refs/hopper.jpg     the portraits as they are, as references
  photos/img1_astronaut.jpg               the astronaut re-framed: a closer crop, scaled up
  photos/img2_astronaut_turned.jpg        the astronaut with its pixels stored turned a quarter to
                                          the left and EXIF orientation 6, so it is upright only when
                                          the tag is applied (upright 620 x 540)
  photos/img3_hopper.jpg                  Grace Hopper re-framed
  photos/img10_pair.jpg                   the two side by side (astronaut left, Hopper right)
  photos/img4_hubble.jpg                  no people
  photos/img5_corrupt.jpg                 a JPEG cut inside its headers
  truth.json                              who is in each photo and the upright sizes
Run with /usr/bin/python3.
"""
import argparse
import io
import json
import os

from PIL import Image

ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"
HOPPER = "/usr/share/doc/facedetect/examples/grace_hopper_512x512.jpg"
HUBBLE = "/usr/lib/python3/dist-packages/skimage/data/hubble_deep_field.jpg"
ORIENTATION = 0x0112


def save(image, path, orientation=None):
    exif = Image.Exif()
    if orientation:
        exif[ORIENTATION] = orientation
    image.convert("RGB").save(path, "JPEG", quality=92, exif=exif.tobytes())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    args = parser.parse_args()
    refs = os.path.join(args.out, "refs")
    photos = os.path.join(args.out, "photos")
    os.makedirs(refs, exist_ok=True)
    os.makedirs(photos, exist_ok=True)

    astronaut = Image.open(ASTRONAUT).convert("RGB")
    hopper = Image.open(HOPPER).convert("RGB")
    save(astronaut, os.path.join(refs, "astronaut.jpg"))
    save(hopper, os.path.join(refs, "hopper.jpg"))

    # Re-framed: a crop around the head and shoulders, enlarged, so that the face sits elsewhere
    # in the frame and at another scale than in the reference.
    save(astronaut.crop((90, 0, 430, 300)).resize((850, 750), Image.LANCZOS), os.path.join(photos, "img1_astronaut.jpg"))
    upright = astronaut.crop((40, 10, 470, 385)).resize((620, 540), Image.LANCZOS)
    # Orientation 6: the stored picture is to be turned a quarter clockwise to be seen upright.
    save(upright.transpose(Image.ROTATE_90), os.path.join(photos, "img2_astronaut_turned.jpg"), orientation=6)
    save(hopper.crop((60, 20, 470, 470)).resize((700, 768), Image.LANCZOS), os.path.join(photos, "img3_hopper.jpg"))

    pair = Image.new("RGB", (1100, 520), (128, 128, 128))
    pair.paste(astronaut.resize((512, 512)), (20, 4))
    pair.paste(hopper.resize((512, 512)), (568, 4))
    save(pair, os.path.join(photos, "img10_pair.jpg"))

    save(Image.open(HUBBLE), os.path.join(photos, "img4_hubble.jpg"))
    whole = io.BytesIO()
    astronaut.save(whole, "JPEG", quality=92)
    with open(os.path.join(photos, "img5_corrupt.jpg"), "wb") as f:
        f.write(whole.getvalue()[:600])  # the headers only: no picture data at all

    truth = {
        "refs": {"astronaut": os.path.join(refs, "astronaut.jpg"), "hopper": os.path.join(refs, "hopper.jpg")},
        "photos": {
            "img1_astronaut.jpg": {"people": ["astronaut"], "size": [850, 750]},
            "img2_astronaut_turned.jpg": {"people": ["astronaut"], "size": [620, 540]},
            "img3_hopper.jpg": {"people": ["hopper"], "size": [700, 768]},
            "img10_pair.jpg": {"people": ["astronaut", "hopper"], "size": [1100, 520]},
            "img4_hubble.jpg": {"people": [], "size": list(Image.open(HUBBLE).size)},
            "img5_corrupt.jpg": {"people": [], "corrupt": True},
        },
    }
    with open(os.path.join(args.out, "truth.json"), "w") as f:
        json.dump(truth, f, indent=2)


if __name__ == "__main__":
    main()
