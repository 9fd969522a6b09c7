#!/usr/bin/env bash
# Every comparison with what the machine allows, in one command: the command line against the
# minimal reader, the bare download and the shell pipelines on the 64 MiB and the densest page,
# and its search of the sixteen kinds against `curl | grep -iF` four at a time
# (build/bench/limits_bench), then the bundled server against nginx in every row
# (bench/server_table.sh). Each prints its ratios, measured in its own run, and the load.
# Another build may run beside this one in every round: OTHER_BUILD=path/to/its/build.
# usage: limits.sh [BUILD]   (CLI_ROUNDS=9, also the search's rounds; SERVER_ROUNDS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
echo "machine: $(nproc) processors; $(uptime)"
other=()
[ -z "${OTHER_BUILD:-}" ] || other=(OTHER_CLI="$OTHER_BUILD/cli/toolcatalog-cli")
env "${other[@]}" ROUNDS="${CLI_ROUNDS:-9}" "$build/bench/limits_bench"
echo
[ -z "${OTHER_BUILD:-}" ] || export OTHER="$OTHER_BUILD/server/toolcatalog-site"
ROUNDS="${SERVER_ROUNDS:-3}" bash bench/server_table.sh "$build/server/toolcatalog-site"
echo "$(uptime)"
