#!/bin/sh
# Launcher of the compiles that create a precompiled header: removes the header the compile
# replaces, then runs the compile (the compiler cache and the compiler follow as arguments).
#
# The compile precompiles the header it names with -include. If the previous result still lies
# beside that header, the compiler cache takes the compile for one that uses it: it preprocesses
# with -fpch-preprocess, where GCC puts a line naming the old result in place of every header
# it holds, so the cache key covers the old result instead of the headers. A result restored
# from the cache is byte for byte the one stored, so a later, different change to the headers
# came to the same key and got the result of an earlier one. Without the old result the
# headers are read as text and the key covers each of them, the same key a fresh checkout has.
out=
prev=
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then
    out=$arg
  fi
  prev=$arg
done
if [ -n "$out" ]; then
  rm -f -- "$out"
fi
exec "$@"
