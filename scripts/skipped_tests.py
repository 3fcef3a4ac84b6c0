#!/usr/bin/env python3
"""Says why each skipped test of a ctest run was skipped, one line each.

Usage: scripts/skipped_tests.py JUNIT_XML   (ctest --output-junit's file)
The reason is what the test said: the line after GoogleTest's "Skipped", or a
script's last line that begins with "skipped"; a test that said nothing is
named as such, so it can be given a reason.
"""
import sys
import xml.etree.ElementTree as ElementTree


def reason_of(output):
    lines = [line.strip() for line in output.splitlines()]
    for at, line in enumerate(lines):
        if line.endswith(": Skipped") and at + 1 < len(lines) and lines[at + 1]:
            return lines[at + 1]
    said = [line for line in lines if line.lower().startswith("skipped")]
    if said:
        return said[-1].split(":", 1)[-1].strip() if ":" in said[-1] else said[-1]
    return "(it said no reason)"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: scripts/skipped_tests.py JUNIT_XML")
    for case in ElementTree.parse(sys.argv[1]).getroot().iter("testcase"):
        if case.find("skipped") is None:
            continue
        out = case.find("system-out")
        print(f"Skipped: {case.get('name')}: {reason_of(out.text or '' if out is not None else '')}")


if __name__ == "__main__":
    main()
