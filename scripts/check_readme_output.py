"""Checks that the output the README quotes as real is what the demo printed.

    python3 scripts/check_readme_output.py README.md DEMO_OUTPUT

Every fenced block of the README that follows a line `<!-- demo output -->`
is output of scripts/demo.sh: each of its lines, except commands ("$ ...")
and elisions ("..."), must appear in the demo's output, in the block's order.
Exits 1 naming the README line that the demo did not print, 2 when the README
marks no block at all.
"""
import sys

MARKER = "<!-- demo output -->"


def quoted_blocks(readme_lines):
    """(line number, text) of each line of the marked blocks, one list per block."""
    blocks = []
    marked = inside = False
    for number, line in enumerate(readme_lines, start=1):
        text = line.rstrip("\n")
        if inside:
            if text.startswith("```"):
                inside = False
            else:
                blocks[-1].append((number, text.rstrip()))
        elif text.strip() == MARKER:
            marked = True
        elif marked and text.startswith("```"):
            inside, marked = True, False
            blocks.append([])
        elif marked and text.strip():
            marked = False  # the marker belongs to the block right after it
    return blocks


def first_missing(block, output_lines):
    """The first (line number, text) of the block that the output does not print in order."""
    position = 0
    for number, text in block:
        if not text or text.startswith("$ ") or text == "...":
            continue
        try:
            position = output_lines.index(text, position) + 1
        except ValueError:
            return number, text
    return None


def main(argv):
    if len(argv) != 3:
        print("usage: check_readme_output.py README DEMO_OUTPUT", file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as readme:
        blocks = quoted_blocks(readme.readlines())
    with open(argv[2], encoding="utf-8") as demo:
        output = [line.rstrip() for line in demo.read().splitlines()]
    if not blocks:
        print(f"{argv[1]}: no block is marked {MARKER}", file=sys.stderr)
        return 2
    status = 0
    for block in blocks:
        missing = first_missing(block, output)
        if missing:
            number, text = missing
            print(f"{argv[1]}:{number}: the demo did not print (in this order): {text}", file=sys.stderr)
            status = 1
    if status == 0:
        print(f"{argv[1]}: the {sum(map(len, blocks))} lines of {len(blocks)} quoted blocks are the demo's output")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
