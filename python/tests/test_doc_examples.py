# SPDX-License-Identifier: MIT
# The examples of docs/driving-faults-from-tests.md run as written: each
# block marked "runs as: DIR/FILE" is that file, and each DIR a pytest run.
import os
import re
import subprocess
import sys

from conftest import DEMO, DEMO_ARGV, MURN_RUN, MURNCTL, PYTHON_DIR, TREE, environment
from test_bridge import HERE

GUIDE = TREE / "docs" / "driving-faults-from-tests.md"


def examples():
    """{dir: {file: text}} of the guide's marked blocks."""
    found = {}
    pattern = re.compile(r"<!-- runs as: (\w+)/([\w.]+) -->\n```python\n(.*?)```\n", re.S)
    for directory, name, text in pattern.findall(GUIDE.read_text()):
        found.setdefault(directory, {})[name] = text
    return found


def run_example(files, tmp_path, env):
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    return subprocess.run([sys.executable, "-m", "pytest", "-p", "murn.pytest_plugin", "-p", "no:cacheprovider",
                           "-v", str(tmp_path)], cwd=str(tmp_path), env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=300)


def test_the_guide_has_its_examples():
    assert sorted(examples()) == ["demo", "farm", "oneshot"]


def test_the_one_shot_example_runs_as_written(tmp_path):
    done = run_example(examples()["oneshot"], tmp_path,
                       environment(MURN_RUN=MURN_RUN, MURN_DEMO=DEMO, PYTHONPATH=PYTHON_DIR))
    assert done.returncode == 0, done.stdout
    assert "2 passed" in done.stdout, done.stdout
    assert sorted(p.name for p in tmp_path.iterdir()) == ["test_one_tick.py"]


def test_the_pytest_example_runs_as_written(tmp_path):
    files = examples()["demo"]
    done = run_example(files, tmp_path, environment(MURN_RUN=MURN_RUN, MURN_DEMO=DEMO, PYTHONPATH=PYTHON_DIR))
    assert done.returncode == 0, done.stdout
    assert "5 passed" in done.stdout, done.stdout


def test_the_board_farm_example_runs_as_written(murn_run, tmp_path):
    # one board, reached through the pipe that runs the bridge as ssh would
    # and a command name of its own, so that no other demo served here is taken for it
    service = tmp_path / "farm_service"
    os.symlink(DEMO, str(service))
    board = murn_run([str(service)] + DEMO_ARGV[1:], env=environment(XDG_RUNTIME_DIR=None))
    env = environment(MURN_BOARDS="root@board1", MURN_SERVICE="farm_service", PYTHONPATH=PYTHON_DIR,
                      XDG_RUNTIME_DIR=None,
                      MURN_SSH="%s %s" % (sys.executable, os.path.join(HERE, "pipe_ssh.py")),
                      MURN_REMOTE_MURNCTL=MURNCTL)
    example = tmp_path / "example"
    example.mkdir()
    done = run_example(examples()["farm"], example, env)
    assert done.returncode == 0, done.stdout
    assert "1 passed" in done.stdout, done.stdout
    assert not board.stats("sensor")[2].armed
