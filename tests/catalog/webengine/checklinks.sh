#!/bin/bash
# The web engine's libraries are loaded by the description editor's module alone: no program
# given before `--` needs any of them (directly or through another library), and each module
# given after it does.
status=0
modules=0
for file in "$@"; do
  if [ "$file" = "--" ]; then
    modules=1
    continue
  fi
  if ! ldd "$file" >/dev/null 2>&1; then
    echo "$file cannot be read"
    status=1
    continue
  fi
  engine=$(ldd "$file" | grep -o 'libQt6WebEngine[A-Za-z]*' | sort -u | tr '\n' ' ')
  if [ $modules -eq 0 ] && [ -n "$engine" ]; then
    echo "$file needs $engine"
    status=1
  elif [ $modules -eq 1 ] && [ -z "$engine" ]; then
    echo "$file needs no web engine library"
    status=1
  fi
done
exit $status
