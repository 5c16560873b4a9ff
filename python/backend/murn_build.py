# SPDX-License-Identifier: MIT
"""The package's build backend (PEP 517, PEP 660), standard library only.

Test hosts of boards are often offline, and pip's isolated build would fetch
setuptools first: this backend needs nothing, so `pip install ./python` and
`pip install -e ./python` work with no package index. The package is pure
Python: a wheel is the package's files and its metadata, zipped.
"""
import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

NAME = "murn"
SUMMARY = "Drive murn fault injection points from Python and pytest, locally or over SSH"
REQUIRES_PYTHON = ">=3.9"
CLASSIFIERS = [
    "Framework :: Pytest",
    "License :: OSI Approved :: MIT License",
    "Operating System :: POSIX :: Linux",
    "Programming Language :: Python :: 3",
]
# Named as its module, so that `-p murn.pytest_plugin` and the installed entry
# point are one plugin.
ENTRY_POINTS = "[pytest11]\nmurn.pytest_plugin = murn.pytest_plugin\n"

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = os.path.join(ROOT, NAME)
# What an sdist carries besides the package: enough to build the wheel again.
SDIST_EXTRAS = ["pyproject.toml", os.path.join("backend", "murn_build.py")]


def version():
    """The package's own __version__, the one place it is written."""
    with open(os.path.join(PACKAGE, "__init__.py"), encoding="utf-8") as f:
        found = re.search(r'^__version__ = "([^"]+)"$', f.read(), re.M)
    if found is None:
        raise RuntimeError("murn/__init__.py sets no __version__")
    return found.group(1)


def _dist_info():
    return "%s-%s.dist-info" % (NAME, version())


def _metadata():
    lines = ["Metadata-Version: 2.1", "Name: " + NAME, "Version: " + version(), "Summary: " + SUMMARY,
             "License: MIT", "Requires-Python: " + REQUIRES_PYTHON]
    lines += ["Classifier: " + c for c in CLASSIFIERS]
    return "\n".join(lines) + "\n"


def _wheel_text():
    return "Wheel-Version: 1.0\nGenerator: murn_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"


def _package_files():
    """The package's sources, relative to the tree's root, in a fixed order."""
    found = []
    for directory, subdirs, files in os.walk(PACKAGE):
        subdirs[:] = sorted(d for d in subdirs if d != "__pycache__")
        for name in sorted(files):
            if name.endswith(".py"):
                found.append(os.path.relpath(os.path.join(directory, name), ROOT))
    return found


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def _write_wheel(wheel_directory, contents):
    """A wheel of `contents` ([(path in the wheel, bytes)]) and its
    metadata; its file name."""
    info = _dist_info()
    contents = list(contents) + [
        (info + "/METADATA", _metadata().encode()),
        (info + "/WHEEL", _wheel_text().encode()),
        (info + "/entry_points.txt", ENTRY_POINTS.encode()),
        (info + "/top_level.txt", (NAME + "\n").encode()),
    ]
    record = [_record_line(path, data) for path, data in contents] + [info + "/RECORD,,"]
    contents.append((info + "/RECORD", ("\n".join(record) + "\n").encode()))
    filename = "%s-%s-py3-none-any.whl" % (NAME, version())
    with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in contents:
            # A fixed date: the same sources give the same wheel.
            entry = zipfile.ZipInfo(path, date_time=(1980, 1, 1, 0, 0, 0))
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
    return filename


def _read(relative):
    with open(os.path.join(ROOT, relative), "rb") as f:
        return f.read()


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = os.path.join(metadata_directory, _dist_info())
    os.makedirs(info, exist_ok=True)
    for name, text in (("METADATA", _metadata()), ("WHEEL", _wheel_text()), ("entry_points.txt", ENTRY_POINTS)):
        with open(os.path.join(info, name), "w", encoding="utf-8") as f:
            f.write(text)
    return _dist_info()


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    return prepare_metadata_for_build_wheel(metadata_directory, config_settings)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, [(path.replace(os.sep, "/"), _read(path)) for path in _package_files()])


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A path file: the interpreter imports the package from this tree.
    return _write_wheel(wheel_directory, [("_murn_editable.pth", (ROOT + "\n").encode())])


def build_sdist(sdist_directory, config_settings=None):
    base = "%s-%s" % (NAME, version())
    filename = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        members = [(p, _read(p)) for p in SDIST_EXTRAS + _package_files()]
        members.append(("PKG-INFO", _metadata().encode()))
        for path, data in members:
            entry = tarfile.TarInfo(base + "/" + path.replace(os.sep, "/"))
            entry.size = len(data)
            entry.mode = 0o644
            sdist.addfile(entry, io.BytesIO(data))
    return filename
