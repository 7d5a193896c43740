#!/usr/bin/env python3
"""The Windows tests can run side by side: read from ctest's own list of the build's tests.

Usage: check_apart.py CTEST BUILD_DIR TESTS_DIR

Every test that starts a Wine program (its command names the Wine runner) has a Wine prefix of
its own, named after it under TESTS_DIR, made by the fixture that makes them; no two tests
share a prefix; and no test searches for a free X display by number (xvfb-run), which two
tests started together can both pick.
"""
import json
import subprocess
import sys

ctest, build, tests_dir = sys.argv[1:4]
wine_run = build + "/wine-run.sh"
listed = json.loads(subprocess.run([ctest, "--show-only=json-v1", "--test-dir", build],
                                   capture_output=True, text=True, check=True).stdout)
failures = []


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


owners = {}
checked = 0
for test in listed["tests"]:
    name, command = test["name"], test.get("command") or []
    found = properties(test)
    if any("xvfb-run" in word for word in command):
        failures.append(f"{name}: looks for a free display by number (xvfb-run): use own_display.sh")
    if wine_run not in command or "wine_prefixes" in found.get("FIXTURES_SETUP", []):
        continue
    checked += 1
    prefixes = [v.split("=", 1)[1] for v in found.get("ENVIRONMENT", []) if v.startswith("WINEPREFIX=")]
    if prefixes != [f"{tests_dir}/{name}"]:
        failures.append(f"{name}: runs Wine in {prefixes or 'the build prefix'}, not a prefix of its "
                        f"own ({tests_dir}/{name}; ambrel_wine_test)")
    elif "wine_prefixes" not in found.get("FIXTURES_REQUIRED", []):
        failures.append(f"{name}: does not wait for its prefix to be made (FIXTURES_REQUIRED)")
    for prefix in prefixes:
        if prefix in owners:
            failures.append(f"{name} and {owners[prefix]} share the prefix {prefix}")
        owners[prefix] = name

for failure in failures:
    print("FAIL - " + failure)
if checked == 0:
    print("FAIL - no test starts a Wine program: the list was not read")
    failures.append("none")
print(f"{checked} Wine tests, {len(failures)} failure(s)")
sys.exit(1 if failures else 0)
