# shellcheck shell=bash
# Sourced by the tests of the Windows build: a Wine prefix of their own, made once and kept in
# the cache beside the Windows libraries (a fresh one takes about 9 s and 700 MB), one per Wine
# version; a lock makes it once for tests that start together.
# Wine from Windows: its messages are silenced (WINEDEBUG), and no window of its own opens.
wine_cache=${XDG_CACHE_HOME:-$HOME/.cache}/toolcatalog-windows
mkdir -p "$wine_cache"
# "wine-8.0 (Debian 8.0~repack-4)": the prefix is named by the first word.
wine_version=$(wine --version 2>/dev/null | cut -d' ' -f1)
export WINEPREFIX="$wine_cache/${wine_version:-wine}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || { echo "FAIL cannot make the Wine prefix $WINEPREFIX"; exit 1; }
    wineserver -w
  fi
) 9>"$wine_cache/.wine-lock" || exit 1

# wine_done: the prefix's own server ends when nothing uses it; waits for that, so nothing of
# the test outlives it.
wine_done() { wineserver -w 2>/dev/null || true; }

# announced FILE SED_SCRIPT: what SED_SCRIPT prints of FILE once it prints anything (a server's
# line saying where it listens), waiting up to 10 s for it; nothing when it never comes.
announced() {
  local said=""
  for _ in $(seq 200); do
    said=$(sed -n "$2" "$1")
    [ -n "$said" ] && break
    sleep 0.05
  done
  printf '%s' "$said"
}
