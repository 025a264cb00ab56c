#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: a cull of sample check-in photos.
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
