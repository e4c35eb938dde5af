#!/usr/bin/python3
"""Builds the Debian package for the suite, once, with dpkg-buildpackage: from a copy of this tree
as it is, then from the same copy with one more changelog entry, a newer release (the last number
of the version one higher), built on the first build's objects. The package test installs the
first; the container test installs it and upgrades to the second. Both, their .changes files,
their build logs and packages.json (which names them) go to <build>/packages/."""
import json
import os
import re
import shutil
import subprocess
import sys
from email.utils import formatdate
from pathlib import Path

BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
SOURCE = Path(__file__).resolve().parents[2]
PACKAGES = BUILD / "packages"
ENTRY = re.compile(r"^kelvora \(([^) ]+)\) ")
# What a package build leaves in debian/ besides obj-*/; without it dpkg-buildpackage -nc builds
# and packs again instead of taking the first build's stamps as done.
BUILD_STATE = (
    ".debhelper",
    "kelvora",
    "tmp",
    "files",
    "debhelper-build-stamp",
    "kelvora.substvars",
    "kelvora.debhelper.log",
    "kelvora.postinst.debhelper",
    "kelvora.postrm.debhelper",
    "kelvora.prerm.debhelper",
    "kelvora.preinst.debhelper",
)


def changelog_version(tree):
    return ENTRY.match((tree / "debian" / "changelog").read_text()).group(1)


def newer_version(version):
    """1.0.0 -> 1.0.1: the last number one higher."""
    return re.sub(r"(\d+)(\D*)$", lambda m: f"{int(m.group(1)) + 1}{m.group(2)}", version)


def copy_of_the_tree(target):
    """The source tree without build folders, version control or what a package build leaves."""

    def ignored(folder, names):
        top = Path(folder) == SOURCE
        return [
            name
            for name in names
            if name in (".git", "__pycache__")
            or (top and (name.startswith("build") or name.startswith("obj-")))
            or (top and name == "demo-site")
            or (Path(folder) == SOURCE / "debian" and name in BUILD_STATE)
        ]

    shutil.copytree(SOURCE, target, ignore=ignored, symlinks=True)


def add_changelog_entry(tree, version):
    changelog = tree / "debian" / "changelog"
    text = changelog.read_text()
    maintainer = re.search(r"^ -- (.+?>)", text, re.MULTILINE).group(1)
    entry = (
        f"kelvora ({version}) bookworm; urgency=medium\n\n"
        "  * A newer build of the same tree, for the suite's upgrade test.\n\n"
        f" -- {maintainer}  {formatdate(usegmt=True).replace('GMT', '+0000')}\n\n"
    )
    changelog.write_text(entry + text)


def dpkg_buildpackage(tree, log, *options):
    # No tests in the package build, no debugging-symbol package: the suite builds lean.
    environment = dict(
        os.environ, DEB_BUILD_OPTIONS=f"nocheck noautodbgsym parallel={os.cpu_count()}"
    )
    with open(log, "w") as output:
        result = subprocess.run(
            ["dpkg-buildpackage", "-b", "-us", "-uc", *options],
            cwd=tree,
            env=environment,
            stdout=output,
            stderr=subprocess.STDOUT,
            timeout=1500,
        )
    if result.returncode != 0:
        sys.exit(f"dpkg-buildpackage failed; see {log}:\n" + Path(log).read_text()[-6000:])


def main():
    shutil.rmtree(PACKAGES, ignore_errors=True)
    PACKAGES.mkdir(parents=True)
    # The kiosk's user must reach what the tests put beside the packages.
    PACKAGES.chmod(0o755)
    tree = PACKAGES / "kelvora"
    copy_of_the_tree(tree)
    version = changelog_version(tree)
    dpkg_buildpackage(tree, PACKAGES / f"build-{version}.log")

    newer = newer_version(version)
    add_changelog_entry(tree, newer)
    for name in BUILD_STATE:
        path = tree / "debian" / name
        if path.is_dir():
            shutil.rmtree(path)
        elif path.exists():
            path.unlink()
    # -nc: on the first build's objects; only what the version changes is built again.
    dpkg_buildpackage(tree, PACKAGES / f"build-{newer}.log", "-nc")
    shutil.rmtree(tree)

    architecture = subprocess.run(
        ["dpkg", "--print-architecture"], capture_output=True, text=True, check=True
    ).stdout.strip()
    built = {}
    for name, release in (("built", version), ("newer", newer)):
        built[name] = {
            "version": release,
            "deb": str(PACKAGES / f"kelvora_{release}_{architecture}.deb"),
            "changes": str(PACKAGES / f"kelvora_{release}_{architecture}.changes"),
        }
        if not Path(built[name]["deb"]).exists():
            sys.exit(f"no package {built[name]['deb']}")
    (PACKAGES / "packages.json").write_text(json.dumps(built, indent=1))
    print(f"built {built['built']['deb']} and {built['newer']['deb']}")


if __name__ == "__main__":
    main()
