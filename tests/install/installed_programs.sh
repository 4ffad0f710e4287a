#!/bin/sh
# Installs the build in $1 into a scratch prefix and runs what was installed there, with no
# library path of the build's: telvane-cli --version, info, devices and check, and telvane once
# (offscreen, no sound devices), which must start and say nothing on stderr.
set -eu
build=$1
version=$2
libdir=$3
# A sanitized program also finds its run-time libraries in the build: none can be missing.
build_kind=${4:-plain}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
prefix=$scratch/prefix
fail() {
    echo "installed_programs: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
unset LD_LIBRARY_PATH
export TELVANE_HOME="$scratch/home"
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime"
# A sound system without any device.
printf 'pcm.default { type plug slave.pcm "telvane_nowhere" }\n' > "$scratch/none.conf"
export ALSA_CONFIG_PATH="$scratch/none.conf"

[ "$("$prefix/bin/telvane-cli" --version)" = "telvane-cli $version" ] ||
    fail "telvane-cli --version does not say $version"
"$prefix/bin/telvane-cli" dtmf 159# "$scratch/tones.vox" --to oki --rate 8000
"$prefix/bin/telvane-cli" info "$scratch/tones.vox" --from oki --from-rate 8000 > "$scratch/info.txt"
grep -q '^Format:      Raw OKI-ADPCM$' "$scratch/info.txt" || fail "info: $(cat "$scratch/info.txt")"
# The sound-device libraries are loaded only by the commands that use a device, the DTMF
# receiver by a check and the codecs by the files that need them: all from the libraries
# installed beside the program.
if readelf -d "$prefix/bin/telvane-cli" |
    grep -q 'NEEDED.*lib\(portaudio\|asound\|jack\|sndfile\|gsm\|spandsp\)'; then
    fail "telvane-cli links the sound libraries: $(readelf -d "$prefix/bin/telvane-cli" | grep NEEDED)"
fi
"$prefix/bin/telvane-cli" convert "$scratch/tones.vox" "$scratch/tones.gsm" --from oki \
    --from-rate 8000 --to gsm --rate 8000 || fail "no GSM file written"
"$prefix/bin/telvane-cli" convert "$scratch/tones.vox" "$scratch/tones.g722" --from oki \
    --from-rate 8000 --to g722 --rate 16000 || fail "no G.722 file written"
# Without the codec libraries a wave or phone conversion still runs; a GSM output fails, saying
# which library is missing.
if [ "$build_kind" = plain ]; then
    for library in libtelvane-sndfile.so libtelvane-g722.so; do
        mv "$prefix/$libdir/$library" "$scratch/"
    done
    "$prefix/bin/telvane-cli" convert "$scratch/tones.vox" "$scratch/tones.wav" --from oki \
        --from-rate 8000 --to wav --rate 8000 2> "$scratch/err.txt" ||
        fail "no wave file written without the codecs: $(cat "$scratch/err.txt")"
    [ ! -s "$scratch/err.txt" ] || fail "a wave conversion printed: $(cat "$scratch/err.txt")"
    # A coded output without its encoder's library fails with the text that names it.
    for coded in "gsm 8000 libtelvane-sndfile.so GSM" "g722 16000 libtelvane-g722.so G.722"; do
        set -- $coded
        if "$prefix/bin/telvane-cli" convert "$scratch/tones.vox" "$scratch/none.$1" \
            --from oki --from-rate 8000 --to "$1" --rate "$2" 2> "$scratch/err.txt"; then
            fail "a $4 file written without its library"
        fi
        printf 'I2D: No %s file can be written:\n%s cannot be loaded.\n' "$4" "$3" |
            cmp -s - "$scratch/err.txt" ||
            fail "a missing codec library unnamed: $(cat "$scratch/err.txt")"
        [ ! -e "$scratch/none.$1" ] || fail "a failed $4 output left a file"
    done
    for library in libtelvane-sndfile.so libtelvane-g722.so; do
        mv "$scratch/$library" "$prefix/$libdir/"
    done
fi
ALSA_CONFIG_PATH="$(dirname "$0")/../devices/telvane-asound.conf" \
    "$prefix/bin/telvane-cli" devices > "$scratch/devices.txt" ||
    fail "devices: $(cat "$scratch/devices.txt")"
grep -qx '  telvane_play' "$scratch/devices.txt" || fail "devices: $(cat "$scratch/devices.txt")"
"$prefix/bin/telvane-cli" check "$scratch/tones.vox" --from oki --from-rate 8000 \
    > "$scratch/check.txt" 2>&1 || true
grep -q 'DTMF 9 at' "$scratch/check.txt" || fail "check hears no digit: $(cat "$scratch/check.txt")"
[ -f "$prefix/share/man/man1/telvane-cli.1" ] || fail "no manual page"
[ -f "$prefix/share/bash-completion/completions/telvane-cli" ] || fail "no completion"

[ -x "$prefix/bin/telvane" ] || exit 0  # built without the desktop program

# "Open with Telvane": the entry takes a file, and every type it names for phone files is
# defined by the XML installed beside it.
entry=$prefix/share/applications/telvane.desktop
grep -qx 'Exec=telvane %f' "$entry" || fail "the desktop entry does not take a file"
if command -v update-mime-database > /dev/null; then
    update-mime-database "$prefix/share/mime" 2> "$scratch/mime.txt" ||
        fail "update-mime-database: $(cat "$scratch/mime.txt")"
    grep -q '^[0-9]*:application/x-telvane-phone:\*\.vox$' "$prefix/share/mime/globs2" ||
        fail "no phone file type in the installed MIME data"
fi
for type in $(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' '); do
    case $type in
        application/x-telvane-*)
            grep -q "type=\"$type\"" "$prefix/share/mime/packages/telvane.xml" ||
                fail "$type is not defined" ;;
    esac
done
# Still running after a few seconds: it started. Qt's offscreen platform says what it cannot do.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$prefix/bin/telvane" 2> "$scratch/err.txt" || status=$?
[ "$status" = 124 ] || fail "telvane ended with $status: $(cat "$scratch/err.txt")"
if grep -v '^This plugin does not support' "$scratch/err.txt" > "$scratch/other.txt"; then
    fail "telvane printed: $(cat "$scratch/other.txt")"
fi
