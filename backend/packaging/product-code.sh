#!/usr/bin/env bash
# Prints the MSI product code of a version: a name-based UUID under the product's upgrade code,
# so every version has its own code (a major upgrade) and each build of one version the same.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: product-code.sh VERSION" >&2
  exit 2
fi
python3 -c 'import sys, uuid
ns = uuid.UUID("6F3C2B1E-8A4D-4E57-9B2C-5D1A7E90C3F4")
print("{%s}" % str(uuid.uuid5(ns, "Corvane Ambrel product " + sys.argv[1])).upper())' "$1"
