#!/usr/bin/env python3
"""Names every test a ctest run skipped, with its reason, from the run's JUnit report (ctest
--output-junit FILE): ctest's own summary says only "Skipped", and --output-on-failure shows
nothing of a test that did not fail.

  skipped_tests.py REPORT [PREFIX]

One line a skipped test: "PREFIXskipped NAME: REASON". The reason is the message of a
GoogleTest skip (the lines between "FILE:LINE: Skipped" and "[  SKIPPED ]"), else the lines a
script began with "SKIP:", else the test's last line of output. Nothing when none was skipped.
"""
import sys
import xml.etree.ElementTree as ET


def reason(output):
    lines = [line.rstrip() for line in output.splitlines()]
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            message = []
            for rest in lines[i + 1:]:
                if rest.startswith("[  SKIPPED ]"):
                    break
                if rest.strip():
                    message.append(rest.strip())
            return " ".join(message) or "(the skip gave no reason)"
    said = [line[len("SKIP:"):].strip() for line in lines if line.startswith("SKIP:")]
    if said:
        return " ".join(said)
    written = [line.strip() for line in lines if line.strip()]
    return written[-1] if written else "(no output)"


def main():
    if len(sys.argv) not in (2, 3):
        print("usage: skipped_tests.py REPORT [PREFIX]", file=sys.stderr)
        return 2
    prefix = sys.argv[2] if len(sys.argv) == 3 else ""
    try:
        root = ET.parse(sys.argv[1]).getroot()
    except (OSError, ET.ParseError) as error:
        print(f"{prefix}cannot read the test report {sys.argv[1]}: {error}", file=sys.stderr)
        return 1
    for case in root.iter("testcase"):
        if case.find("skipped") is None:
            continue
        out = case.find("system-out")
        print(f"{prefix}skipped {case.get('name')}: {reason(out.text if out is not None and out.text else '')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
