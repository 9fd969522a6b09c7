# shellcheck shell=bash
# Sourced by the shell tests: counted checks, a summary that is the script's status, and the port
# of the bundled catalogue.

passed=0 failed=0

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"; fi
}

summary() {  # the last command of a test: its status says whether every check passed
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# bundled_port BUILD_DIR: sets port and root to the bundled catalogue's, or skips the test (77)
# when another program holds that port.
bundled_port() {
  port=$(sed -n 's/^#define TOOLCATALOG_SITE_PORT \([0-9]*\)$/\1/p' "$1/config/site_root.h")
  # shellcheck disable=SC2034 # for the test that sources this
  root="http://127.0.0.1:$port/"
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "skipped: 127.0.0.1:$port, the bundled catalogue's port, is in use by another program"
    exit 77
  fi
}
