#!/usr/bin/python3
"""Prints the summary table of a tavo_maze_sim run record (JSON)."""
import json
import sys


def main(argv):
    if len(argv) != 2:
        print("usage: demo_summary.py RUN_RECORD.json", file=sys.stderr)
        return 2
    try:
        with open(argv[1]) as f:
            rec = json.load(f)
    except (OSError, ValueError) as e:
        print(f"demo_summary: cannot read {argv[1]}: {e}", file=sys.stderr)
        return 1
    goals = rec.get("goals", [])
    outcomes = {}
    for g in goals:
        outcomes[g["outcome"]] = outcomes.get(g["outcome"], 0) + 1
    cov = rec.get("coverage") or [[0, 0, 0]]
    area = rec.get("reachable_cells", 0) * rec.get("cell_area", 0)
    path = rec.get("path", [])
    length = sum(((b[0] - a[0]) ** 2 + (b[1] - a[1]) ** 2) ** 0.5 for a, b in zip(path, path[1:]))
    reasons = {}
    for g in goals:
        if g["outcome"] == "ABORTED":
            # The reason in brackets is more telling than the move_base sentence before it.
            text = g["text"]
            if text.endswith(")") and " (" in text:
                text = text[text.rindex(" (") + 2:-1]
            reasons[text] = reasons.get(text, 0) + 1

    rows = [
        ("maze", rec.get("maze", "?")),
        ("simulated time", f"{rec.get('sim_time', 0):.1f} s"),
        ("wall time", f"{rec.get('wall_time', 0):.1f} s"),
        ("run ended by", rec.get("end_reason", "?")),
        ("goals received", str(len(goals))),
    ]
    for name in ("SUCCEEDED", "ABORTED", "PREEMPTED", "RUNNING"):
        if outcomes.get(name):
            rows.append((f"  {name.lower()}", str(outcomes[name])))
    for text, n in sorted(reasons.items(), key=lambda kv: -kv[1]):
        rows.append((f"    {text[:56]}", str(n)))
    rows += [
        ("reachable area", f"{area:.2f} m^2"),
        ("seen by the laser", f"{100 * cov[-1][1]:.1f} %"),
        ("swept by the robot", f"{100 * cov[-1][2]:.1f} %"),
        ("distance driven", f"{length:.1f} m"),
        ("visited nodes", str(len(rec.get("nodes", [])))),
    ]
    width = max(len(k) for k, _ in rows)
    vwidth = max(len(v) for _, v in rows)
    line = "+" + "-" * (width + 2) + "+" + "-" * (vwidth + 2) + "+"
    print(line)
    for k, v in rows:
        print(f"| {k.ljust(width)} | {v.rjust(vwidth)} |")
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
