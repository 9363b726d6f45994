#!/bin/sh
# A record whose field list misses a member must not build; the complete one must.
# Arguments: the C++ compiler, the source, then the include flags.
set -u
cxx=$1 source=$2
shift 2
if ! "$cxx" -std=c++20 -fsyntax-only "$@" "$source"; then
  echo "the complete record does not build" >&2
  exit 1
fi
if out=$("$cxx" -std=c++20 -fsyntax-only -DVELMORA_DROP_A_FIELD "$@" "$source" 2>&1); then
  echo "a record missing a field built" >&2
  exit 1
fi
case $out in
  *"must list every member"*) echo "refused as it should be" ;;
  *) echo "failed for another reason:" >&2; echo "$out" >&2; exit 1 ;;
esac
