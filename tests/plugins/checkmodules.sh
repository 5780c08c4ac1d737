#!/bin/bash
# Each plug-in module given: `nm -D --defined-only` lists exactly the two entry points, and
# `readelf -d` names no Qt library but Qt Core.
status=0
for module in "$@"; do
  exports=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort | tr '\n' ' ')
  if [ "$exports" != "Kovrel10PluginCreate Kovrel10PluginDestroy " ]; then
    echo "$module exports: $exports"
    status=1
  fi
  qt=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(libQt[^]]*\)\].*/\1/p' | tr '\n' ' ')
  if [ "$qt" != "libQt6Core.so.6 " ]; then
    echo "$module needs Qt libraries: $qt"
    status=1
  fi
done
[ $# -gt 0 ] || { echo "no module given"; status=1; }
exit $status
