#!/usr/bin/env bash
# Runs the README's commands as written in a fresh clone of this repository:
# those of "Quick start" (all but scripts/test.sh with --quick) and those of
# "The command-line host", then installs the build into a temporary prefix
# and renders with the installed host. It builds the release from scratch
# (with --quick, seven and a half minutes on two cores, over a third of CI's
# time), so CI leaves it out; run it by hand after changing the README or the
# host. What is cloned is the last commit.
set -euo pipefail
quick=false
[[ ${1:-} == --quick ]] && quick=true
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$root" "$work/clone"
cd "$work/clone"

# The commands of the README section with this heading: its code blocks,
# runs of lines indented by four spaces after a blank line. An indented line
# that follows text goes on a list item's paragraph, as Markdown reads it.
section_commands() {
    awk -v heading="## $1" '
        $0 == heading { inside = 1; next }
        inside && /^## / { exit }
        inside && /^    / && (previous == "" || block) { block = 1; print substr($0, 5); previous = $0; next }
        { block = 0; previous = $0 }
    ' README.md
}

# Runs the commands as one script from the clone's root, as a reader would
# type them one after the other.
run_commands() {
    local title=$1 commands=$2
    if [[ -z $commands ]]; then
        echo "check-readme: no commands under \"## $title\"" >&2
        exit 1
    fi
    echo "check-readme: the commands of \"$title\":" >&2
    printf '%s\n' "$commands" | sed 's/^/    /' >&2
    (cd "$work/clone" && bash -euo pipefail -c "$commands") >/dev/null
}

quick_start=$(section_commands "Quick start (Debian 12)")
if $quick; then
    quick_start=$(printf '%s\n' "$quick_start" | grep -v '^bash scripts/test.sh$')
fi
run_commands "Quick start (Debian 12)" "$quick_start"
run_commands "The command-line host" "$(section_commands "The command-line host")"

echo "check-readme: cmake --install into a temporary prefix, then a render with the installed host" >&2
cmake --install build/release --prefix "$work/prefix" >/dev/null
"$work/prefix/bin/quellan-host" --version
"$work/prefix/bin/quellan-host" render --signal sine --seconds 1 "$work/installed.wav"
echo "check-readme: every command succeeded" >&2
