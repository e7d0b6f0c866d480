#!/usr/bin/env python3
"""Checks a JUnit report of `npzhost page`: valid against tests/fixtures/junit.xsd
(with xmllint), UTF-8, and whole: the suite's counts are its test cases', each
case names its page once (its file as the name, its folder with '/' as the
class name), each failed case has its failure's first line as the message,
and each case named in --case has the outcome given.

  check_junit.py FILE [--case SUFFIX=TYPE|passed ...] [--tests N]

Prints each problem and exits 1 when there is one."""
import argparse
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

here = os.path.dirname(os.path.abspath(__file__))
schema = os.path.join(here, "..", "fixtures", "junit.xsd")

parser = argparse.ArgumentParser()
parser.add_argument("file")
parser.add_argument("--case", action="append", default=[])
parser.add_argument("--tests", type=int)
args = parser.parse_args()
problems = []

valid = subprocess.run(["xmllint", "--noout", "--schema", schema, args.file],
                       capture_output=True, text=True)
if valid.returncode != 0:
    problems.append("not valid against junit.xsd: " + valid.stderr.strip())
raw = open(args.file, "rb").read()
try:
    raw.decode("utf-8")
except UnicodeDecodeError as error:
    problems.append("not UTF-8: %s" % error)
if not raw.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\n'):
    problems.append("no XML declaration of UTF-8")

suite = ElementTree.fromstring(raw)
cases = suite.findall("testcase")
outcomes = {}
for case in cases:
    if "/" in case.get("name") or "\\" in case.get("name"):
        problems.append("%s: the name holds the folder, which the class name gives" % case.get("name"))
    if "\\" in case.get("classname"):
        problems.append("%s: the class name %s mixes separators" % (case.get("name"), case.get("classname")))
    failed = case.find("failure")
    error = case.find("error")
    marked = failed if failed is not None else error
    if marked is None:
        outcomes[case.get("name")] = "passed"
        continue
    outcomes[case.get("name")] = marked.get("type")
    first = (marked.text or "").split("\n")[0]
    if not first.startswith(marked.get("type") + ": " + marked.get("message").split("\n")[0]):
        problems.append("%s: the message [%s] is not the first line [%s]"
                        % (case.get("name"), marked.get("message"), first))
counted = {
    "tests": len(cases),
    "failures": sum(1 for case in cases if case.find("failure") is not None),
    "errors": sum(1 for case in cases if case.find("error") is not None),
    "skipped": sum(1 for case in cases if case.find("skipped") is not None),
}
for name, count in counted.items():
    if suite.get(name) != str(count):
        problems.append("%s=%s, but the cases say %d" % (name, suite.get(name), count))
if abs(float(suite.get("time")) - sum(float(case.get("time")) for case in cases)) > 0.01:
    problems.append("the suite's time is not its cases'")
if suite.get("name") != "npzhost page":
    problems.append("the suite is named " + repr(suite.get("name")))
if args.tests is not None and len(cases) != args.tests:
    problems.append("%d test cases, expected %d" % (len(cases), args.tests))
for expected in args.case:
    suffix, outcome = expected.rsplit("=", 1)
    found = [name for name in outcomes if name.endswith(suffix)]
    if len(found) != 1:
        problems.append("%d cases named ...%s" % (len(found), suffix))
    elif outcomes[found[0]] != outcome:
        problems.append("%s: %s, expected %s" % (found[0], outcomes[found[0]], outcome))
for problem in problems:
    print("check_junit: " + problem)
sys.exit(1 if problems else 0)
