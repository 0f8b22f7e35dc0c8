"""`cmake --install` of a build into a prefix of the test's own, and the build's `uninstall` target after it."""

import struct
import subprocess
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

from kelvaro_desktop.x11 import need_tools

pytestmark = pytest.mark.ctest(timeout=120)

ROOT = Path(__file__).resolve().parents[2]
ENTRIES = ("com.tarnwell.Kelvaro", "com.tarnwell.KelvaroLite")
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

INSTALLED = {"bin/kelvaro", "bin/kelvaro-lite", "share/metainfo/com.tarnwell.Kelvaro.metainfo.xml",
             "lib/udev/rules.d/70-kelvaro-iowarrior.rules"} | \
    {f"share/applications/{entry}.desktop" for entry in ENTRIES} | \
    {f"share/icons/hicolor/{n}x{n}/apps/{entry}.png" for n in ICON_SIZES for entry in ENTRIES}


def validation_problems(prefix):
    """What desktop-file-validate and appstreamcli say against the entries and the metainfo under PREFIX, and
    any screenshot the metainfo names that the project does not make (docs/screenshots)."""
    problems = []
    for command in (["desktop-file-validate", *(prefix / f"share/applications/{e}.desktop" for e in ENTRIES)],
                    ["appstreamcli", "validate", "--no-net", prefix / "share/metainfo/com.tarnwell.Kelvaro.metainfo.xml"]):
        done = subprocess.run([str(c) for c in command], capture_output=True, text=True)
        if done.returncode != 0 or (command[0] == "desktop-file-validate" and done.stdout.strip()):
            problems.append(f"{command[0]}: {done.stdout}{done.stderr}")
    metainfo = ElementTree.parse(prefix / "share/metainfo/com.tarnwell.Kelvaro.metainfo.xml")
    for image in metainfo.iter("image"):
        if not (ROOT / "docs/screenshots" / image.text.rsplit("/", 1)[1]).is_file():
            problems.append(f"the metainfo shows {image.text}, which docs/screenshots does not hold")
    return problems


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG"
    return struct.unpack(">II", header[16:24])


def test_an_install_puts_everything_under_its_prefix_and_the_uninstall_takes_it_away(programs, tmp_path):
    """The programs, their desktop entries (valid, and naming the installed programs), their icons at every size
    they are named for, the AppStream metainfo and the udev rule, all under the prefix and nothing else; the
    uninstall leaves the prefix empty."""
    need_tools("desktop-file-validate", "appstreamcli")
    build = programs.kelvaro.parents[1]
    prefix = tmp_path / "prefix"
    done = subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)], capture_output=True, text=True)
    assert done.returncode == 0, f"cmake --install failed: {done.stdout}{done.stderr}"
    found = {str(p.relative_to(prefix)) for p in prefix.rglob("*") if not p.is_dir()}
    assert found == INSTALLED, f"not installed: {sorted(INSTALLED - found)}; besides: {sorted(found - INSTALLED)}"
    assert not validation_problems(prefix), "\n".join(validation_problems(prefix))
    for entry, program in zip(ENTRIES, ("kelvaro", "kelvaro-lite")):
        text = (prefix / f"share/applications/{entry}.desktop").read_text()
        assert f"\nExec={program}\n" in text and f"\nIcon={entry}\n" in text, f"{entry} names another program or icon"
    wrong = [(f"{n}x{n}", p.name, png_size(p)) for n in ICON_SIZES
             for p in (prefix / f"share/icons/hicolor/{n}x{n}/apps").iterdir() if png_size(p) != (n, n)]
    assert not wrong, f"icons of another size than their folder's: {wrong}"

    done = subprocess.run(["cmake", "--build", str(build), "--target", "uninstall"], capture_output=True, text=True)
    assert done.returncode == 0, f"the uninstall failed: {done.stdout}{done.stderr}"
    left = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*"))
    assert not left, f"left after the uninstall: {left}"
