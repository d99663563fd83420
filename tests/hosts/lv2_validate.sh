#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# The LV2 bundle's data checked against the definitions LV2 ships (its own
# vocabularies and the RDF, OWL, DOAP and FOAF schemas they build on): any
# property used outside its domain, undefined or of the wrong type fails.
#
#     lv2_validate.sh SORD_VALIDATE SPEC_DIR BUNDLE
set -eu
validate=$1 defs=$2 bundle=$3

out=$("$validate" "$defs"/*.lv2/*.ttl "$bundle"/*.ttl 2>&1) || { printf '%s\n' "$out"; exit 1; }
printf '%s\n' "$out"
if printf '%s\n' "$out" | grep -qi 'error:' || ! printf '%s\n' "$out" | grep -q '^Found 0 errors'; then
    exit 1
fi
