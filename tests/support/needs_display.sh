#!/bin/sh
# Runs a test that opens windows, or skips it (CTest's skip code, 77) when there is no display.
# usage: needs_display.sh PROGRAM [ARGUMENT...]
if [ -z "${DISPLAY:-}" ]; then
  echo "skipped: no display; the test command runs the window tests under xvfb-run"
  exit 77
fi
exec "$@"
