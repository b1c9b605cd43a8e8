#!/bin/sh
# Installed as a program: on POSIX it runs as it stands.
echo "Hello from the Vantrel demonstration."
