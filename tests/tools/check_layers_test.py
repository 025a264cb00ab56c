#!/usr/bin/python3
"""The layering check passes on a copy of the sources and fails, naming the line, on each include
planted into that copy that climbs a layer or reaches a third-party library from above platform/."""
import pathlib
import shutil
import subprocess
import sys
import tempfile

source = pathlib.Path(sys.argv[1])
check = source / "tools" / "check_layers.py"
FOLDERS = ["app", "platform", "imaging", "analysis", "culling", "sports", "facesearch", "facewindow", "update"]

# (file to plant into, the include, whether the check must refuse it)
CASES = [
    ("analysis/Planted.h", '#include "culling/CullerRequest.h"', True),
    ("analysis/Planted.h", '#include "sports/scene/Anything.h"', True),
    ("platform/fs/Planted.cpp", '#include "imaging/ImageLoader.h"', True),
    ("imaging/Planted.cpp", '#include "analysis/FaceAnalyzer.h"', True),
    ("culling/Planted.cpp", '#include "sports/Anything.h"', True),
    ("culling/Planted.cpp", '#include "app/ModeNames.h"', True),
    ("facesearch/Planted.cpp", '#include "facewindow/FaceSearchWindowApp.h"', True),
    ("sports/scene/Planted.cpp", '#include "sports/Anything.h"', True),
    ("culling/Planted.cpp", "#include <vips/vips.h>", True),
    ("analysis/Planted.cpp", "#include <dlib/image_processing.h>", True),
    ("analysis/Planted.cpp", '#include "platform/vision/detail/FaceShape.h"', True),
    ("platform/ml/Planted.cpp", '#include "platform/vision/detail/FaceShape.h"', True),
    # allowed: the layers below, a pipeline's own folder, OpenCV in the pixel layers
    ("culling/Planted.cpp", '#include "analysis/FaceAnalyzer.h"', False),
    ("sports/scene/Planted.cpp", '#include "analysis/SportsYOLODetector.h"', False),
    ("facewindow/Planted.cpp", '#include "facesearch/Anything.h"', False),
    ("analysis/Planted.cpp", "#include <opencv2/core.hpp>", False),
    ("app/Planted.cpp", '#include "culling/CullerPipeline.h"', False),
    ("platform/vision/Planted.cpp", '#include "platform/vision/detail/FaceShape.h"', False),
]


def run(tree):
    return subprocess.run([sys.executable, str(check), str(tree)], capture_output=True, text=True)


failures = []
with tempfile.TemporaryDirectory() as temp:
    tree = pathlib.Path(temp) / "tree"
    for folder in FOLDERS:
        shutil.copytree(source / folder, tree / folder)
    clean = run(tree)
    if clean.returncode != 0:
        failures.append(f"the unplanted copy fails:\n{clean.stdout}")
    for path, include, refused in CASES:
        planted = tree / path
        planted.parent.mkdir(parents=True, exist_ok=True)
        planted.write_text(f"#pragma once\n{include}\n")
        result = run(tree)
        planted.unlink()
        named = f"{path}:2:" in result.stdout
        if refused and (result.returncode != 1 or not named):
            failures.append(f"{path} with {include}: not refused (status {result.returncode})\n{result.stdout}")
        if not refused and result.returncode != 0:
            failures.append(f"{path} with {include}: refused\n{result.stdout}")

for failure in failures:
    print(failure)
print(f"{len(CASES) + 1 - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
