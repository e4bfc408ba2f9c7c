#!/usr/bin/env python3
"""scripts/deb-src-entry on apt source lists of both forms: the deb-src stanza takes the
mirror and key of the machine's own binary entry of the suite."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "deb-src-entry")

CASES = [
    ("one-line entry with options, security and updates lines around it",
     {"sources.list": "# comment\n"
                      "deb [arch=amd64 signed-by=/k/a.gpg] http://mirror.example/debian bookworm main contrib\n"
                      "deb http://mirror.example/debian-security bookworm-security main\n"
                      "deb-src http://other.example/debian bookworm main\n"},
     "http://mirror.example/debian", "/k/a.gpg"),
    ("deb822 stanza with several suites after a disabled one and a deb-src one",
     {"sources.list.d/a.sources": "Types: deb\nURIs: http://off.example/d\nSuites: bookworm\n"
                                  "Enabled: no\n\nTypes: deb-src\nURIs: http://src.example/d\n"
                                  "Suites: bookworm\n",
      "sources.list.d/debian.sources": "Types: deb\n# a comment\nURIs: http://m.example/debian\n"
                                       "Suites: bookworm bookworm-updates\nComponents: main\n"
                                       "Signed-By: /usr/share/keyrings/k.gpg\n"},
     "http://m.example/debian", "/usr/share/keyrings/k.gpg"),
    ("one-line .list without a key", {"sources.list.d/m.list": "deb http://plain.example/debian bookworm main\n"},
     "http://plain.example/debian", None),
    ("no entry of the suite", {"sources.list": "deb http://x.example/debian bullseye main\n"},
     None, None),
]


def main():
    failures = 0
    for what, files, uri, key in CASES:
        with tempfile.TemporaryDirectory() as apt:
            os.makedirs(os.path.join(apt, "sources.list.d"))
            for name, text in files.items():
                with open(os.path.join(apt, name), "w") as f:
                    f.write(text)
            done = subprocess.run(["bash", SCRIPT, apt, "bookworm"], capture_output=True, text=True)
        if uri is None:
            ok = done.returncode == 1 and not done.stdout
        else:
            expected = (f"Types: deb-src\nURIs: {uri}\nSuites: bookworm\nComponents: main\n"
                        + (f"Signed-By: {key}\n" if key else ""))
            ok = done.returncode == 0 and done.stdout == expected
        print(("ok: " if ok else "FAILED: ") + what + ("" if ok else f"\n{done.stdout}{done.stderr}"))
        failures += not ok
    print("check_deb_src_entry: " + ("FAILED" if failures else "PASSED"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
