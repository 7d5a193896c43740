#!/usr/bin/env bash
# Checks the table built into an ambrel-pages program against a page folder, independently of
# our code: each script's hash is recomputed with openssl over its LF form, and the document's
# policy header must hold exactly one script-src: 'self' and then those hashes.
#   check_hashes.sh AMBREL_PAGES PAGE_DIR
set -euo pipefail
pages=$1
dir=$2
listing=$("$pages" list)
failed=0

expected_sources="'self'"
while IFS= read -r -d '' script; do
  hash=$(perl -0777 -pe 's/\r\n/\n/g' "$script" | "${OPENSSL:-openssl}" dgst -sha256 -binary | base64)
  expected_sources+=" 'sha256-$hash'"
  if ! grep -qxF "global script 'sha256-$hash'" <<<"$listing"; then
    echo "missing or wrong hash for $script: expected 'sha256-$hash'" >&2
    failed=1
  fi
done < <(find "$dir" -type f -name '*.js' -print0 | LC_ALL=C sort -z)

if [ -f "$dir/index.html" ]; then
  policy=$("$pages" get / | tr -d '\r' | sed -n 's/^Content-Security-Policy: //p')
  script_src=$(tr ';' '\n' <<<"$policy" | sed 's/^ *//' | grep '^script-src ' || true)
  if [ "$(grep -c . <<<"$script_src")" -ne 1 ]; then
    echo "expected exactly one script-src in: $policy" >&2
    failed=1
  fi
  # The document's own inline scripts (if any) follow the global hashes.
  if [[ "${script_src#script-src }" != "$expected_sources"* ]]; then
    echo "script-src is '$script_src', expected it to start with '$expected_sources'" >&2
    failed=1
  fi
fi
[ "$failed" -eq 0 ] && echo "hashes of $dir match"
exit "$failed"
