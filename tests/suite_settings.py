#!/usr/bin/python3
"""Every registered test carries the suite's pinned locale and skip code.

A test added with a bare add_test and no kelvora_test_properties would run in the caller's locale
and report a skip as a pass; this lists each such test by name.
Usage: suite_settings.py CTEST BUILD_DIR SKIP_CODE ENTRY... -- UNSET...
"""
import json
import subprocess
import sys


def registered_tests(ctest, build_dir):
    listing = subprocess.run(
        [ctest, "--show-only=json-v1"], cwd=build_dir, capture_output=True, check=True, timeout=120
    )
    return json.loads(listing.stdout)["tests"]


def faults(test, skip_code, entries, unset):
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    environment = properties.get("ENVIRONMENT", [])
    modification = properties.get("ENVIRONMENT_MODIFICATION", [])
    found = [f"no {entry} in ENVIRONMENT" for entry in entries if entry not in environment]
    found += [f"{name} not unset" for name in unset if f"{name}=unset:" not in modification]
    if properties.get("SKIP_RETURN_CODE") != skip_code:
        found.append(f"SKIP_RETURN_CODE is not {skip_code}")
    return found


def main():
    ctest, build_dir, skip_code, *rest = sys.argv[1:]
    separator = rest.index("--")
    entries, unset = rest[:separator], rest[separator + 1 :]
    tests = registered_tests(ctest, build_dir)
    failed = False
    for test in tests:
        for fault in faults(test, int(skip_code), entries, unset):
            print(f"{test['name']}: {fault}")
            failed = True
    print(f"{len(tests)} tests checked")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
