#!/bin/sh
# Checks the greeting of hello.sh; $1 is the folder the archive was unpacked in.
set -eu
[ "$(sh "$1/hello.sh" Tandor)" = "Hello, Tandor!" ]
[ "$(sh "$1/hello.sh")" = "Hello, world!" ]
