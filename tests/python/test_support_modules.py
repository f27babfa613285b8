"""The layout of this folder: test modules share helpers through the support modules and
conftest.py, never by importing one another, and a support module holds no tests."""
import ast
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
MODULES = sorted(HERE.glob("*.py"))


def imported_modules(path):
    """The top-level names of the modules that `path` imports, with the line of each."""
    found = []
    for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
        if isinstance(node, ast.Import):
            found += [(alias.name.split(".")[0], node.lineno) for alias in node.names]
        elif isinstance(node, ast.ImportFrom) and node.module and node.level == 0:
            found.append((node.module.split(".")[0], node.lineno))
    return found


@pytest.mark.parametrize("path", MODULES, ids=lambda p: p.name)
def test_no_module_imports_a_test_module(path):
    local = {p.stem for p in MODULES if p.name.startswith("test_")}
    bad = [f"{path.name}:{line} imports {name}" for name, line in imported_modules(path) if name in local]
    assert not bad, bad


@pytest.mark.parametrize("path", [p for p in MODULES if not p.name.startswith("test_")], ids=lambda p: p.name)
def test_a_support_module_holds_no_tests(path):
    tree = ast.parse(path.read_text(encoding="utf-8"))
    tests = [n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef)) and
             n.name.lower().startswith("test")]
    assert not tests, f"{path.name} defines {tests}: tests belong in a test_*.py module"
