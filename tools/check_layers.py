#!/usr/bin/python3
"""Fails when a source file includes a header of a layer above its own, or a third-party header
that its layer must reach through platform/.

The layers, lowest first: platform/, imaging/, analysis/, sports/scene/ (which reads the detector
of analysis/), the pipelines culling/ sports/ facesearch/ update/ (none includes another;
facewindow/ may include facesearch/ and update/), and app/, which may include all. Tests,
benchmarks, fuzz targets and tools are not layers. A platform module's detail/ headers are its own.

Usage: check_layers.py [SOURCE_ROOT]   (the project root by default). Prints each climbing include
as path:line and exits 1 when there is one.
"""
import pathlib
import re
import sys

BELOW_ANALYSIS = {"platform", "imaging"}
BELOW_PIPELINES = BELOW_ANALYSIS | {"analysis", "sports/scene"}
ALLOWED = {
    "platform": {"platform"},
    "imaging": BELOW_ANALYSIS,
    "analysis": BELOW_ANALYSIS | {"analysis"},
    "sports/scene": BELOW_PIPELINES,
    "culling": BELOW_PIPELINES | {"culling"},
    "sports": BELOW_PIPELINES | {"sports"},
    "facesearch": BELOW_PIPELINES | {"facesearch"},
    "update": BELOW_PIPELINES | {"update"},
    "facewindow": BELOW_PIPELINES | {"facewindow", "facesearch", "update"},
}
PROJECT_FOLDERS = set(ALLOWED) | {"app"}

# Third-party headers only platform/ may include; analysis/ and sports/ write their own pixel
# algorithms on OpenCV's matrix, through the image type's view.
THIRD_PARTY = re.compile(r"^(opencv2|dlib|vips|plist|libraw|libheif|libexif|gtk|webkit2|glib|curl|openssl|archive|unicode)\b")
PIXEL_LAYERS = {"analysis", "sports/scene", "sports"}

# A platform module's detail/ headers carry its libraries' types; only the module itself reads them.
DETAIL = re.compile(r"^(platform/[^/]+)/detail/")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(relative: str):
    parts = relative.split("/")
    if parts[0] == "sports" and len(parts) > 2 and parts[1] == "scene":
        return "sports/scene"
    return parts[0] if parts[0] in PROJECT_FOLDERS else None


def problems(root: pathlib.Path):
    for path in sorted(root.rglob("*")):
        if path.suffix not in {".h", ".cpp", ".in"} or not path.is_file():
            continue
        relative = path.relative_to(root).as_posix()
        layer = layer_of(relative)
        if layer is None or layer == "app":
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, target = match.groups()
            if quote == '"':
                included = layer_of(target)
                if included is not None and included not in ALLOWED[layer]:
                    yield f"{relative}:{number}: {layer}/ includes {target} of {included}/"
                detail = DETAIL.match(target)
                if detail and not relative.startswith(detail.group(1) + "/"):
                    yield f"{relative}:{number}: includes {target}, which only {detail.group(1)}/ itself may use"
            elif layer != "platform" and THIRD_PARTY.match(target):
                if not (layer in PIXEL_LAYERS and target.startswith("opencv2")):
                    yield f"{relative}:{number}: {layer}/ includes <{target}>, which only platform/ may use"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[1])
    found = list(problems(root))
    for line in found:
        print(line)
    print(f"layers: {len(found)} climbing include(s)" if found else "layers: every include stays within its layer")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
