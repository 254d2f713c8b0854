#!/usr/bin/env bash
# Windows for 32-bit hosts: the Windows step with the 32-bit DLL, tests and
# C host under 32-bit Wine.
exec bash "$(dirname "$0")/windows.sh" x86
