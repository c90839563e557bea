#!/usr/bin/env bash
# Starts the phone's programs in a fresh demo root; Ctrl-C stops them all.
set -euo pipefail

build_dir=${1:?usage: launcher.sh <build directory>}
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$build_dir" && pwd)

root=$(mktemp -d /tmp/phone-demo-XXXXXX)
cp -a "$here/root-template/." "$root/"
find "$root" -name .keep -delete
export PHONE_ROOT=$root
echo "demo root: $root"

names=() paths=() args=()
while read -r name path rest; do
    [[ -z ${name:-} || $name == \#* ]] && continue
    names+=("$name") paths+=("$build_dir/$path") args+=("${rest:-}")
done <"$here/programs.txt"

runnable=()
for i in "${!names[@]}"; do
    if [[ -x ${paths[$i]} ]]; then
        echo "  ${names[$i]}: present"
        runnable+=("$i")
    else
        echo "  ${names[$i]}: not built yet"
    fi
done
if ((${#runnable[@]} == 0)); then
    echo "no program of the phone exists yet; nothing to start"
    exit 0
fi

pids=()
stop_all() {
    trap - INT TERM EXIT
    echo "stopping"
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    sleep 1
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap stop_all INT TERM EXIT

mkdir -p "$root/tmp/log"
for i in "${runnable[@]}"; do
    # shellcheck disable=SC2086 # arguments are split as written in programs.txt
    "${paths[$i]}" ${args[$i]} >"$root/tmp/log/${names[$i]}.out" 2>&1 &
    pids+=("$!")
    echo "started ${names[$i]} (pid $!), output in $root/tmp/log/${names[$i]}.out"
done
echo "Ctrl-C stops the phone"
wait
