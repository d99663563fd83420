#!/usr/bin/env bash
# Starts the Standalone build under a virtual display and takes four pictures
# of the editor: as it opens, with the Pitch menu open, with the Voice menu
# open and with voice 2's Interval menu open.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIROVANE_BUILD_DIR:-$root/build}"
out="$build/screenshots"
[ -f "$build/artefacts.sh" ] && source "$build/artefacts.sh"
app="${standalone_app:-}"
[ -x "$app" ] || { echo "screenshot: build the Standalone app first (scripts/run.sh)" >&2; exit 1; }
mkdir -p "$out"

if [ -z "${MIROVANE_SCREENSHOT_INNER:-}" ]; then
    bash "$root/scripts/setup.sh" --screenshots
    exec env MIROVANE_SCREENSHOT_INNER=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

"$app" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

window=""
for _ in $(seq 1 100); do
    window="$(xdotool search --onlyvisible --name 'Mirovane' 2>/dev/null | head -n1 || true)"
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "screenshot: the editor window did not appear" >&2; exit 1; }
sleep 2

# The editor is the 600 x 660 area at the bottom of the app's window (above
# it sits the standalone wrapper's options bar), inside the resizable
# window's border, as thick below as at the sides.
eval "$(xdotool getwindowgeometry --shell "$window")"
border=$(((WIDTH - 600) / 2))
editor_x=$((X + border))
editor_y=$((Y + HEIGHT - 660 - border))
import -window root -crop "600x660+${editor_x}+${editor_y}" "$out/editor.png"

# Opens the menu whose box holds the editor point (x, y) and captures the
# whole screen, since a menu may open past the editor; Escape closes it again.
menushot() {
    xdotool mousemove $((editor_x + $1)) $((editor_y + $2)) click 1
    sleep 1
    import -window root "$out/$3"
    xdotool key Escape
    sleep 0.5
}
menushot 120 207 editor-pitch-menu.png  # Pitch at 54, 197
menushot 300 236 editor-voice-menu.png  # Voice at 216, 226
menushot 220 450 editor-interval-menu.png  # Interval 2 at 157, 440
for shot in editor editor-pitch-menu editor-voice-menu editor-interval-menu; do
    echo "screenshot: $out/$shot.png"
done
