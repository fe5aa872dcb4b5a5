#!/usr/bin/env bash
# Times one minute of audio through our effects rack (offline render) against sox
# running its nearest chain (low-pass, echo, reverb, overdrive, three equalizer
# bands) in the same run. The last line is "rack_vs_sox <our time / sox time>".
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
work="$BUILD_DIR/bench/compare-sox"
mkdir -p "$work"
input="$work/minute.wav"
if [ ! -f "$input" ]; then
  ffmpeg -v error -y -f lavfi -i "aevalsrc=0.3*sin(2*PI*110*t)*(0.6+0.4*sin(2*PI*2*t))+0.15*sin(2*PI*277*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*110*t)*(0.6+0.4*sin(2*PI*2*t))+0.15*sin(2*PI*330*t)+0.05*(random(0)-0.5):s=44100:d=60" \
    -c:a pcm_s16le "$input"
fi
ours="$BUILD_DIR/bench/vorlix_render_rack $input $work/ours.wav"
# The same settings as the rack in bench/RackSettings.cpp: low-pass 8 kHz; delay 0.3 s,
# 30 % feedback, 30 % wet; large hall at 25 % wet; light overdrive at 20 % wet;
# +3 dB at 120 Hz, +4 dB at 2.6 kHz, +2 dB at 9 kHz.
theirs="sox $input $work/sox.wav lowpass 8000 echo 1 0.7 300 0.3 reverb 25 50 100 100 0 0 overdrive 4 20 equalizer 120 0.7o 3 equalizer 2600 1.35o 4 equalizer 9000 0.7o 2"
hyperfine --style basic --warmup 1 --runs 5 --export-json "$work/timing.json" "$ours" "$theirs" >&2
python3 - "$work/timing.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, theirs = results[0]["mean"], results[1]["mean"]
print(f"rack_seconds {ours:.3f}")
print(f"sox_seconds {theirs:.3f}")
print(f"rack_vs_sox {ours / theirs:.3f}")
PY
