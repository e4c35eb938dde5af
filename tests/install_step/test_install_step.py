#!/usr/bin/python3
"""The install step (tools/install-packages.sh) names every Debian package the project's scripts
and tests take something from, so a fresh machine passes what this one passes. Each Python module
the scripts import and each outside command the scripts and tests run is looked up with dpkg -S;
its package must be named by the install step, be pulled in by a named package, or belong to
every Debian system (essential or of required priority). Usage: test_install_step.py SOURCE_DIR"""
import ast
import importlib.util
import os
import re
import subprocess
import sys
import unittest
from pathlib import Path

SOURCE = Path(sys.argv.pop(1) if len(sys.argv) > 1 else ".").resolve()
INSTALL_STEP = SOURCE / "tools" / "install-packages.sh"
SKIPPED_FOLDERS = {".git", "build"}
# Where Debian puts commands; /usr/local holds what was installed by hand.
SYSTEM_BIN = ["/usr/sbin", "/usr/bin", "/sbin", "/bin"]
# Commands a script uses only where they are present, and says so where they are not.
OPTIONAL_COMMANDS = {
    "perf": "bench/scan_to_arm.py splits its time with perf's probes where perf is installed",
}


# --- what the project uses ------------------------------------------------------------------


def is_skipped_folder(folder):
    """Git's folder and build trees, whatever their names: other tests build packages in them
    while this one runs, so their folders come and go under a walk."""
    return folder.name in SKIPPED_FOLDERS or (folder / "CMakeCache.txt").exists()


def project_files(suffixes=(), names=()):
    """The project's files, less this check, whose examples name programs it does not run."""
    found = []
    for top, folders, files in os.walk(SOURCE):
        folders[:] = [name for name in folders if not is_skipped_folder(Path(top) / name)]
        found.extend(Path(top) / name for name in files)
    for path in sorted(found):
        if not path.is_file() or path.resolve() == Path(__file__).resolve():
            continue
        if path.suffix in suffixes or path.name in names:
            yield path


def imported_modules(text):
    """Top-level names of the absolute imports in Python source."""
    modules = set()
    for node in ast.walk(ast.parse(text)):
        if isinstance(node, ast.Import):
            modules.update(alias.name.split(".")[0] for alias in node.names)
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
            modules.add(node.module.split(".")[0])
    return modules


def python_commands(text):
    """First words of the argument lists that Python source hands to a call, as in
    subprocess.run(["socat", ...]); a name bound at the top of the file to a text counts as that
    text."""
    tree = ast.parse(text)
    constants = {}
    for node in tree.body:
        if (
            isinstance(node, ast.Assign)
            and isinstance(node.value, ast.Constant)
            and isinstance(node.value.value, str)
        ):
            for target in node.targets:
                if isinstance(target, ast.Name):
                    constants[target.id] = node.value.value
    words = set()
    for node in ast.walk(tree):
        if not isinstance(node, ast.Call):
            continue
        for argument in node.args:
            if not isinstance(argument, (ast.List, ast.Tuple)) or not argument.elts:
                continue
            first = argument.elts[0]
            if isinstance(first, ast.Constant) and isinstance(first.value, str):
                words.add(first.value)
            elif isinstance(first, ast.Name) and first.id in constants:
                words.add(constants[first.id])
    return words


SHELL_WORDS = set(
    subprocess.run(
        ["bash", "-c", "compgen -b; compgen -k"], capture_output=True, text=True, check=True
    ).stdout.split()
)
# A command starts a line or follows one of these; assignments may stand before it.
COMMAND_START = re.compile(
    r"(?:\$\(|`|&&|\|\||[;&|(]|(?<![$\w]){\s|\$sudo\b|!\s|"
    r"\b(?:then|do|else|elif|if|while|until|exec|time|sudo)\s)"
)
COMMAND_WORD = re.compile(r"^\s*(?:[A-Za-z_]\w*=\S*\s+)*([\w/][\w.+/-]*)(?=\s|$)", re.MULTILINE)


def without_plain_texts(line):
    """The line with its quoted texts emptied, left to right, but for double-quoted ones that
    run a command."""

    def empty(match):
        quoted = match.group(0)
        runs = quoted.startswith('"') and ("$(" in quoted or "`" in quoted)
        return quoted if runs else quoted[0] * 2

    return re.sub(r"'[^']*'|\"(?:[^\"\\]|\\.)*\"", empty, line)


def shell_commands(text):
    """Words in command position in a shell script, less the shell's own words and the script's
    functions; heredoc bodies, comments, plain texts, arrays of words, arithmetic and
    redirections run nothing."""
    lines = []
    heredoc_end = None
    for line in text.splitlines():
        if heredoc_end is not None:
            if line.strip() == heredoc_end:
                heredoc_end = None
            continue
        started = re.search(r"<<-?\s*['\"]?(\w+)['\"]?", line)
        if started:
            heredoc_end = started.group(1)
        lines.append(re.sub(r"(^|\s)#.*", "", without_plain_texts(line)))
    body = "\n".join(lines)
    body = re.sub(r"\$\(\([^)]*\)\)", "0", body)
    body = re.sub(r"=\((?:[^)$]|\$(?!\())*\)", "=()", body)
    body = re.sub(r"\d*[<>]&\d*-?", " ", body)
    functions = set(re.findall(r"^\s*(\w[\w-]*)\s*\(\)", body, re.MULTILINE))
    words = set(COMMAND_WORD.findall(COMMAND_START.sub("\n", body)))
    compilers = set(re.findall(r"CMAKE_\w*COMPILER=([\w.+-]+)", body))
    return (words - SHELL_WORDS - functions) | compilers


def shebang_commands(text):
    first = text.splitlines()[0] if text else ""
    if not first.startswith("#!"):
        return set()
    return {word for word in first[2:].split() if not word.startswith("-")}


def cmake_commands(text):
    """Programs that CMake looks for with find_program, and absolute ones that a test runs."""
    words = set()
    for arguments in re.findall(r"find_program\(([^)]*)\)", text):
        parts = arguments.split()
        names = parts[parts.index("NAMES") + 1 :] if "NAMES" in parts else parts[1:2]
        for name in names:
            if name.isupper():
                break
            words.add(name)
    return words | set(re.findall(r"COMMAND\s+(/\S+)", text))


def absolute_commands(text):
    """Absolute paths of programs written into source, such as "/usr/bin/unshare"."""
    return set(re.findall(r"[\"'](/(?:usr/)?s?bin/[\w.+-]+)[\"']", text))


def project_modules():
    """The project's own Python modules: its files and packages, by name."""
    names = {path.stem for path in project_files(suffixes=(".py",))}
    return names | {path.parent.name for path in project_files(names=("__init__.py",))}


def used_modules():
    used = {}
    for path in project_files(suffixes=(".py",)):
        for module in imported_modules(path.read_text(encoding="utf-8")):
            used.setdefault(module, path.relative_to(SOURCE))
    for own in project_modules():
        used.pop(own, None)
    return used


def used_commands():
    used = {}

    def note(words, path):
        for word in words:
            used.setdefault(word, path.relative_to(SOURCE))

    scripts = list(project_files(suffixes=(".sh",), names=("run",)))
    for path in scripts:
        note(shell_commands(path.read_text(encoding="utf-8")), path)
    for path in scripts + list(project_files(suffixes=(".py",))):
        note(shebang_commands(path.read_text(encoding="utf-8")), path)
    for path in project_files(suffixes=(".py",)):
        note(python_commands(path.read_text(encoding="utf-8")), path)
    for path in project_files(suffixes=(".txt", ".cmake")):
        note(cmake_commands(path.read_text(encoding="utf-8")), path)
    for path in project_files(suffixes=(".c", ".cpp", ".h", ".py", ".sh", ".txt")):
        note(absolute_commands(path.read_text(encoding="utf-8", errors="replace")), path)
    return used


# --- where it comes from --------------------------------------------------------------------


def module_file(name):
    """The file the Debian interpreter loads for a module; built-in modules live in it."""
    spec = importlib.util.find_spec(name)
    if spec is None:
        return None
    if spec.origin in (None, "namespace"):
        return next(iter(spec.submodule_search_locations), None)
    if spec.origin in ("built-in", "frozen"):
        return os.path.realpath(sys.executable)
    return spec.origin


def command_file(word):
    """The program a word runs, found in Debian's folders only; None where it is not a program
    on this machine (then it may be no command at all)."""
    if word.startswith("/"):
        return word if os.access(word, os.X_OK) and os.path.isfile(word) else None
    if "/" in word:
        return None
    for folder in SYSTEM_BIN:
        candidate = os.path.join(folder, word)
        if os.access(candidate, os.X_OK) and os.path.isfile(candidate):
            return candidate
    return None


def merged_usr_aliases(path):
    """The same file under its other names: Debian 12 merges /bin into /usr/bin and so on, while
    dpkg knows each file by the name its package ships."""
    aliases = [path, os.path.realpath(path)]
    for name in list(aliases):
        for short, long in (
            ("/bin/", "/usr/bin/"),
            ("/sbin/", "/usr/sbin/"),
            ("/lib/", "/usr/lib/"),
            ("/lib64/", "/usr/lib64/"),
        ):
            if name.startswith(short):
                aliases.append(long + name[len(short) :])
            elif name.startswith(long):
                aliases.append(short + name[len(long) :])
    return list(dict.fromkeys(aliases))


def owners(paths):
    """The Debian packages that ship each file, by one dpkg -S for them all."""
    aliases = {path: merged_usr_aliases(path) for path in paths}
    every_alias = sorted({alias for names in aliases.values() for alias in names})
    result = subprocess.run(["dpkg", "-S", *every_alias], capture_output=True, text=True)
    shipped_by = {}
    for line in result.stdout.splitlines():
        if line.startswith("diversion by ") or ": " not in line:
            continue
        packages, shipped = line.split(": ", 1)
        shipped_by.setdefault(shipped, set()).update(
            package.split(":")[0] for package in packages.split(", ")
        )
    return {
        path: next((shipped_by[alias] for alias in names if alias in shipped_by), set())
        for path, names in aliases.items()
    }


def named_packages():
    text = INSTALL_STEP.read_text(encoding="utf-8")
    listed = re.search(r"^packages=\((.*?)^\)", text, re.MULTILINE | re.DOTALL).group(1)
    return {word for line in listed.splitlines() for word in line.split("#")[0].split()}


def installed_packages():
    """Each installed package with what it depends on, whether every system has it, and the
    virtual packages it provides."""
    fields = (
        "${Package}\t${db:Status-Abbrev}\t${Essential}\t${Priority}\t${Pre-Depends}, "
        "${Depends}\t${Provides}\n"
    )
    output = subprocess.run(
        ["dpkg-query", "-W", "-f", fields], capture_output=True, text=True, check=True
    ).stdout
    packages = {}
    for line in output.splitlines():
        name, status, essential, priority, depends, provides = line.split("\t")
        if status[:2] not in ("ii", "it", "iW"):  # installed, triggers pending or awaited
            continue
        entry = packages.setdefault(name, {"base": False, "depends": [], "provides": set()})
        entry["base"] |= essential == "yes" or priority == "required"
        entry["depends"] += [
            [bare(choice) for choice in group.split("|")]
            for group in depends.split(",")
            if group.strip()
        ]
        entry["provides"] |= {bare(item) for item in provides.split(",") if item.strip()}
    return packages


def bare(relation):
    """A package name without its version condition and architecture qualifier."""
    return re.split(r"[\s(:]", relation.strip(), maxsplit=1)[0]


def available_after_install_step():
    """The packages a fresh machine has once the install step has run: those it names and what
    they depend on, and those every Debian system has."""
    packages = installed_packages()
    providers = {}
    for name, entry in packages.items():
        for virtual in entry["provides"]:
            providers.setdefault(virtual, set()).add(name)
    queue = list(named_packages() | {name for name, entry in packages.items() if entry["base"]})
    available = set()
    while queue:
        name = queue.pop()
        if name in available:
            continue
        available.add(name)
        for group in packages.get(name, {}).get("depends", []):
            for choice in group:
                queue += [choice] if choice in packages else list(providers.get(choice, ()))
    return available


# --- the checks -----------------------------------------------------------------------------


def own_packages():
    """The packages this tree builds (debian/control): what they ship is the project's own, such
    as /usr/bin/kelvora where a developer has installed the package to try it."""
    control = (SOURCE / "debian" / "control").read_text(encoding="utf-8")
    return set(re.findall(r"^Package:\s*(\S+)", control, re.MULTILINE))


def source_fault(what, name, user, path, shipped_by, available, own):
    """Why a file the project takes from this machine would be missing on a fresh one, or None."""
    if shipped_by & own:
        return None
    if not shipped_by:
        return f"{what} {name} (used by {user}): {path} belongs to no Debian package"
    if not shipped_by & available:
        return (
            f"{what} {name} (used by {user}): {path} comes from "
            f"{', '.join(sorted(shipped_by))}, which "
            f"{INSTALL_STEP.relative_to(SOURCE)} neither names nor pulls in"
        )
    return None


def unnamed_sources(used, locate, what):
    """What is taken from a package that the install step neither names nor pulls in."""
    available = available_after_install_step()
    own = own_packages()
    located = {name: locate(name) for name in used}
    shipped = owners({path for path in located.values() if path is not None})
    faults = []
    for name, user in sorted(used.items()):
        path = located[name]
        if path is None:
            continue
        fault = source_fault(what, name, user, path, shipped[path], available, own)
        if fault:
            faults.append(fault)
    return faults


class FindingWhatTheProjectUses(unittest.TestCase):
    def test_imports(self):
        source = (
            "import os, xml.dom\nfrom PIL import Image\nfrom . import sibling\n"
            "from pymodbus.client import ModbusTcpClient\nimport tds_protocol as tp\n"
            "def later():\n    import ctypes.util\n"
        )
        self.assertEqual(
            imported_modules(source), {"os", "xml", "PIL", "pymodbus", "tds_protocol", "ctypes"}
        )

    def test_python_commands(self):
        source = (
            'PYTHON = "/usr/bin/python3"\n'
            'subprocess.run(["socat", "pty"], check=True)\n'
            'self._spawn("display", ["Xvfb", "-displayfd"])\n'
            'subprocess.run([PYTHON, "tool.py"])\n'
            'subprocess.run([str(folder / "Kelvora")])\n'
            'print(", ".join(("a", "b")))\n'
        )
        self.assertEqual(python_commands(source), {"socat", "Xvfb", "/usr/bin/python3", "a"})

    def test_shell_commands(self):
        script = (
            "#!/usr/bin/env bash\n"
            "set -euo pipefail  # comment with words\n"
            'cat > "$work/Config.ini" <<INI\n[Turnike]\nID=1\nINI\n'
            'Xvfb ":$n" -screen 0 1024x768x24 >/dev/null 2>&1 &\n'
            'until DISPLAY=":$n" xwininfo -root; do sleep 0.05; done\n'
            "ticks() { awk '{print $14}' \"/proc/$pid/stat\"; }\n"
            "before=$(ticks)\nhz=$(getconf CLK_TCK)\n"
            "$sudo apt-get install -y x | grep -q ok && exec ./test.sh\n"
            'if ! dpkg-query -W x; then exec /usr/bin/python3 "$0"; fi\n'
            "cmake -S a -B b -DCMAKE_CXX_COMPILER=clang++\n"
        )
        self.assertEqual(
            shell_commands(script),
            {
                "cat",
                "Xvfb",
                "xwininfo",
                "sleep",
                "awk",
                "getconf",
                "apt-get",
                "grep",
                "dpkg-query",
                "/usr/bin/python3",
                "cmake",
                "clang++",
            },
        )

    def test_cmake_and_absolute_commands(self):
        cmake = (
            "find_program(KELVORA_SOCAT socat)\n"
            "find_program(KELVORA_PCSCD pcscd PATHS /usr/sbin /sbin)\n"
            "find_program(TOOL NAMES clang-format clang-format-14 REQUIRED)\n"
            "add_test(NAME e2e COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/t.py)\n"
            "add_test(NAME unit COMMAND unit_test)\n"
        )
        self.assertEqual(
            cmake_commands(cmake),
            {"socat", "pcscd", "clang-format", "clang-format-14", "/usr/bin/python3"},
        )
        self.assertEqual(
            absolute_commands(
                'spawn({"/usr/bin/unshare", "--mount", "/bin/mount", '
                '"/run/pcscd"}); path = "/usr/lib/x.so";'
            ),
            {"/usr/bin/unshare", "/bin/mount"},
        )


class JudgingWhereAFileComesFrom(unittest.TestCase):
    def test_the_projects_own_package_is_read_from_its_control_file(self):
        self.assertEqual(own_packages(), {"kelvora"})

    def test_a_command_of_the_projects_own_package_is_no_outside_command(self):
        fault = source_fault(
            "command",
            "/usr/bin/kelvora",
            "x.py",
            "/usr/bin/kelvora",
            {"kelvora"},
            set(),
            {"kelvora"},
        )
        self.assertIsNone(fault)

    def test_a_command_of_a_package_the_install_step_lacks_is_a_fault(self):
        fault = source_fault(
            "command", "socat", "x.py", "/usr/bin/socat", {"socat"}, set(), {"kelvora"}
        )
        self.assertEqual(
            fault,
            "command socat (used by x.py): /usr/bin/socat comes from socat, which "
            "tools/install-packages.sh neither names nor pulls in",
        )
        self.assertIsNone(
            source_fault("command", "socat", "x.py", "/usr/bin/socat", {"socat"}, {"socat"}, set())
        )

    def test_a_file_of_no_package_is_a_fault(self):
        fault = source_fault("command", "tool", "x.sh", "/usr/bin/tool", set(), set(), {"kelvora"})
        self.assertEqual(
            fault, "command tool (used by x.sh): /usr/bin/tool belongs to no Debian package"
        )


class TheInstallStepNamesEveryPackage(unittest.TestCase):
    def test_every_imported_module_comes_from_an_installed_package(self):
        used = used_modules()
        self.assertIn("PIL", used)
        self.assertEqual(unnamed_sources(used, module_file, "module"), [])

    def test_every_outside_command_comes_from_an_installed_package(self):
        used = used_commands()
        for word in OPTIONAL_COMMANDS:
            used.pop(word, None)
        self.assertIn("socat", used)
        self.assertEqual(unnamed_sources(used, command_file, "command"), [])

    def test_imported_modules_are_found(self):
        missing = [
            f"{name} (used by {user})"
            for name, user in sorted(used_modules().items())
            if module_file(name) is None
        ]
        self.assertEqual(missing, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
