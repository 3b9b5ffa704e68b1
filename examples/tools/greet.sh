#!/bin/sh
# greet.sh DATA: reads greet.name, the list greet.friends and, when given, the
# sensitive greet.token from the data exchange file DATA (the last argument);
# writes back greet.message, the list greet.letters, greet.count and
# greet.signed. jq does every read and write, so any value survives as it is.
set -eu
for data; do :; done
if [ "$(jq '.greet.name // "" | length' "$data")" -eq 0 ]; then
  echo "greet: the name is empty" >&2
  exit 1
fi
result=$(jq '.greet as $in | ($in.friends // []) as $friends | {greet: {
  message: ("Hello, " + $in.name + "!"),
  letters: [$friends[] | "Dear " + . + ","],
  count: ($friends | length),
  signed: ($in.token != null)
}}' "$data")
printf '%s\n' "$result" > "$data"
jq -r '"\(.greet.message) (\(.greet.count) letters)"' "$data"
