#!/usr/bin/env bash
# Times the waveform summary of a five-minute MP3 (the WaveformAnalysis benchmark's fixture)
# against ffmpeg decoding the same file to nothing, in the same run. The last line is
# "waveform_vs_ffmpeg <our time / ffmpeg time>".
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
work="$BUILD_DIR/bench/compare-decode"
mkdir -p "$work" "$BUILD_DIR/bench/fixtures"
# The same file as mp3Fixtures(1, 300) in bench/BenchSupport.cpp makes.
input="$BUILD_DIR/bench/fixtures/track-0-300s.mp3"
if [ ! -f "$input" ]; then
  voice="0.25*sin(2*PI*55*t)*(0.6+0.4*sin(2*PI*2*t))+0.15*sin(2*PI*138.589*t)+0.1*sin(2*PI*207.647*t)+0.05*(random(0)-0.5)"
  ffmpeg -v error -y -f lavfi -i "aevalsrc=$voice|$voice:s=44100:d=300" -c:a libmp3lame -b:a 192k "$input"
fi
ours="$BUILD_DIR/bench/vorlix_waveform $input"
theirs="ffmpeg -nostdin -v error -i $input -f null -"
hyperfine --style basic --warmup 2 --runs 10 --export-json "$work/timing.json" "$ours" "$theirs" >&2
python3 - "$work/timing.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, theirs = results[0]["mean"], results[1]["mean"]
print(f"waveform_seconds {ours:.3f}")
print(f"ffmpeg_seconds {theirs:.3f}")
print(f"waveform_vs_ffmpeg {ours / theirs:.3f}")
PY
