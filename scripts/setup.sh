#!/usr/bin/env bash
# One-time (and idempotent) machine set-up: Debian packages and JUCE 8 from
# Debian's trixie source package, unpacked into third_party/ (git-ignored)
# with the fixes in patches/ applied.
#
#   scripts/setup.sh [--tests] [--bench] [--screenshots]
#
# With no option it installs what building, installing and running Mirovane
# and its demo need (scripts/run.sh); each option adds what one more script
# needs: scripts/test.sh, the benchmarks, scripts/screenshot.sh.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
third="$root/third_party"
juce_dir="$third/juce"
stamp="$juce_dir/.mirovane-complete"

die() { echo "setup: $*" >&2; exit 1; }

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || die "not root and sudo is missing"
    sudo_cmd=(sudo)
fi

# The build, the framework's own libraries, the font the editor draws in, and
# python3 for the demo.
base=(
    build-essential cmake ninja-build pkg-config ccache dpkg-dev patch python3 libfftw3-dev
    zlib1g-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxrender-dev
    libgl-dev libgtk-3-dev libwebkit2gtk-4.0-dev
    fonts-dejavu-core
)
# What the benchmarks build against. The tests build them too: the field
# comparison's measures have tests of their own.
bench_libs=(libbenchmark-dev libsoundtouch-dev librubberband-dev libaubio-dev)
# GoogleTest, clang for the sanitizers, a virtual display, valgrind, the
# third-party hosts with LV2's definitions (jalv on JACK's dummy driver among
# them), gdb for the backtraces of a hung or crashed Ardour, lintian for the
# .deb, and sox for the README's examples.
tests=(
    libgtest-dev libgmock-dev googletest clang lld libclang-rt-14-dev
    xvfb xauth valgrind ardour gdb lilv-utils sordi lv2-dev lintian sox jalv jackd2
    "${bench_libs[@]}"
)
# The field comparison's material (a General MIDI sound font, speech, sox)
# and its charts.
bench=("${bench_libs[@]}" fluidsynth fluid-soundfont-gm sox espeak-ng imagemagick)
screenshots=(xvfb xauth xdotool imagemagick)

packages=("${base[@]}")
for option in "$@"; do
    case "$option" in
        --tests) packages+=("${tests[@]}") ;;
        --bench) packages+=("${bench[@]}") ;;
        --screenshots) packages+=("${screenshots[@]}") ;;
        *) die "unknown option $option (usage: scripts/setup.sh [--tests] [--bench] [--screenshots])" ;;
    esac
done

# A package that two lists share is asked for once.
missing=()
declare -A listed=()
for p in "${packages[@]}"; do
    [ -z "${listed[$p]:-}" ] || continue
    listed[$p]=1
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null || die "apt-get update failed"
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
        || die "apt-get install failed for: ${missing[*]}"
fi

# The tree follows patches/: a patch already in place is left alone, one that
# changed since it was applied is swapped for its new version (the applied
# copy is kept beside the tree), one that was removed is taken out again.
applied_dir="$juce_dir/.mirovane-patches"
reverses() { patch -d "$juce_dir" -p1 -F0 -R -f -s --dry-run < "$1" >/dev/null 2>&1; }
apply_patches() {
    local p name kept out
    mkdir -p "$applied_dir"
    for kept in "$applied_dir"/*.patch; do
        [ -e "$kept" ] && [ ! -e "$root/patches/$(basename "$kept")" ] || continue
        if reverses "$kept"; then
            patch -d "$juce_dir" -p1 -F0 -R -f -s --no-backup-if-mismatch < "$kept" || die "taking out $(basename "$kept") failed"
            echo "setup: took out $(basename "$kept")"
        fi
        rm -f "$kept"
    done
    for p in "$root"/patches/*.patch; do
        [ -e "$p" ] || continue
        name="$(basename "$p")"
        kept="$applied_dir/$name"
        if ! reverses "$p"; then
            if [ -e "$kept" ] && reverses "$kept"; then
                patch -d "$juce_dir" -p1 -F0 -R -f -s --no-backup-if-mismatch < "$kept" || die "taking out the old $name failed"
            fi
            out="$(patch -d "$juce_dir" -p1 -F0 -f --dry-run < "$p" 2>&1)" \
                || die "$name does not apply to JUCE $(cat "$stamp"):"$'\n'"$out"
            patch -d "$juce_dir" -p1 -F0 -f -s --no-backup-if-mismatch < "$p" || die "applying $name failed"
            echo "setup: applied $name"
        fi
        cp "$p" "$kept"
    done
}

if [ -f "$stamp" ]; then
    echo "setup: JUCE $(cat "$stamp") present in $juce_dir"
    apply_patches
    exit 0
fi

# A private apt configuration that only knows trixie's source packages; the
# system's own sources are never touched.
apt_dir="$third/apt"
rm -rf "$apt_dir" "$juce_dir"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/work"
system_sources=/etc/apt/sources.list.d/debian.sources
uri="$(awk '/^URIs:/ {print $2; exit}' "$system_sources" 2>/dev/null || true)"
keyring="$(awk '/^Signed-By:/ {print $2; exit}' "$system_sources" 2>/dev/null || true)"
[ -n "$uri" ] || uri=http://deb.debian.org/debian
[ -n "$keyring" ] || keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat > "$apt_dir/trixie-src.sources" <<SRC
Types: deb-src
URIs: $uri
Suites: trixie
Components: main
Signed-By: $keyring
SRC
apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/trixie-src.sources"
          -o Dir::Etc::sourceparts=/dev/null
          -o "Dir::State::Lists=$apt_dir/lists"
          -o APT::Sandbox::User=root)

"${sudo_cmd[@]}" apt-get "${apt_opts[@]}" update -qq || die "apt-get update of the trixie source index failed"
( cd "$apt_dir/work" && apt-get "${apt_opts[@]}" source -qq juce ) || die "apt-get source juce failed"

src="$(find "$apt_dir/work" -maxdepth 1 -mindepth 1 -type d -name 'juce-*' | head -n1)"
[ -n "$src" ] || die "apt-get source produced no juce-* folder"
version="$(basename "$src" | sed 's/^juce-//')"
case "$version" in
    8.0.*) ;;
    *) die "expected JUCE 8.0.x, got $version" ;;
esac
[ -f "$src/CMakeLists.txt" ] || die "unpacked JUCE has no CMakeLists.txt"
mv "$src" "$juce_dir"
rm -rf "$apt_dir/work"
echo "$version" > "$stamp"
echo "setup: JUCE $version unpacked into $juce_dir"
apply_patches
