#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: a cull of sample check-in photos, then a
# face search of the astronaut and Grace Hopper among them and among re-framed and paired portraits.
# The photos are made from public-domain photos that the set-up installs (scripts/make_sample_photos.py):
# three bursts of check-in groups of three to eight guests posing, 30 s apart, each with one frame out
# of focus, the source photos themselves, a video, a missing file and a text file named .jpg.
# Usage: scripts/demo.sh [--bursts N] [--frames N]   (the options go to make_sample_photos.py)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cli="$here/build/Veltrim.lrplugin/bin/veltrim-cli"
"$cli" --version

demo="$here/build/demo"
rm -rf "$demo"
/usr/bin/python3 "$here/scripts/make_sample_photos.py" "$demo" --bursts 3 --guests 3-8 --extras "$@" 2> >(grep -v "iCCP" >&2)
VELTRIM_REPORT_LOAD_FAILURES=1 "$cli" --mode cull --input "$demo/request.json" --output "$demo/response.json"

/usr/bin/python3 - "$demo/response.json" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))
s = r["summary"]
print(f"cull: {s['totalInput']} photos, {s['processedCount']} analysed, {s['skippedCount']} skipped, "
      f"{s['clusterCount']} turns, {s['topSelectedCount']} picks, {r['elapsedSeconds']:.2f} s")
by_id = {p["localId"]: p for p in r["results"]}
for c in r["clusters"]:
    members = [p for p in r["results"] if p["clusterId"] == c["clusterId"]]
    frames = "  ".join(f"{p['localId']}:{p['decision']}({p['totalScore']:.2f})" for p in members)
    print(f"  turn {c['clusterId']}: {frames}")
for p in r["results"]:
    if p["decision"] == "skipped":
        print(f"  skipped {p['localId']}: {p['skipReason']}")
print(f"response: {sys.argv[1]}")
EOF

# Face search: the references of the astronaut and Grace Hopper inspected, then both looked for
# in group mode among the portraits (re-framed, turned, side by side) and the cull's groups.
faces="$demo/faces"
/usr/bin/python3 "$here/scripts/make_face_search_photos.py" "$faces"
/usr/bin/python3 - "$faces" <<'EOF'
import json, sys
faces = sys.argv[1]
truth = json.load(open(f"{faces}/truth.json"))
json.dump({"paths": [truth["refs"]["astronaut"], truth["refs"]["hopper"]], "thumbDir": f"{faces}/thumbs"},
          open(f"{faces}/inspect.json", "w"))
EOF
"$cli" --mode inspect-reference --input "$faces/inspect.json" --output "$faces/inspected.json"
/usr/bin/python3 - "$faces" "$demo" <<'EOF'
import glob, json, os, sys
faces, demo = sys.argv[1], sys.argv[2]
inspected = json.load(open(f"{faces}/inspected.json"))
targets = []
for name, p in zip(["astronaut", "hopper"], inspected["photos"]):
    chosen = [f for f in p["faces"] if f["faceIndex"] == p.get("chosenFaceIndex")]
    print(f"inspect-reference {p['fileName']}: {p['width']}x{p['height']}, {len(p['faces'])} face(s), "
          f"chosen {p.get('chosenFaceIndex')}, preview {p['thumbPath']}{'  ' + p['error'] if 'error' in p else ''}")
    if chosen:
        targets.append({"id": name, "name": name, "embeddings": [chosen[0]["embedding"]]})
paths = sorted(glob.glob(f"{faces}/photos/*.jpg")) + sorted(glob.glob(f"{demo}/photos/*.jpg"))
config = {"mode": "group", "similarityThreshold": 0.4, "maybeMarginBelow": 0.14, "groupMarginMin": 0.06,
          "groupStrongAnchor": 0.5, "minFacePixels": 30, "sharpnessMin": 85.0, "edgeMargin": 0.1, "useCache": True,
          "maxPixelSize": 2048}
request = {"config": config, "targets": targets, "cachePath": f"{faces}/face_index.plist",
           "photos": [{"id": str(i), "path": p, "fileName": os.path.basename(p)} for i, p in enumerate(paths)]}
json.dump(request, open(f"{faces}/search.json", "w"))
EOF
"$cli" --mode face-search --input "$faces/search.json" --output "$faces/searched.json"
/usr/bin/python3 - "$faces/searched.json" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))
print(f"face-search: {r['totalPhotos']} photos, {r['scannedPhotos']} analysed, {r['cachedPhotos']} from the index, "
      f"{r['skippedPhotos']} skipped, {len(r['matches'])} matches, {r['elapsedSeconds']:.2f} s")
for m in r["matches"]:
    print(f"  {m['fileName']}: {m['personName']} ({m['tier']}, similarity {m['similarity']:.3f}, face {m['faceIndex']})")
print(f"response: {sys.argv[1]}")
EOF
