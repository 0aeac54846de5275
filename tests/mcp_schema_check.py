#!/usr/bin/env python3
"""Checks an nr mcp tool list with a JSON Schema validator: every input and output schema is a
valid schema, input schemas refuse unknown members, the arguments a session used fit their tool's
input schema, and the structured results it got fit the output schema.

Usage: mcp_schema_check.py FILE, where FILE holds
{"tools": [...], "arguments": {"tool": {...}}, "results": {"tool": structuredContent}}."""

import json
import sys

from jsonschema import Draft202012Validator


def main(path):
    with open(path, encoding="utf-8") as f:
        session = json.load(f)
    tools = {t["name"]: t for t in session["tools"]}
    problems = []
    invalid = set()
    for name, tool in tools.items():
        for key in ("inputSchema", "outputSchema"):
            try:
                Draft202012Validator.check_schema(tool[key])
            except Exception as e:  # noqa: BLE001 - report every kind of failure
                problems.append(f"{name}.{key}: {e}")
                invalid.add(name)
        if name in invalid:
            continue
        schema = tool["inputSchema"]
        if schema.get("type") != "object" or schema.get("additionalProperties") is not False:
            problems.append(f"{name}: inputSchema must be a closed object")
        elif Draft202012Validator(schema).is_valid({"no_such_argument": 1}):
            problems.append(f"{name}: inputSchema accepts an unknown argument")
    for name, args in session.get("arguments", {}).items():
        if name in invalid:
            continue
        for e in Draft202012Validator(tools[name]["inputSchema"]).iter_errors(args):
            problems.append(f"{name} arguments: {e.message}")
    for name, result in session.get("results", {}).items():
        if name in invalid:
            continue
        for e in Draft202012Validator(tools[name]["outputSchema"]).iter_errors(result):
            problems.append(f"{name} result: {e.message}")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
