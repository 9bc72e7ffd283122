# The timing of the host's benchmarks (bench/host_*.sh), sourced: the median
# of `runs` timings of a command, and the ratio of two times.

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The median of `runs` timings of a command, in seconds.
median_time() {
    local times=() start
    for ((run = 0; run < runs; ++run)); do
        [[ -n ${fresh:-} ]] && rm -rf "$fresh"
        start=$(now)
        "$@" >/dev/null
        times+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
    done
    printf '%s\n' "${times[@]}" | median
}

# The same, with the file or folder the command writes removed before each
# run (not timed): each run makes a new one.
median_time_new() {
    local fresh=$1
    shift
    median_time "$@"
}

# Ratio of two times, to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
