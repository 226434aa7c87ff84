"""Counts passed and failed tests across every layer's reports and prints the closing
line "N passed, N failed". Exit status 0 only when nothing failed.

Arguments: the folder of ctest and other JUnit reports (pytest, fuzz, release), then the
GoogleTest report folders.
A ctest test whose GoogleTest report is missing (the program crashed or never ran)
counts as one failure; otherwise its test cases are counted one by one."""

import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def counts(element):
    tests = int(element.get("tests", 0))
    failed = int(element.get("failures", 0)) + int(element.get("errors", 0))
    skipped = int(element.get("skipped", 0)) + int(element.get("disabled", 0))
    return tests - failed - skipped, failed


def main():
    args = sys.argv[1:]
    extra_failures = 0
    if args[:1] == ["--extra-failures"]:
        extra_failures, args = int(args[1]), args[2:]
    reports = Path(args[0])
    gtest_reports = {}
    for folder in map(Path, args[1:]):
        if folder.is_dir():
            for xml in folder.glob("*.xml"):
                gtest_reports.setdefault(xml.stem, []).append(xml)

    passed, failed = 0, extra_failures
    for ctest_xml in sorted(reports.glob("ctest-*.xml")):
        tree = ET.parse(ctest_xml)
        tree_name = ctest_xml.stem.removeprefix("ctest-")
        folder_name = {"native": "native", "tsan": "native-tsan", "windows": "windows"}[tree_name]
        for case in tree.iter("testcase"):
            name = case.get("name")
            ctest_failed = case.get("status") not in (None, "run") or case.find("failure") is not None
            reports_for = [x for x in gtest_reports.get(name, []) if x.parent.parent.name == folder_name]
            if reports_for:
                p, f = counts(ET.parse(reports_for[0]).getroot())
                if ctest_failed and f == 0:
                    f = 1  # the program failed after its tests: still a failure
                passed, failed = passed + p, failed + f
            elif ctest_failed:
                failed += 1
            else:
                passed += 1
    for other in sorted(x for x in reports.glob("*.xml") if not x.name.startswith("ctest-")):
        root = ET.parse(other).getroot()
        for suite in ([root] if root.tag == "testsuite" else root.iter("testsuite")):
            p, f = counts(suite)
            passed, failed = passed + p, failed + f
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
