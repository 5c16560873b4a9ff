# SPDX-License-Identifier: MIT
# The plugin from this tree for the package's own tests (an installed copy
# registers the same module by its entry point, and pytest takes it once).
pytest_plugins = ["murn.pytest_plugin"]
