#!/usr/bin/env python3
"""Checks that scripts/deps.sh installs every package the native build looks
for: each pkg_check_modules module, find_package, find_path, find_library and
find_program of the CMake files (calls inside if(WIN32) branches belong to the
Windows build and are skipped) must come from a package that deps.sh names,
or from one those packages depend on. A library Debian 12 lacks comes from
the script that builds it from Debian's source, which deps.sh must run.

The package is the one dpkg says owns the file the call finds (the module's
.pc file, the package's CMake configuration file, the header, the library or
the program), so the check needs the packages installed: scripts/test.sh runs
it after scripts/deps.sh. A file no installed package owns fails too: its
package is missing from deps.sh, or the call is new and needs one.

    check_deps.py [--root DIR]

Exits 1 and names each call whose package deps.sh does not install.
"""

import argparse
import os
import re
import subprocess
import sys

# Where the native build finds things (regular expressions of absolute
# paths; a name follows). The multiarch folder is optional.
INCLUDE = r"/usr/include(/[^/]+)?/"
LIB = r"/usr/lib(/[^/]+)?/"
BIN = r"(/usr)?/s?bin/"
DATA = r"/usr/(lib(/[^/]+)?|share)/"

# find_package names served by CMake's own find modules: the files that
# identify their Debian packages (an empty list: nothing outside the C
# library).
FIND_MODULE_FILES = {
    "CURL": [INCLUDE + "curl/curl.h"],
    "GTest": [INCLUDE + "gtest/gtest.h"],
    "OpenSSL": [INCLUDE + "openssl/ssl.h"],
    "PkgConfig": [BIN + "pkg-config"],
    "Threads": [],
    "X11": [INCLUDE + "X11/Xlib.h", INCLUDE + "X11/extensions/Xext.h"],
    "ZLIB": [INCLUDE + "zlib.h"],
}

# find_package names of libraries Debian 12 lacks (or has only in a slower
# version), which a script that deps.sh runs builds from Debian's source:
# deps.sh must run that script.
BUILT_BY_SCRIPT = {
    "FLTK": "build_native_deps.sh",
    "liblzma": "build_native_deps.sh",
}

FIND_KEYWORDS = {
    "NAMES", "HINTS", "PATHS", "PATH_SUFFIXES", "DOC", "REQUIRED", "NO_DEFAULT_PATH",
    "NO_CACHE", "NAMES_PER_DIR", "ENV", "NO_CMAKE_PATH", "NO_CMAKE_ENVIRONMENT_PATH",
    "NO_SYSTEM_ENVIRONMENT_PATH", "NO_CMAKE_SYSTEM_PATH", "CMAKE_FIND_ROOT_PATH_BOTH",
    "ONLY_CMAKE_FIND_ROOT_PATH", "NO_CMAKE_FIND_ROOT_PATH", "VALIDATOR", "REGISTRY_VIEW",
    "NO_PACKAGE_ROOT_PATH", "NO_CMAKE_INSTALL_PREFIX",
}
PKG_KEYWORDS = {"REQUIRED", "QUIET", "NO_CMAKE_PATH", "NO_CMAKE_ENVIRONMENT_PATH",
                "IMPORTED_TARGET", "GLOBAL"}


class Call:
    def __init__(self, kind, name, where, patterns, script=None):
        self.kind = kind  # "pkg_check_modules", "find_package", ...
        self.name = name
        self.where = where  # "file:line"
        self.patterns = patterns  # expressions of the files it finds (one is enough)
        self.script = script  # the script of scripts/ that builds it, or None

    def __str__(self):
        return "%s(%s) at %s" % (self.kind, self.name, self.where)


def commands(text):
    """(name, arguments, line) of every command of a CMake file, comments
    removed, quotes taken off the arguments."""
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*\(", text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        args = re.findall(r'"[^"]*"|[^\s()]+', text[m.end():i - 1])
        yield m.group(1).lower(), [a.strip('"') for a in args], text.count("\n", 0, m.start()) + 1


def names_of(args):
    """The names a find_path/find_library/find_program call looks for."""
    if "NAMES" in args:
        out = []
        for a in args[args.index("NAMES") + 1:]:
            if a in FIND_KEYWORDS:
                break
            out.append(a)
        return out
    return args[1:2]


def native_calls(path, rel):
    """The find calls of one CMake file that the native build makes."""
    calls = []
    branches = []  # per open if(): "win", "native" or None
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for name, args, line in commands(text):
        if name == "if":
            branches.append({("WIN32",): "win", ("NOT", "WIN32"): "native"}.get(tuple(args)))
            continue
        if name in ("else", "elseif") and branches:
            flip = {"win": "native", "native": "win"}
            branches[-1] = flip.get(branches[-1]) if name == "else" else None
            continue
        if name == "endif" and branches:
            branches.pop()
            continue
        if "win" in branches:
            continue
        where = "%s:%d" % (rel, line)
        if name in ("pkg_check_modules", "pkg_search_module"):
            for module in args[1:]:
                if module in PKG_KEYWORDS:
                    continue
                module = re.split(r"[<>=]", module)[0]
                calls.append(Call(name, module, where,
                                  [DATA + "pkgconfig/" + re.escape(module) + r"\.pc"]))
        elif name == "find_package" and args:
            package = args[0]
            if package in BUILT_BY_SCRIPT:
                calls.append(Call(name, package, where, [], script=BUILT_BY_SCRIPT[package]))
                continue
            if package in FIND_MODULE_FILES:
                # Every file of a find module is needed.
                for file in FIND_MODULE_FILES[package]:
                    calls.append(Call(name, package, where, [file]))
                continue
            calls.append(Call(name, package, where, [
                DATA + "cmake/[^/]+/" + re.escape(package) + r"Config\.cmake",
                DATA + "cmake/[^/]+/" + re.escape(package.lower()) + r"-config\.cmake"]))
        elif name in ("find_path", "find_library", "find_program"):
            # Any one of the names will do.
            names = names_of(args)
            form = {"find_path": INCLUDE + "%s", "find_library": LIB + r"lib%s\.(so|a)",
                    "find_program": BIN + "%s"}[name]
            calls.append(Call(name, " ".join(names), where,
                              [form % re.escape(n) for n in names]))
    return calls


def cmake_files(root):
    for top in ("CMakeLists.txt", "cmake", "src", "tests", "tools", "bench"):
        path = os.path.join(root, top)
        if os.path.isfile(path):
            yield path
            continue
        for d, subdirs, files in os.walk(path):
            subdirs[:] = [s for s in subdirs if not s.startswith("build")]
            for f in files:
                # The MinGW toolchain files are the Windows build's.
                if f == "CMakeLists.txt" or (f.endswith(".cmake") and "mingw" not in f):
                    yield os.path.join(d, f)


class Files:
    """The files of the installed packages (dpkg's file lists), by name."""

    def __init__(self, info="/var/lib/dpkg/info"):
        self.by_name = {}
        for f in os.listdir(info):
            if not f.endswith(".list"):
                continue
            package = f[:-len(".list")].split(":", 1)[0]
            with open(os.path.join(info, f), encoding="utf-8", errors="replace") as lst:
                for path in lst.read().splitlines():
                    self.by_name.setdefault(os.path.basename(path), []).append((path, package))

    def owners(self, patterns):
        """The packages owning a file that matches one of `patterns`."""
        found = set()
        for p in patterns:
            expression = re.compile(p)
            # The file name is the expression's literal end (after the last "/").
            name = re.sub(r"\\(.)", r"\1", p.rsplit("/", 1)[-1])
            candidates = []
            if name.endswith("(so|a)"):
                stem = name[:-len("(so|a)")]
                candidates = self.by_name.get(stem + "so", []) + self.by_name.get(stem + "a", [])
            else:
                candidates = self.by_name.get(name, [])
            found |= {package for path, package in candidates if expression.fullmatch(path)}
        return found


def installed_closure(roots):
    """`roots` and every installed package they depend on (Depends and
    Pre-Depends, recursively; of alternatives the first one installed)."""
    out = subprocess.run(
        ["dpkg-query", "-W", "-f", "${db:Status-Abbrev}\t${Package}\t${Provides}\t"
                                   "${Depends}, ${Pre-Depends}\n"],
        capture_output=True, text=True, check=True).stdout
    depends = {}
    provided_by = {}
    for line in out.splitlines():
        status, package, provides, deps = line.split("\t")
        if not status.startswith("ii"):
            continue
        depends[package] = deps
        for p in provides.split(","):
            p = p.strip().split(" ")[0]
            if p:
                provided_by.setdefault(p, package)

    def resolve(name):
        name = name.split(":", 1)[0]
        if name in depends:
            return name
        return provided_by.get(name)

    seen = set()
    todo = [r for r in (resolve(r) for r in roots) if r]
    while todo:
        package = todo.pop()
        if package in seen:
            continue
        seen.add(package)
        for group in depends[package].split(","):
            for alternative in group.split("|"):
                alternative = alternative.strip().split(" ")[0]
                target = resolve(alternative) if alternative else None
                if target:
                    todo.append(target)
                    break
    return seen


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    listed = subprocess.run(["bash", os.path.join(root, "scripts", "deps.sh"), "--list"],
                            capture_output=True, text=True, check=True).stdout.split()
    closure = installed_closure(listed)
    calls = []
    for path in sorted(cmake_files(root)):
        calls += native_calls(path, os.path.relpath(path, root))

    files = Files()
    failures = []
    with open(os.path.join(root, "scripts", "deps.sh"), encoding="utf-8") as f:
        deps_text = f.read()
    for call in calls:
        if call.script:
            if not re.search(r"\b" + re.escape(call.script) + r"\b", deps_text):
                failures.append("%s: built by scripts/%s, which scripts/deps.sh does not run" %
                                (call, call.script))
            continue
        packages = files.owners(call.patterns)
        if not packages:
            failures.append("%s: no installed package has %s; add the package that does to "
                            "scripts/deps.sh" % (call, " or ".join(call.patterns)))
        elif not packages & closure:
            failures.append("%s: comes from %s, which scripts/deps.sh does not install" %
                            (call, " or ".join(sorted(packages))))
    for f in failures:
        print("check_deps: " + f)
    if failures:
        return 1
    print("check_deps: the %d libraries, headers and programs the CMake files look for come "
          "from packages scripts/deps.sh installs" % len(calls))
    return 0


if __name__ == "__main__":
    sys.exit(main())
