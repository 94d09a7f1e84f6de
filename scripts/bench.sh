#!/usr/bin/env bash
# Runs the benchmarks of the sampler and the probe. The probe benchmark sends echoes, so the whole
# run happens inside a private network namespace with only loopback (root, or unshare -r, needed).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
bench=$build/tests/bench/orvel-sampler-bench
[ -x "$bench" ] || { echo "build the benchmarks first (make core)" >&2; exit 1; }
ns=(unshare -n)
[ "$(id -u)" -eq 0 ] || ns=(unshare -r -n)
exec "${ns[@]}" -- sh -c 'ip link set lo up && exec "$@"' sh "$bench" "$@"
