#!/usr/bin/env bash
# Checks the engine's layering: every #include "engine/<layer>/..." in engine/<layer>/ names
# its own layer or one listed before it in engine/layers.txt, and the engine's includes form
# no cycle. Prints each offence and exits 1 when there is one.
# usage: scripts/check_layers.sh [ENGINE_DIR]   (default: the engine of this checkout)
set -euo pipefail
engine="${1:-$(dirname "$0")/../engine}"
python3 - "$engine" <<'PY'
import pathlib, re, sys

engine = pathlib.Path(sys.argv[1]).resolve()
layers = [l.strip() for l in (engine / "layers.txt").read_text().splitlines() if l.strip() and not l.startswith("#")]
rank = {name: k for k, name in enumerate(layers)}
include = re.compile(r'^\s*#\s*include\s+"engine/([^"]+)"', re.M)
problems, graph = [], {}
for path in sorted(engine.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    rel = path.relative_to(engine).as_posix()
    own = rel.split("/")[0]
    if own not in rank:
        problems.append(f"engine/{rel}: not in a layer folder of engine/layers.txt")
        continue
    for target in include.findall(path.read_text(errors="replace")):
        layer = target.split("/")[0]
        if layer not in rank:
            problems.append(f"engine/{rel}: includes engine/{target}, which is in no layer")
        elif rank[layer] > rank[own]:
            problems.append(f"engine/{rel}: includes engine/{target} ({layer} lies above {own})")
        graph.setdefault(rel, set()).add(target)

# A cycle among the headers: depth-first search with colours.
state, stack = {}, []
def visit(node):
    state[node] = 1
    stack.append(node)
    for nxt in sorted(graph.get(node, ())):
        if state.get(nxt) == 1:
            cycle = stack[stack.index(nxt):] + [nxt]
            problems.append("include cycle: " + " -> ".join("engine/" + c for c in cycle))
        elif nxt not in state:
            visit(nxt)
    stack.pop()
    state[node] = 2
for node in sorted(graph):
    if node not in state:
        visit(node)

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
PY
