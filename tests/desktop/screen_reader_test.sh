#!/usr/bin/env bash
# What the screen reader says, heard through a speech server that writes instead of speaking
# (run inside desktop_session.sh): a home of its own where speech-dispatcher sends every
# utterance, with its time, to a file through its generic module and plays sound nowhere; a
# session bus with the accessibility bus; then screen_reader_check.py starts Orca and walks the
# paths. Leaves the transcript (and the raw speech) in OUT_DIR.
# usage: screen_reader_test.sh PROGRAM SITE_DIR OUT_DIR [PATH_NAME...]
set -uo pipefail
program=$1 site=$2 out=$3
shift 3
for tool in dbus-run-session /usr/libexec/at-spi-bus-launcher orca speech-dispatcher \
  /usr/lib/speech-dispatcher-modules/sd_generic zenity xdotool /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "screen_reader_test: $tool is missing (scripts/setup installs it)" >&2
    exit 1
  fi
done
work=$(mktemp -d)
cleanup() {
  # speech-dispatcher outlives its last client for a while; it is this test's own.
  [ -f "$work/run/speech-dispatcher/pid/speech-dispatcher.pid" ] &&
    kill "$(cat "$work/run/speech-dispatcher/pid/speech-dispatcher.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"
speech="$out/speech.txt"
: >"$speech"

export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher/modules" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Without a sound device speech-dispatcher gives up, and Orca waits for it for ever: libao's
# null output plays nothing.
echo "default_driver=null" >"$HOME/.libao"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<EOF
AudioOutputMethod "libao"
AddModule "capture" "sd_generic" "capture.conf"
DefaultModule capture
LanguageDefaultModule "en" "capture"
LanguageDefaultModule "zh" "capture"
EOF
# Each utterance: the time, a tab and the text, a line. The module recodes the text to the
# charset named here (ASCII, and Chinese as "?", without it).
cat >"$XDG_CONFIG_HOME/speech-dispatcher/modules/capture.conf" <<EOF
GenericExecuteSynth "printf '%s\\\\t%s\\\\n' \"\\\$(date +%s.%N)\" \'\$DATA\' >> '$speech'"
AddVoice "en" "MALE1" "capture"
AddVoice "zh" "MALE1" "capture"
DefaultVoice "capture"
GenericLanguage "en" "en" "utf-8"
GenericLanguage "zh" "zh" "utf-8"
EOF

# The desktop's opener stands in: it only exits, so nothing leaves the test. The first address
# opens; every later one finds no program for it, as xdg-open says then.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<'OPENER'
#!/bin/sh
if [ -e "$0.used" ]; then
  echo "xdg-open: no method available for opening '$1'" >&2
  exit 3
fi
: >"$0.used"
OPENER
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

# GTK talks to screen readers only when nothing turns that off.
unset NO_AT_BRIDGE GTK_A11Y
export GTK_MODULES=""
dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/screen_reader_check.py" \
  "$program" "$site" "$speech" "$out/transcript.txt" "$@"
