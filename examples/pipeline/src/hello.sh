#!/bin/sh
# The example project: greets whoever is named, or the world.
echo "Hello, ${1:-world}!"
