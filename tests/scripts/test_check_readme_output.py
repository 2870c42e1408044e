"""scripts/check_readme_output.py: a README block marked as demo output must be
printed by the demo, line by line and in order."""
import pathlib
import subprocess
import sys

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_readme_output.py"

README = """Intro
<!-- demo output -->

```
$ build/bin/host --option
found: 3
...
total: 5
```

```
not marked: anything
```
"""


@pytest.mark.parametrize("output, status, words", [
    ("=== step\nfound: 3\nother\ntotal: 5\n", 0, "the 4 lines of 1 quoted blocks"),
    ("found: 3\ntotal: 6\n", 1, "README.md:8: the demo did not print (in this order): total: 5"),
    ("total: 5\nfound: 3\n", 1, "README.md:8:"),
    ("found: 3  \ntotal: 5\n", 0, "quoted blocks"),
])
def test_quoted_lines_must_be_printed_in_order(tmp_path, output, status, words):
    (tmp_path / "README.md").write_text(README)
    (tmp_path / "demo.txt").write_text(output)
    done = subprocess.run([sys.executable, str(SCRIPT), "README.md", "demo.txt"], cwd=tmp_path,
                          capture_output=True, text=True)
    assert done.returncode == status
    assert words in done.stdout + done.stderr


def test_a_readme_that_marks_nothing_checks_nothing_and_says_so(tmp_path):
    (tmp_path / "README.md").write_text("```\nfound: 3\n```\n")
    (tmp_path / "demo.txt").write_text("found: 3\n")
    done = subprocess.run([sys.executable, str(SCRIPT), "README.md", "demo.txt"], cwd=tmp_path,
                          capture_output=True, text=True)
    assert done.returncode == 2 and "no block is marked" in done.stderr
