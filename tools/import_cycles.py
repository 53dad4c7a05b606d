#!/usr/bin/env python3
"""Fails when the project's own files import each other in a circle.

Follows `#include "..."` and `#include <kolvex/...>` between the native
sources and relative `import`/`export ... from` between the page's modules
(type-only imports count too: a circle of types is still a tangle for the
reader). Prints each circle found, one per line, and exits 1; exits 0 when
the imports run one way only.

    import_cycles.py REPO_ROOT
"""
import os
import re
import sys

NATIVE_DIRS = ["libs", "apps/desktop/native", "tools", "bench"]
PAGE_DIRS = ["apps/desktop/ui/src"]
NATIVE_EXT = (".hpp", ".h", ".cpp", ".mm")
PAGE_EXT = (".ts", ".tsx", ".mts")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
IMPORT = re.compile(
    r"""(?:^|[;\s])(?:import|export)\b[^'";]*?\bfrom\s*['"]([^'"]+)['"]"""
    r"""|(?:^|[;\s])import\s*['"]([^'"]+)['"]"""
    r"""|\bimport\(\s*['"]([^'"]+)['"]\s*\)""",
    re.M,
)


def files_under(root, dirs, exts):
    for d in dirs:
        for base, subdirs, names in os.walk(os.path.join(root, d)):
            subdirs[:] = [s for s in subdirs if s not in ("node_modules", "dist", "fixtures", "corpus")]
            for n in names:
                if n.endswith(exts):
                    yield os.path.normpath(os.path.join(base, n))


def native_graph(root):
    files = list(files_under(root, NATIVE_DIRS, NATIVE_EXT))
    include_roots = sorted({f.split("/include/")[0] + "/include" for f in files if "/include/" in f})
    known = set(files)
    graph = {}
    for f in files:
        edges = []
        with open(f, encoding="utf-8", errors="replace") as fh:
            text = fh.read()
        for kind, name in INCLUDE.findall(text):
            candidates = [os.path.join(os.path.dirname(f), name)] if kind == '"' else []
            candidates += [os.path.join(r, name) for r in include_roots]
            for c in candidates:
                c = os.path.normpath(c)
                if c in known:
                    edges.append(c)
                    break
        graph[f] = edges
    return graph


def resolve_page(f, specifier, known):
    if not specifier.startswith("."):
        return None
    base = os.path.normpath(os.path.join(os.path.dirname(f), specifier))
    for c in [base] + [base + e for e in PAGE_EXT] + [os.path.join(base, "index" + e) for e in PAGE_EXT]:
        if c in known:
            return c
    # `./x.js` written for a `.ts` file
    stem, ext = os.path.splitext(base)
    if ext in (".js", ".mjs", ".jsx"):
        for e in PAGE_EXT:
            if stem + e in known:
                return stem + e
    return None


def page_graph(root):
    files = list(files_under(root, PAGE_DIRS, PAGE_EXT))
    known = set(files)
    graph = {}
    for f in files:
        with open(f, encoding="utf-8", errors="replace") as fh:
            text = re.sub(r"//[^\n]*|/\*.*?\*/", "", fh.read(), flags=re.S)
        edges = []
        for groups in IMPORT.findall(text):
            specifier = next(g for g in groups if g)
            target = resolve_page(f, specifier, known)
            if target:
                edges.append(target)
        graph[f] = edges
    return graph


def circles(graph):
    """Tarjan's strongly connected components; each one of more than one
    file (or a file importing itself) is a circle."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        work = [(v, iter(graph.get(v, ())))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(graph.get(w, ()))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                comp = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    comp.append(w)
                    if w == node:
                        break
                if len(comp) > 1 or node in graph.get(node, ()):
                    found.append(sorted(comp))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    bad = circles(native_graph(root)) + circles(page_graph(root))
    for comp in bad:
        print("import circle: " + " <-> ".join(os.path.relpath(f, root) for f in comp))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
