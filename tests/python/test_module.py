"""The module as editors and help() see it: the project's version, a docstring on everything public,
and type stubs (kest.pyi) that name exactly what the module holds."""

import ast
import inspect
import re

import kest
from conftest import SOURCE


def public(names):
    return {n for n in names if not n.startswith("_")}


def test_version_is_the_projects():
    project = re.search(r"project\(kest VERSION (\S+)", (SOURCE / "CMakeLists.txt").read_text()).group(1)
    assert kest.__version__ == project


def test_everything_public_is_documented():
    undocumented = []
    for name in public(dir(kest)):
        value = getattr(kest, name)
        if callable(value) and not (inspect.getdoc(value) or "").strip():
            undocumented.append(name)
        if inspect.isclass(value) and not issubclass(value, BaseException):
            for attribute, member in vars(value).items():
                if not attribute.startswith("_") and not (getattr(member, "__doc__", None) or "").strip():
                    undocumented.append(f"{name}.{attribute}")
    assert undocumented == []
    assert "traps:" in kest.fit.__doc__ and "relative_noise" in kest.fit.__doc__


def stub_names():
    tree = ast.parse((SOURCE / "python" / "kest.pyi").read_text())
    names, members = set(), {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        if isinstance(node, ast.ClassDef):
            members[node.name] = public(
                item.name if isinstance(item, ast.FunctionDef) else item.target.id
                for item in node.body if isinstance(item, (ast.FunctionDef, ast.AnnAssign)))
    return public(names), members


def test_stubs_name_what_the_module_holds():
    names, members = stub_names()
    assert names == public(dir(kest))
    for name, stubbed in members.items():
        value = getattr(kest, name)
        if issubclass(value, BaseException):
            continue
        assert stubbed == public(vars(value)), name
