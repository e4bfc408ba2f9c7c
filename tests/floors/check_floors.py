#!/usr/bin/python3
"""Checks the floors of doc/architecture.md: a folder includes its own headers and those
of lower floors only. An include that climbs (or crosses to another folder of the same
floor) must be named where it is made: a comment line starting "// Upward include:"
right above it, giving the reason. Test helpers (testing/) may be included by tests,
fixtures and fuzzers of every floor; core/ may include nothing but core/, platform/,
the public headers and the ctp headers.

Usage: check_floors.py [SOURCE_ROOT]; prints each offending include, exit 1 if any.
"""
import pathlib
import re
import sys

FLOORS = {"platform": 0, "core": 1, "testing": 1.5, "ticks": 2, "bars": 2,
          "dispatch": 3, "convert": 3, "service": 4}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def is_test_code(path: pathlib.Path) -> bool:
    parts = path.parts
    return "_test" in path.stem or "testing" in parts or "fuzz" in parts


def offences(root: pathlib.Path):
    for folder, floor in FLOORS.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cc"):
                continue
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1).split("/")[0]
                named = any(l.lstrip().startswith("// Upward include:")
                            for l in lines[max(0, number - 4):number - 1])
                if target == "testing":
                    if not is_test_code(path):
                        yield path, number, match.group(1)
                    continue
                if folder == "core" and "/" in match.group(1) and \
                        target not in ("core", "platform", "torva_ctp"):
                    yield path, number, match.group(1)
                    continue
                if target not in FLOORS or target == folder or named:
                    continue
                if FLOORS[target] >= floor:
                    yield path, number, match.group(1)


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(offences(root))
    for path, number, header in found:
        print(f"{path.relative_to(root)}:{number}: includes {header} from a floor above or "
              f"beside it; name the reason in a '// Upward include:' comment above it")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
