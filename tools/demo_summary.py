#!/usr/bin/python3
"""Prints the summary table of tavo_maze_sim run records (JSON), one column per run.

  demo_summary.py RECORD.json
  demo_summary.py [--side-by-side OUT.png] LABEL=RECORD.json[,EXPLORER.log] ...

With a log of the explorer's output, the table also names how the explorer ended. With
--side-by-side, the runs' pictures (RECORD.png beside each record) are put next to each other,
labelled, in OUT.png.
"""
import argparse
import json
import os
import re
import sys

ANSI = re.compile(r"\x1b\[[0-9;]*m|\x1b\][^\a]*\a")
OUTCOMES = ("SUCCEEDED", "ABORTED", "PREEMPTED", "RUNNING")


def time_to(cov, level):
    for s in cov:
        if s[1] >= level - 1e-9:
            return s[0]
    return None


def explorer_end(log_path):
    """How the explorer ended, from its log: its own end line, or None when there is none."""
    if not log_path:
        return None
    try:
        with open(log_path, errors="replace") as f:
            text = ANSI.sub("", f.read())
    except OSError:
        return "log unreadable"
    m = re.search(r"Exploration finished: no opening left after (\d+) goals", text)
    if m:
        return f"by itself, after {m.group(1)} goals"
    m = re.search(r"Maximum number of iterations reached: (\d+)", text)
    if m:
        return f"max_iter, {m.group(1)} goals"
    return "no end line (stopped from outside)"


def abort_reasons(goals):
    reasons = {}
    for g in goals:
        if g["outcome"] == "ABORTED":
            # The reason in brackets is more telling than the move_base sentence before it.
            text = g["text"]
            if text.endswith(")") and " (" in text:
                text = text[text.rindex(" (") + 2:-1]
            reasons[text] = reasons.get(text, 0) + 1
    return reasons


def column(rec, log_path):
    """The rows of one run as {key: text}, with the ordered keys of its abort reasons."""
    goals = rec.get("goals", [])
    cov = rec.get("coverage") or [[0, 0, 0]]
    area = rec.get("reachable_cells", 0) * rec.get("cell_area", 0)
    path = rec.get("path", [])
    length = sum(((b[0] - a[0]) ** 2 + (b[1] - a[1]) ** 2) ** 0.5 for a, b in zip(path, path[1:]))
    col = {
        "maze": rec.get("maze", "?"),
        "simulated time": f"{rec.get('sim_time', 0):.1f} s",
        "wall time": f"{rec.get('wall_time', 0):.1f} s",
        "run ended by": rec.get("end_reason", "?"),
        "goals received": str(len(goals)),
        "reachable area": f"{area:.2f} m^2",
        "seen by the laser": f"{100 * cov[-1][1]:.1f} %",
        "swept by the robot": f"{100 * cov[-1][2]:.1f} %",
        "distance driven": f"{length:.1f} m",
        "visited nodes": str(len(rec.get("nodes", []))),
    }
    for lv in (0.5, 0.9, 1.0):
        t = time_to(cov, lv)
        col[f"seen {int(lv * 100)} % at"] = f"{t:.0f} s" if t is not None else "not reached"
    end = explorer_end(log_path)
    if end is not None:
        col["explorer ended"] = end
    for name in OUTCOMES:
        n = sum(1 for g in goals if g["outcome"] == name)
        if n:
            col[f"  {name.lower()}"] = str(n)
    for text, n in abort_reasons(goals).items():
        col[f"    {text[:56]}"] = str(n)
    return col


def row_order(cols):
    keys = ["maze", "simulated time", "wall time", "run ended by", "explorer ended",
            "goals received"]
    for name in OUTCOMES:
        keys.append(f"  {name.lower()}")
        if name == "ABORTED":
            reasons = []
            for c in cols:
                reasons += [k for k in c if k.startswith("    ") and k not in reasons]
            keys += reasons
    keys += ["reachable area", "seen by the laser", "seen 50 % at", "seen 90 % at",
             "seen 100 % at", "swept by the robot", "distance driven", "visited nodes"]
    return [k for k in keys if any(k in c for c in cols)]


def print_table(labels, cols):
    keys = row_order(cols)
    kw = max(len(k) for k in keys)
    widths = [max([len(lb)] + [len(c.get(k, "-")) for k in keys]) for lb, c in zip(labels, cols)]
    line = "+" + "-" * (kw + 2) + "".join("+" + "-" * (w + 2) for w in widths) + "+"
    print(line)
    if any(labels):
        print("| " + "".ljust(kw) + " " + "".join(f"| {lb.rjust(w)} " for lb, w in zip(labels, widths)) + "|")
        print(line)
    for k in keys:
        print("| " + k.ljust(kw) + " " +
              "".join(f"| {c.get(k, '-').rjust(w)} " for c, w in zip(cols, widths)) + "|")
    print(line)


def side_by_side(out, labels, pictures):
    try:
        from PIL import Image, ImageDraw, ImageFont
    except ImportError:
        print("demo_summary: python3-pil is missing, no side-by-side picture", file=sys.stderr)
        return False
    try:
        font = ImageFont.truetype("DejaVuSans-Bold.ttf", 20)
    except OSError:
        font = ImageFont.load_default()
    ims = [Image.open(p).convert("RGB") for p in pictures]
    pad, head = 12, 34
    w = sum(i.width for i in ims) + pad * (len(ims) + 1)
    h = max(i.height for i in ims) + head + pad
    canvas = Image.new("RGB", (w, h), "white")
    draw = ImageDraw.Draw(canvas)
    x = pad
    for label, im in zip(labels, ims):
        draw.text((x, 6), label, fill="black", font=font)
        canvas.paste(im, (x, head))
        x += im.width + pad
    canvas.save(out)
    print(f"demo: both runs side by side: {out}")
    return True


def main(argv):
    ap = argparse.ArgumentParser(description="Summary of tavo_maze_sim run records.")
    ap.add_argument("--side-by-side", metavar="OUT.png")
    ap.add_argument("runs", nargs="+", metavar="[LABEL=]RECORD.json[,LOG]")
    a = ap.parse_args(argv[1:])
    labels, cols, pictures = [], [], []
    for run_arg in a.runs:
        label, _, rest = run_arg.rpartition("=") if "=" in run_arg else ("", "", run_arg)
        record, _, log = rest.partition(",")
        try:
            with open(record) as f:
                rec = json.load(f)
        except (OSError, ValueError) as e:
            print(f"demo_summary: cannot read {record}: {e}", file=sys.stderr)
            return 1
        labels.append(label)
        cols.append(column(rec, log or None))
        pictures.append(os.path.splitext(record)[0] + ".png")
    print_table(labels, cols)
    if a.side_by_side:
        present = [(lb, p) for lb, p in zip(labels, pictures) if os.path.isfile(p)]
        if not present:
            print("demo_summary: no run picture to put side by side", file=sys.stderr)
            return 1
        if not side_by_side(a.side_by_side, [lb for lb, _ in present], [p for _, p in present]):
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
