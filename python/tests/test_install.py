# SPDX-License-Identifier: MIT
# The package as pip installs it, with no package index: the wheel and the
# source archive of the tree's own backend, the version murn's build gives,
# and the plugin found by its entry point once installed.
import base64
import hashlib
import importlib
import os
import re
import subprocess
import sys
import tarfile
import venv
import zipfile

import pytest

import murn
from conftest import PYTHON_DIR, TREE, environment

sys.path.insert(0, os.path.join(PYTHON_DIR, "backend"))
murn_build = importlib.import_module("murn_build")
sys.path.pop(0)

SOURCES = sorted("murn/" + n for n in os.listdir(os.path.join(PYTHON_DIR, "murn")) if n.endswith(".py"))


def test_the_version_is_murns():
    with open(TREE / "CMakeLists.txt", encoding="utf-8") as f:
        cmake = re.search(r"project\(murn VERSION (\S+)", f.read()).group(1)
    assert murn.__version__ == cmake == murn_build.version()


def test_the_wheel_holds_the_package_its_metadata_and_a_true_record(tmp_path):
    name = murn_build.build_wheel(str(tmp_path))
    assert name == "murn-%s-py3-none-any.whl" % murn.__version__
    info = "murn-%s.dist-info/" % murn.__version__
    with zipfile.ZipFile(str(tmp_path / name)) as wheel:
        names = wheel.namelist()
        assert sorted(n for n in names if n.startswith("murn/")) == SOURCES
        assert sorted(n for n in names if not n.startswith("murn/")) == sorted(
            info + n for n in ("METADATA", "WHEEL", "entry_points.txt", "top_level.txt", "RECORD"))
        for path in SOURCES:
            with open(os.path.join(PYTHON_DIR, path), "rb") as f:
                assert wheel.read(path) == f.read()
        record = wheel.read(info + "RECORD").decode().splitlines()
        for line in record:
            path, digest, size = line.rsplit(",", 2)
            if path == info + "RECORD":
                assert digest == size == ""
                continue
            data = wheel.read(path)
            expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            assert digest == "sha256=" + expected and int(size) == len(data)
        assert len(record) == len(names)
        assert "murn.pytest_plugin = murn.pytest_plugin" in wheel.read(info + "entry_points.txt").decode()
        assert "Version: %s\n" % murn.__version__ in wheel.read(info + "METADATA").decode()
    # The same sources give the same wheel.
    again = tmp_path / "again"
    again.mkdir()
    murn_build.build_wheel(str(again))
    assert (again / name).read_bytes() == (tmp_path / name).read_bytes()


def test_the_source_archive_builds_the_same_wheel(tmp_path):
    name = murn_build.build_sdist(str(tmp_path))
    with tarfile.open(str(tmp_path / name)) as sdist:
        sdist.extractall(str(tmp_path / "unpacked"))
    base = tmp_path / "unpacked" / name[:-len(".tar.gz")]
    built = subprocess.run([sys.executable, "-c", "import murn_build, sys; print(murn_build.build_wheel(sys.argv[1]))",
                            str(tmp_path)], cwd=str(base / "backend"), stdout=subprocess.PIPE, text=True, check=True)
    wheel = tmp_path / built.stdout.strip()
    mine = tmp_path / "mine"
    mine.mkdir()
    assert wheel.read_bytes() == (mine / murn_build.build_wheel(str(mine))).read_bytes()


@pytest.fixture(scope="module")
def pip_venv(tmp_path_factory):
    """A virtual environment with pip (from the interpreter's own bundled
    wheel, no index) that sees the system's pytest."""
    where = tmp_path_factory.mktemp("venv")
    try:
        venv.EnvBuilder(with_pip=True, system_site_packages=True).create(str(where))
    except Exception as e:  # no ensurepip: Debian's python3-venv is missing
        pytest.skip("no virtual environment with pip here (%s): apt-get install python3-venv" % e)
    return where / "bin" / "python"


def pip_install(python, *args):
    env = environment(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONPATH=None)
    done = subprocess.run([str(python), "-m", "pip", "install", "--quiet"] + list(args), env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    assert done.returncode == 0, done.stdout


def installed(python, code, cwd):
    return subprocess.run([str(python), "-c", code], cwd=str(cwd), env=environment(PYTHONPATH=None),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)


def test_pip_installs_it_offline_and_pytest_finds_the_plugin(pip_venv, tmp_path):
    pip_install(pip_venv, PYTHON_DIR)
    where = installed(pip_venv, "import murn; print(murn.__file__)", tmp_path)
    assert where.returncode == 0 and "site-packages" in where.stdout, where.stdout
    # No -p and no conftest: the entry point registers the plugin.
    (tmp_path / "test_fixture.py").write_text("def test_it(murn_run):\n    assert callable(murn_run)\n")
    run = subprocess.run([str(pip_venv), "-m", "pytest", "-q", "-p", "no:cacheprovider", "test_fixture.py"],
                         cwd=str(tmp_path), env=environment(PYTHONPATH=None), stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, timeout=120)
    assert run.returncode == 0, run.stdout
    pip_install(pip_venv, "--force-reinstall", "--editable", PYTHON_DIR)
    where = installed(pip_venv, "import murn; print(murn.__file__)", tmp_path)
    assert where.stdout.strip() == os.path.join(PYTHON_DIR, "murn", "__init__.py"), where.stdout
