#!/usr/bin/python3
"""The product code's folders depend on each other one way only, as every `#include "folder/..."`
of its C and C++ files shows:

- app/ is on top; screen/, passcheck/, readers/, turnstile/ and ops/ below it; site/ below them;
  platform/ under all; drivers/ reached only through platform/'s adapters.
- No cycle between folders.
- Below app/, nothing of app/ is included, but for app/MainForm.h in the handler folders (screen,
  passcheck, readers, turnstile): the window class they all extend, by design. That include counts
  as the window's declaration, not as an edge to app's internals, so MainForm.h itself includes
  nothing else of app/.
- Only platform/ includes drivers/.

Tests, benchmarks and fuzz targets are not product code and may include anything.

Usage: test_include_graph.py SOURCE_DIR"""
import re
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).parents[2]).resolve()
NOT_PRODUCT = {"tests", "bench", "fuzz", "cmake", "debian", "dist", "docs", "resources"}
HANDLER_FOLDERS = {"screen", "passcheck", "readers", "turnstile"}
WINDOW = "app/MainForm.h"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/([^"]+)"', re.MULTILINE)


def product_files(top):
    """Every C and C++ file of the product, by its path below `top`."""
    for path in sorted(top.rglob("*")):
        parts = path.relative_to(top).parts
        if path.suffix not in (".c", ".cpp", ".h") or len(parts) < 2:
            continue
        if parts[0] in NOT_PRODUCT or parts[0].startswith((".", "build")):
            continue
        yield path.relative_to(top)


def includes(top):
    """(including file, included folder, included path) for each include of another folder's
    file; an include without a folder ("usb14m.h") or of a folder the tree lacks is left out."""
    folders = {path.name for path in top.iterdir() if path.is_dir()}
    for file in product_files(top):
        text = (top / file).read_text(encoding="utf-8", errors="replace")
        for folder, rest in INCLUDE.findall(text):
            if folder in folders:
                yield file, folder, f"{folder}/{rest}"


def problems(top):
    """What breaks the rules, one line each; empty when nothing does."""
    found = []
    edges = {}
    for file, folder, included in includes(top):
        source = file.parts[0]
        if source == folder:
            continue
        if folder == "app" and not (included == WINDOW and source in HANDLER_FOLDERS):
            found.append(
                f"{file} includes {included}: below app/ only the handler folders "
                f"include app/, and only {WINDOW}"
            )
        if folder == "drivers" and source != "platform":
            found.append(
                f"{file} includes {included}: drivers/ is reached only through "
                "platform/'s adapters"
            )
        if included == WINDOW:
            continue
        edges.setdefault(source, {}).setdefault(folder, f"{file} includes {included}")
    for file, folder, included in includes(top):
        if file.as_posix() == WINDOW and folder == "app" and included != WINDOW:
            found.append(
                f"{WINDOW} includes {included}: the window's declaration includes "
                "nothing else of app/"
            )
    for cycle in cycles(edges):
        steps = [edges[a][b] for a, b in zip(cycle, cycle[1:] + cycle[:1])]
        found.append(
            "folders include each other: "
            + " -> ".join(cycle + cycle[:1])
            + " ("
            + "; ".join(steps)
            + ")"
        )
    return found


def cycles(edges):
    """One cycle through each group of folders that reach each other (Tarjan's strongly
    connected components), as the list of its folders."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(folder):
        index[folder] = low[folder] = len(index)
        stack.append(folder)
        on_stack.add(folder)
        for target in edges.get(folder, {}):
            if target not in index:
                visit(target)
                low[folder] = min(low[folder], low[target])
            elif target in on_stack:
                low[folder] = min(low[folder], index[target])
        if low[folder] == index[folder]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == folder:
                    break
            if len(group) > 1:
                groups.append(set(group))

    for folder in sorted(edges):
        if folder not in index:
            visit(folder)
    return [path_through(edges, group) for group in groups]


def path_through(edges, group):
    """A cycle inside `group`, from its first folder by name back to it."""
    start = min(group)
    path, seen = [start], {start}
    while True:
        targets = sorted(t for t in edges.get(path[-1], {}) if t in group)
        if start in targets and len(path) > 1:
            return path
        following = next((t for t in targets if t not in seen), None)
        if following is None:
            # Every way on leads back into the path: cut it at the folder it reaches.
            back = next(t for t in targets if t in seen)
            return path[path.index(back) :]
        path.append(following)
        seen.add(following)


class ProductCode(unittest.TestCase):
    def test_the_folders_include_each_other_one_way(self):
        self.assertEqual(problems(SOURCE), [])


class Rules(unittest.TestCase):
    """The rules on small trees of their own, so each is seen to catch what it is for."""

    def tree(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        top = Path(folder.name)
        for name in ("app", "screen", "ops", "site", "platform", "drivers", "tests"):
            (top / name).mkdir()
        for name, text in files.items():
            path = top / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return top

    def test_each_rule(self):
        cases = [
            (
                "one way",
                {
                    "app/main.cpp": '#include "ops/Check.h"\n',
                    "ops/Check.cpp": '#include "site/Table.h"\n#include "platform/Ini.h"\n',
                    "screen/Layout.cpp": '#include "app/MainForm.h"\n#include "site/A.h"\n',
                    "app/MainForm.h": '#include "ops/Report.h"\n',
                    "platform/Io.cpp": '#include "drivers/mxio/mxio.h"\n',
                    "drivers/mxio/mxio.c": '#include "mxio.h"\n',
                    "tests/t.cpp": '#include "app/Settings.h"\n#include "drivers/x.h"\n',
                },
                [],
            ),
            (
                "a cycle",
                {
                    "ops/Check.cpp": '#include "site/Table.h"\n',
                    "site/Table.cpp": '#include "screen/Label.h"\n',
                    "screen/Label.cpp": '#include "ops/Report.h"\n',
                },
                [
                    "folders include each other: ops -> site -> screen -> ops (ops/Check.cpp includes "
                    "site/Table.h; site/Table.cpp includes screen/Label.h; screen/Label.cpp includes "
                    "ops/Report.h)"
                ],
            ),
            (
                "app's internals from below",
                {"ops/Check.cpp": '#include "app/Settings.h"\n'},
                [
                    "ops/Check.cpp includes app/Settings.h: below app/ only the handler folders "
                    "include app/, and only app/MainForm.h"
                ],
            ),
            (
                "the window from a folder that is no handler's",
                {"ops/Check.cpp": '#include "app/MainForm.h"\n'},
                [
                    "ops/Check.cpp includes app/MainForm.h: below app/ only the handler folders "
                    "include app/, and only app/MainForm.h"
                ],
            ),
            (
                "the window with app's internals",
                {"app/MainForm.h": '#include "app/Sounds.h"\n'},
                [
                    "app/MainForm.h includes app/Sounds.h: the window's declaration includes nothing "
                    "else of app/"
                ],
            ),
            (
                "a driver without its adapter",
                {"ops/Check.cpp": ' # include "drivers/mxio.h"\n'},
                [
                    "ops/Check.cpp includes drivers/mxio.h: drivers/ is reached only through "
                    "platform/'s adapters"
                ],
            ),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                self.assertEqual(problems(self.tree(files)), expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
