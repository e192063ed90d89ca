#!/usr/bin/env bash
# make demo: renders the built-in drum loop (Sender) and pad (Receiver) through the
# installed plug-in into demo-out/, then says how to use Ondrel in a DAW.
# Usage: tools/demo.sh <build dir>
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
render="$build/tools/render/ondrel-render"
vst3_dir="${VST3_DIR:-$HOME/.vst3}"
bundle="$vst3_dir/Ondrel.vst3"
out="$repo/demo-out"

if [ ! -x "$render" ]; then
  echo "demo: $render is missing; build first (make build)" >&2
  exit 1
fi
if [ ! -d "$bundle" ]; then
  echo "demo: no plug-in at $bundle; install it first (make install)" >&2
  exit 1
fi

"$render" --plugin "$bundle" --out-dir "$out" --sensitivity 0.7 --mix -6

cat <<TEXT

Listen to $out/receiver-dry.wav and then $out/receiver-pumped.wav: the pad
now breathes with the drums of $out/sender.wav. $out/plot.png shows why.

Using Ondrel in a DAW (the plug-in is installed in $vst3_dir, where Linux
VST3 hosts look for plug-ins; rescan them if the host does not see it yet):
  1. Insert Ondrel on the rhythm track (drums) and set its role to Sender.
  2. Insert Ondrel on the track to pump (pad, bass) and set its role to Receiver.
  3. In the Receiver's panel, click the peer line to pick the Sender.
     Double-click an instance's name to rename it.
  4. Shape the pumping with Sensitivity, Attack, Release and Mix.
No side-chain routing is needed; instances find each other even across host processes.
TEXT
