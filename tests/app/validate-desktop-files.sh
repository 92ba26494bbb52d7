#!/bin/sh
# desktop-file-validate and appstreamcli on the launcher entry and the metainfo.
#   validate-desktop-files.sh DESKTOP-FILE METAINFO
set -eu
if ! command -v desktop-file-validate >/dev/null || ! command -v appstreamcli >/dev/null; then
    echo "[  SKIPPED ] needs desktop-file-validate and appstreamcli"
    exit 0
fi
desktop-file-validate "$1"
appstreamcli validate --no-net --explain "$2"
