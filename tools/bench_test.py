#!/usr/bin/python3
"""Self-test of make bench's figures on hand-written run records, log lines and a small map: a
delay counts as direct only when the very next cycle sent the next goal after an outcome
move_base reported, and every delay counts over all cycles; a run past its budget is scored as
one stopped there; the comparison with the frontier baseline pairs runs by seed and reads goals
against the true map the right way up."""
import os
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_baseline as baseline  # noqa: E402
import bench_figures as figures  # noqa: E402
import bench_map  # noqa: E402
import bench_runs as runs  # noqa: E402
import bench_tables as tables  # noqa: E402


def line(ros_time, text=figures.NO_GOAL_LINE, level=" INFO"):
    # As rosconsole prints it under /use_sim_time (wall stamp, ROS stamp), colours stripped.
    return f"[{level}] [1797870438.805601330, {ros_time:.9f}]: {text}\n"


def goal(sent, ended, outcome):
    return {"sent": sent, "ended": ended, "outcome": outcome}


# name, goals, log text, want all delays, want direct delays (None: not measurable)
CASES = [
    ("next goal at once after each outcome",
     [goal(1.0, 5.0, "SUCCEEDED"), goal(5.04, 9.0, "ABORTED"), goal(9.05, None, "RUNNING")],
     "", [0.04, 0.05], [0.04, 0.05]),
    ("a rejected candidate and its pause between outcome and next goal",
     [goal(1.0, 5.0, "ABORTED"), goal(5.58, 7.0, "SUCCEEDED"), goal(7.03, None, "RUNNING")],
     line(5.03, "Goal rejected since it is too close to a visited node", " WARN") + line(5.03),
     [0.58, 0.03], [0.03]),
    ("the node's clock a step behind the simulator's at the no-goal line",
     [goal(1.0, 5.0, "SUCCEEDED"), goal(5.55, None, "RUNNING")], line(4.99), [0.55], []),
    ("no-goal cycles before the goal was sent do not count against its outcome",
     [goal(1.6, 3.0, "SUCCEEDED"), goal(3.05, None, "RUNNING")], line(0.5) + line(1.05),
     [0.05], [0.05]),
    ("a time-out: the next goal replaces the cancelled one",
     [goal(1.0, 16.04, "PREEMPTED"), goal(16.04, 20.0, "SUCCEEDED"), goal(20.04, None, "ABORTED")],
     "", [0.0, 0.04], [0.04]),
    ("a goal aborted on arrival ends when it is sent",
     [goal(1.0, 1.0, "ABORTED"), goal(1.06, None, "RUNNING")], "", [0.06], [0.06]),
    ("no-goal lines without a ROS time stamp: direct is not measurable",
     [goal(1.0, 5.0, "SUCCEEDED"), goal(5.6, None, "RUNNING")],
     "[ INFO] [1797870438.805601330]: " + figures.NO_GOAL_LINE + "\n", [0.6], None),
]


def close(got, want):
    if got is None or want is None:
        return got is want
    return len(got) == len(want) and all(abs(g - w) < 1e-9 for g, w in zip(got, want))


def fixture_map(folder):
    """A 4 x 3 map of 0.5 m cells from (-1, 0): the top image row is the map's highest row.
    Walls (black) at the top left and the bottom right; the rest is free (white)."""
    rows = [b"\x00\xfe\xfe\xfe", b"\xfe\xfe\xfe\xfe", b"\xfe\xfe\xfe\x00"]
    with open(os.path.join(folder, "m.pgm"), "wb") as f:
        f.write(b"P5\n# bench fixture\n4 3\n255\n" + b"".join(rows))
    yaml_path = os.path.join(folder, "m.yaml")
    with open(yaml_path, "w") as f:
        f.write("image: m.pgm\nresolution: 0.5\norigin: [-1.0, 0.0, 0.0]\nnegate: 0\n"
                "occupied_thresh: 0.65\nfree_thresh: 0.196\n")
    return yaml_path


def baseline_cases():
    """The figures against the frontier baseline: the end after the last growth, the seen share
    at another run's budget, distance, goals in a wall, the per-seed ratios, and the launch file
    of a robot variant. (name, got, want) each."""
    out = []
    cov = [[0, 0.1, 0], [10, 0.5, 0], [20, 0.9, 0], [30, 0.9995, 0], [40, 1.0, 0]]
    out += [
        ("last growth: within 0.1 % of the final share", figures.t_last_growth(cov), 30),
        ("last growth: a last step larger than 0.1 %",
         figures.t_last_growth([[0, 0.5, 0], [10, 0.5, 0], [20, 0.6, 0]]), 20),
        ("last growth of an empty curve", figures.t_last_growth([]), None)]
    curve = figures.seen_curve(cov, 0.3)
    out += [
        ("thinned curve keeps growth steps and the last sample", curve,
         [[0, 0.1], [10, 0.5], [20, 0.9], [40, 1.0]]),
        ("seen at a time between samples", figures.seen_at(curve, 25, False), 0.9),
        ("seen past the end of a run that ended by itself", figures.seen_at(curve, 90, True), 1.0),
        ("seen past the end of a run that was stopped", figures.seen_at(curve, 90, False), None),
        ("distance along the path", figures.path_length([[0, 0], [3, 4], [3, 5]]), 6.0),
        ("distance of a run that never moved", figures.path_length([[1, 1]]), 0)]
    with tempfile.TemporaryDirectory() as folder:
        true_map = bench_map.TrueMap(fixture_map(folder))
        goals = [{"frame": "map", "x": -0.8, "y": 1.2},   # top left: wall
                 {"frame": "map", "x": -0.8, "y": 0.2},   # bottom left: free
                 {"frame": "map", "x": 0.9, "y": 0.2},    # bottom right: wall
                 {"frame": "map", "x": 1.1, "y": 0.2},    # off the map
                 {"frame": "odom", "x": -0.8, "y": 1.2}]  # another frame: not judged
        out += [("goals in a wall, rows bottom-up", [figures.goals_in_wall([g], true_map)
                                                    for g in goals], [1, 0, 1, 1, 0])]
        b = runs.Bench(folder, folder, folder)
        path = b.launch_file(os.path.join(folder, "v"), "frontier.launch", {"map": "a&b.yaml"},
                             {"laser_fov": 270, "laser_upside_down": "true"})[0]
        root = ET.parse(path).getroot()
        out += [("variant launch: the include, its args, then the variant's parameters",
                 [(e.tag, e.get("name") or e.get("file")) for e in root],
                 [("include", "$(find tavo_maze_sim)/launch/frontier.launch"),
                  ("param", "maze_sim/laser_fov"), ("param", "maze_sim/laser_upside_down")]),
                ("variant launch: values survive XML",
                 (root[0][0].get("value"), root[1].get("value")), ("a&b.yaml", "270"))]

    def run(t90, t99, dist, end=None, growth=None, curve=()):
        return {"t_seen_90_run": t90, "t_seen_99_run": t99, "distance_m": dist, "end_time": end,
                "t_last_growth": growth, "seen_curve": list(curve), "aborted_run": 0,
                "goals_in_wall": 0}
    gap = {"1": run(80, 90, 30, 200, 170, [[0, 0.2], [90, 0.99], [150, 1.0]]),
           "2": run(100, 300, 60, None, 280, [[0, 0.2], [300, 0.99], [350, 0.995]])}
    base = {"1": run(100, 100, 20, 120, 100), "2": run(100, 200, 40, 250, 200)}
    rows = {r[1]: r for r in baseline.baseline_rows("m", {"gap": gap, "frontier": base})}
    out += [
        ("gap's t99 over the baseline's of the same seed", rows["gap"][5], "1.20 (0.90-1.50)"),
        ("seen at twice the baseline's t99: ended, and stopped before", rows["gap"][6],
         "100.00 [1/2 n.r.]"),
        ("ended by itself and the end after the last growth", (rows["gap"][7], rows["gap"][8]),
         ("1/2", "30 [1/2 n.r.]")),
        ("distance over the baseline's", rows["gap"][10], "1.50 (1.50-1.50)"),
        ("the baseline against itself", rows["frontier (baseline)"][5], "1.00 (1.00-1.00)"),
        ("no baseline runs, no rows", baseline.baseline_rows("m", {"gap": gap}), [])]
    return out


def main():
    bad = 0
    for name, goals, log, want_all, want_direct in CASES:
        got_all, got_direct = figures.dispatch_delays(goals, figures.no_goal_stamps(log))
        if not (close(got_all, want_all) and close(got_direct, want_direct)):
            bad += 1
            print(f"FAIL {name}: got all {got_all}, direct {got_direct}; want all {want_all}, "
                  f"direct {want_direct}")
    # A table cell: no figure is "n/a", an empty list "-", else median / max.
    for delays, want in ((None, "n/a"), ([], "-"), ([0.5, 0.01, 0.03], "0.03 / 0.50")):
        if tables.delay_text(delays) != want:
            bad += 1
            print(f"FAIL delay_text({delays}): got {tables.delay_text(delays)!r}, want {want!r}")
    # A launch whose master lost its port to another process is run again on a new port.
    taken = [("ERROR: Unable to start XML-RPC server, port 47165 is already in use\n", True),
             ("auto-starting new master\nprocess[master]: started with pid [1]\n", False)]
    for text, want in taken:
        if bool(runs.PORT_TAKEN.search(text)) != want:
            bad += 1
            print(f"FAIL PORT_TAKEN on {text!r}: want {want}")
    # A run that went on past its budget is scored as if it had stopped there.
    rec = {"sim_time": 30.0, "wall_time": 3.0, "end_reason": "shutdown",
           "coverage": [[0, 0.1, 0.0], [10, 0.5, 0.1], [20, 0.9, 0.2], [30, 1.0, 0.3]],
           "goals": [goal(1.0, 9.0, "SUCCEEDED"), goal(9.1, 21.0, "ABORTED"),
                     goal(21.1, 29.0, "SUCCEEDED")]}
    log = (line(9.0, "Started driving") + "x: 1\ny: 2\n" + line(20.0, "Started driving") +
           line(29.5, figures.END_LINE + " 3 goals"))
    cut = figures.record_until(rec, 20.0)
    until = figures.log_until(log, 20.0)
    run_on = [
        ("coverage up to the budget", [s[0] for s in cut["coverage"]], [0, 10, 20]),
        ("goals sent by the budget, the last one still running",
         [(g["sent"], g["ended"], g["outcome"]) for g in cut["goals"]],
         [(1.0, 9.0, "SUCCEEDED"), (9.1, None, "RUNNING")]),
        ("sim and wall time at the budget", (cut["sim_time"], cut["wall_time"]), (20.0, 2.0)),
        ("the whole record untouched", len(rec["goals"]), 3),
        ("a record within its budget is itself", figures.record_until(rec, 40.0) is rec, True),
        ("the log up to the first line after the budget, unstamped lines kept",
         until.endswith("x: 1\ny: 2\n" + line(20.0, "Started driving")), True),
        ("no end within the budget", figures.END_LINE in until, False),
        ("the end's time from the whole log", figures.end_time(log), 29.5),
        ("no end line, no end time", figures.end_time(until), None),
    ]
    for name, got, want in run_on:
        if got != want:
            bad += 1
            print(f"FAIL {name}: got {got!r}, want {want!r}")
    more = baseline_cases()
    for name, got, want in more:
        if got != want:
            bad += 1
            print(f"FAIL {name}: got {got!r}, want {want!r}")
    total = len(CASES) + 3 + len(taken) + len(run_on) + len(more)
    print(f"{total - bad} of {total} bench cases right")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
