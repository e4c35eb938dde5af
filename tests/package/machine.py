"""This machine seen through overlays, for installing a package without installing it: in a mount
namespace of its own, the package's files lie over the real /etc and /usr, and every write to
/etc, /usr and /var lands in folders of the test's own. Nothing real is changed. What the package's
maintainer scripts made on the real machine, where a developer has installed the package, is
hidden, so every machine starts as one the package was never installed on."""
import os
import stat
import subprocess
from pathlib import Path

TOPS = ("etc", "usr", "var")
# Made by the maintainer scripts, not shipped: the site's settings and the kiosk's state.
MADE_ON_INSTALL = ("/etc/DruvexTurnike", "/var/lib/kelvora")


def hide(upper, path):
    """Hides `path` of the layers below `upper` with the overlay's mark for a removed file (a
    character device 0:0 in its place), as if it had been removed inside the machine."""
    parts = Path(path).parts
    mark = upper / Path(*parts[2:])
    mark.parent.mkdir(parents=True, exist_ok=True)
    os.mknod(mark, stat.S_IFCHR | 0o600, os.makedev(0, 0))


class Machine:
    def __init__(self, folder, package_root, hidden=MADE_ON_INSTALL):
        self.folder = Path(folder)
        mounts = []
        for top in TOPS:
            upper, work = self.folder / f"{top}-upper", self.folder / f"{top}-work"
            upper.mkdir(parents=True, exist_ok=True)
            work.mkdir(parents=True, exist_ok=True)
            for path in hidden:
                if Path(path).parts[1] == top and os.path.lexists(path):
                    hide(upper, path)
            lower = f"/{top}"
            if (Path(package_root) / top).is_dir():
                lower = f"{Path(package_root) / top}:/{top}"
            mounts.append(
                f"mount -t overlay overlay -o lowerdir={lower},upperdir={upper},"
                f"workdir={work} /{top}"
            )
        self.prelude = " && ".join(mounts) + ' && exec "$@"'

    def command(self, arguments):
        return ["unshare", "--mount", "sh", "-ec", self.prelude, "sh", *map(str, arguments)]

    def run(self, arguments, **options):
        options.setdefault("capture_output", True)
        options.setdefault("text", True)
        options.setdefault("timeout", 300)
        return subprocess.run(self.command(arguments), **options)

    def spawn(self, arguments, **options):
        return subprocess.Popen(self.command(arguments), **options)

    def written(self, path):
        """Where a file written at `path` inside the machine lies on the real disk."""
        parts = Path(path).parts
        return self.folder / f"{parts[1]}-upper" / Path(*parts[2:])

    def user(self, name):
        """uid, gid and group names of a user of the machine."""
        ids = self.run(["id", name], check=True).stdout
        uid, gid = (int(part.split("=")[1].split("(")[0]) for part in ids.split()[:2])
        groups = self.run(["id", "-nG", name], check=True).stdout.split()
        return uid, gid, sorted(groups)


def owner_and_mode(path):
    status = os.lstat(path)
    return status.st_uid, status.st_gid, status.st_mode & 0o7777
