#!/usr/bin/env bash
# The emulator of the Windows builds in CI: runs a program under the Wine
# loader given first. Now and then a program under Wine dies before its
# first line of output. CTest runs a failed test once more by itself
# (windows.sh), but a listing of a test program's tests that fails stops the
# whole run before any test, so a listing that fails without a line of
# output is asked for once more.
wine=$1
shift
case " $* " in
  *" --gtest_list_tests "*)
    for attempt in 1 2; do
      status=0
      out=$("$wine" "$@") || status=$?
      if [ "$status" -eq 0 ] || [ -n "$out" ]; then break; fi
      [ "$attempt" -eq 1 ] && echo "wine_run: listing the tests of $1 ended with $status before any output; once more" >&2
    done
    printf '%s\n' "$out"
    exit "$status"
    ;;
esac
exec "$wine" "$@"
