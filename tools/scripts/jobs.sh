# Sourced by ./run, ./test, ./bench and ./fuzz: the number of parallel build jobs.
# vx_jobs [N]: N when given, else the cores, capped by CMAKE_BUILD_PARALLEL_LEVEL when that
# is set, so that a build fits a small machine beside other work. A count that is not a
# positive whole number is refused.
vx_jobs() {
  local jobs="${1:-}"
  if [ -z "$jobs" ]; then
    jobs="$(nproc)"
    local cap="${CMAKE_BUILD_PARALLEL_LEVEL:-}"
    if [ -n "$cap" ]; then
      [[ "$cap" =~ ^[1-9][0-9]*$ ]] || { echo "CMAKE_BUILD_PARALLEL_LEVEL is not a job count: $cap" >&2; return 2; }
      [ "$cap" -lt "$jobs" ] && jobs="$cap"
    fi
  fi
  [[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "not a job count: $jobs" >&2; return 2; }
  echo "$jobs"
}
