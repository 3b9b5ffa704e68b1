#!/bin/sh
# Checks that the archive carries the program and no stray files.
set -eu
[ -f "$1/hello.sh" ]
[ "$(ls "$1" | grep -vc '_test\.sh$')" -eq 1 ]
