#!/bin/sh
# Compiler launcher of the include check: kvincludes.sh <cmake> <rules>|- <compile command...>
# Runs the compile command and, when it succeeds, checks with the target's rules the
# compiler's list of every file it read (its -MF dependency file) with KovrelIncludeCheck.cmake.
# An object that fails the check is removed, so the next build compiles and checks it again.
cmake=$1
rules=$2
shift 2
"$@" || exit $?
dep=
obj=
src=
prev=
for arg in "$@"; do
  case $prev in
    -MF) dep=$arg ;;
    -o) obj=$arg ;;
    -c) src=$arg ;;
  esac
  prev=$arg
done
if [ "$rules" = - ]; then
  # Every target gets its rules from kv_check_library_order(); one made after it has none.
  echo "kvincludes.sh: $obj has no include rules: its target was made after kv_check_library_order()" >&2
  rm -f "$obj"
  exit 1
fi
if [ ! -f "$rules" ]; then
  # The configuration changed under a running build: the next build configures again.
  echo "kvincludes.sh: no include rules $rules (configured again meanwhile?); build again" >&2
  rm -f "$obj"
  exit 1
fi
if [ -z "$dep" ] || [ ! -f "$dep" ]; then
  echo "kvincludes.sh: the compiler left no list of what it read (-MF) for $obj" >&2
  rm -f "$obj"
  exit 1
fi
if ! "$cmake" "-DKV_RULES=$rules" "-DKV_DEPFILE=$dep" "-DKV_CWD=$PWD" "-DKV_SOURCE=$src" \
     -P "$(dirname "$0")/KovrelIncludeCheck.cmake"; then
  rm -f "$obj"
  exit 1
fi
