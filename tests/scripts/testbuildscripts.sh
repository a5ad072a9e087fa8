#!/usr/bin/env bash
# The scripts a user runs first: scripts/install-deps looks all packages up at once (no
# second spent per package) and waits for another apt's lock, and scripts/build says nothing when there is nothing to build
# while it shows what it builds otherwise. The build is tried on a small project of its own.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail()
{
  echo "FAIL: $*"
  exit 1
}

# every package is there (the build that made this test installed them)
start=$(date +%s%N)
out=$("$top/scripts/install-deps" 2>&1) || fail "scripts/install-deps exited with status $?: $out"
ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ -z "$out" ] || fail "scripts/install-deps printed, with every package installed: $out"
[ "$ms" -lt 3000 ] || fail "scripts/install-deps took $ms ms to find every package installed"

# Another apt holding its lock: scripts/install-deps waits for it, and then installs; a
# failure of another kind ends it at once. A stand-in apt-get (and dpkg-query that knows no
# package, sudo that runs what it is given) in front of the real ones.
mkdir -p "$work/bin"
cat > "$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
exit 1
FAKE
cat > "$work/bin/sudo" <<'FAKE'
#!/bin/sh
exec "$@"
FAKE
cat > "$work/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "$*" >> "$APT_LOG"
calls=$(wc -l < "$APT_LOG")
if [ "$APT_MODE" = locked ] && [ "$calls" -le 2 ]; then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
if [ "$APT_MODE" = broken ]; then
  echo "E: Unable to locate package nosuchpackage" >&2
  exit 100
fi
exit 0
FAKE
chmod +x "$work/bin/dpkg-query" "$work/bin/sudo" "$work/bin/apt-get"
export APT_LOG="$work/apt.log"
: > "$APT_LOG"
out=$(APT_MODE=locked PATH="$work/bin:$PATH" SKERRY_APT_WAIT=120 "$top/scripts/install-deps" 2>&1) \
  || fail "scripts/install-deps did not wait for another apt's lock: $out"
grep -q "waiting" <<< "$out" || fail "scripts/install-deps did not say that it waits: $out"
[ "$(grep -c '^-o DPkg::Lock::Timeout=[0-9]* update' "$APT_LOG")" -eq 3 ] || fail "apt-get update was not tried again: $(cat "$APT_LOG")"
grep -q '^-o DPkg::Lock::Timeout=[0-9]* install' "$APT_LOG" || fail "nothing was installed after the wait: $(cat "$APT_LOG")"
: > "$APT_LOG"
start=$(date +%s)
out=$(APT_MODE=broken PATH="$work/bin:$PATH" "$top/scripts/install-deps" 2>&1) && fail "scripts/install-deps succeeded on apt-get's failure: $out"
grep -q "Unable to locate package" <<< "$out" || fail "scripts/install-deps did not show apt-get's error: $out"
[ "$(wc -l < "$APT_LOG")" -eq 1 ] || fail "scripts/install-deps tried a failure that is no lock again: $(cat "$APT_LOG")"
[ $(( $(date +%s) - start )) -lt 60 ] || fail "scripts/install-deps waited on a failure that is no lock"

# a project with a globbed source folder, as Skerry's, built once
mkdir -p "$work/src/s"
cat > "$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(tiny C)
file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/s/*.c)
add_executable(tiny ${sources})
CMAKE
echo 'int main(void) { return 0; }' > "$work/src/s/main.c"
cmake -S "$work/src" -B "$work/build" -G Ninja > "$work/configure.log" 2>&1 || fail "the small project does not configure: $(cat "$work/configure.log")"
cmake --build "$work/build" > "$work/first.log" 2>&1 || fail "the small project does not build: $(cat "$work/first.log")"

build()
{
  SKERRY_BUILD_DIR="$work/build" SKERRY_JOBS=1 "$top/scripts/build" 2>&1
}

out=$(build) || fail "scripts/build exited with status $? with nothing to do: $out"
[ -z "$out" ] || fail "scripts/build printed with nothing to do: $out"

# a new source file: the folder is globbed again, and the build shows its steps
echo 'int helper(void) { return 1; }' > "$work/src/s/more.c"
out=$(build) || fail "scripts/build exited with status $?: $out"
grep -q "Building C object.*more.c" <<< "$out" || fail "scripts/build did not show what it built: $out"
grep -q "Linking C executable tiny" <<< "$out" || fail "scripts/build did not show what it linked: $out"

# a failing build fails the script, its errors shown
echo 'int broken(void) { return }' > "$work/src/s/broken.c"
out=$(build) && fail "scripts/build succeeded on a broken source: $out"
grep -q "broken.c" <<< "$out" || fail "scripts/build did not show the compiler's error: $out"
echo "PASS: scripts/install-deps and scripts/build"
