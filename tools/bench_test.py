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
import bench_collect as collect  # noqa: E402
import bench_figures as figures  # noqa: E402
import bench_map  # noqa: E402
import bench_runs as runs  # noqa: E402
import bench_tables as tables  # noqa: E402
import bench_variants as variants  # noqa: E402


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
        refused = "Failed to transform the goal pose from frame 'map' into the global frame"
        goals = [{"frame": "map", "x": -0.8, "y": 1.2},   # top left: wall
                 {"frame": "map", "x": -0.8, "y": 0.2},   # bottom left: free
                 {"frame": "map", "x": 0.9, "y": 0.2},    # bottom right: wall
                 {"frame": "map", "x": 1.1, "y": 0.2},    # off the map
                 # odom: recorded where it lay in the true world, so judged like map
                 {"frame": "odom", "x": -0.8, "y": 1.2},
                 {"frame": "/odom", "x": -0.8, "y": 0.2},
                 # refused on arrival: recorded as sent, never placed in the world
                 {"frame": "map", "x": -0.8, "y": 1.2, "text": refused},
                 {"frame": "odom", "x": None, "y": 1.2,
                  "text": "Aborting on goal because its position is not finite (NaN or inf)"},
                 {"frame": "base_link", "x": -0.8, "y": 1.2}]  # another frame: not judged
        out += [("goals in a wall, rows bottom-up", [figures.goals_in_wall([g], true_map)
                                                    for g in goals],
                 [1, 0, 1, 1, 1, 0, 0, 0, 0])]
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


def launched(kind, variant):
    """The launch file a run of `kind` (explore, frontier) under a robot variant writes, read
    back: (simulator parameters, the include's args, other parameters), names -> values."""
    with tempfile.TemporaryDirectory() as folder:
        b = runs.Bench(folder, folder, folder)
        b.run_and_score = lambda stem, target, *rest: ({}, target)
        params = dict(variants.ROBOT_VARIANTS)[variant]
        if kind == "explore":
            _, target = b.explore("maze_8x8", 1, 30, 600, 500, "gap", explorer_type="gap",
                                  variant=params)
        else:
            _, target = b.frontier("maze_8x8", 1, 30, 600, variant=params)
        root = ET.parse(target[0]).getroot()
    sim, other = {}, {}
    for e in root.findall("param"):
        name = e.get("name")
        if name.startswith(runs.SIM_NODE + "/"):
            sim[name[len(runs.SIM_NODE) + 1:]] = e.get("value")
        else:
            other[name] = e.get("value")
    args = {e.get("name"): e.get("value") for e in root.find("include").findall("arg")}
    return sim, args, other


def variant_cases():
    """Robot variants: their parameters reaching the launch, the frames of a run in odom, goals
    that are not finite, processes that died, and the pairing with the perfect robot's runs of
    the same seed. (name, got, want) each."""
    out = []
    frame = "frontier_baseline/map_frame"
    # variant, kind of run, simulator parameters wanted, explorer's map_frame arg, baseline's
    for variant, kind, want_sim, want_arg, want_frame in (
            ("laser_270deg", "explore", {"laser_fov": "270", "laser_beams": "271"}, None, None),
            ("laser_180deg", "frontier", {"laser_fov": "180", "laser_beams": "181"}, None, None),
            ("upside_down", "explore", {"laser_upside_down": "true"}, None, None),
            ("noise_dropout", "frontier", {"laser_noise": "0.02", "laser_dropout": "0.05"}, None,
             None),
            ("drift_1pct_odom", "explore", {"odom_drift": "0.01", "odom_yaw_drift": "0.0087",
                                            "publish_map_odom": "false"}, "odom", None),
            ("drift_3pct_odom", "frontier", {"odom_drift": "0.03", "odom_yaw_drift": "0.0349",
                                             "publish_map_odom": "false"}, None, "odom")):
        sim, args, other = launched(kind, variant)
        out.append((f"{variant} ({kind}): the simulator's parameters, the explorer's and the "
                    "baseline's frame", (sim, args.get("map_frame"), other.get(frame)),
                    (want_sim, want_arg, want_frame)))
    nan, inf = float("nan"), float("inf")
    goals = [({"x": 1.0, "y": 2.0, "text": ""}, 0),
             ({"x": None, "y": 2.0, "text": ""}, 1),  # the record's null for NaN or inf
             ({"x": 1.0, "y": None, "text": ""}, 1),
             ({"x": nan, "y": 2.0, "text": ""}, 1),
             ({"x": 1.0, "y": -inf, "text": ""}, 1),
             ({"x": 0.0, "y": 0.0,
               "text": "Aborting on goal because its pose is not finite (NaN or inf)"}, 1),
             ({"x": 1.0, "y": 2.0, "text": "Aborting on goal because no plan was found"}, 0)]
    out.append(("goals that are not finite", [figures.non_finite_goals([g]) for g, _ in goals],
                [w for _, w in goals]))
    died = [
        ("[maze_sim-2] process has finished cleanly\n", []),
        ("REQUIRED process [tavo_explorer_node-3] has died!\nprocess has died [pid 4242, exit "
         "code -11, cmd /x/tavo_explorer_node __name:=tavo_explorer_node].\n",
         [("tavo_explorer_node", "-11")]),
        ("[frontier_baseline-3] process has died [pid 17, exit code 1, cmd x].\n",
         [("frontier_baseline", "1")]),
        ("REQUIRED process [maze_sim-2] has died!\nprocess has died without exit code [pid 9, "
         "cmd x].\n", [("maze_sim", "")]),
        ("REQUIRED process [maze_sim-2] has died!\nprocess has finished cleanly\n", [])]
    out.append(("processes that died, from roslaunch's lines",
                [runs.DIED.findall(text) for text, _ in died], [w for _, w in died]))
    out.append(("a run crashed: a process died, or it outlived its wall limit",
                [variants.crashed(f) for f in ({"died": [], "wall_limit_hit": False},
                                               {"died": ["x exit 1"], "wall_limit_hit": False},
                                               {"died": [], "wall_limit_hit": True})],
                [False, True, True]))

    def fig(t90, seen=1.0, aborted=0, wall=0):
        return {"t_seen_90_run": t90, "final_seen": seen, "ABORTED": aborted,
                "goals_in_wall": wall}
    ideal = {"1": fig(100), "2": fig(200), "3": fig(50)}
    var = {"2": fig(300), "1": fig(110), "4": fig(90)}
    out.append(("ratios to the perfect robot's run of the same seed, by seed",
                variants.paired(var, ideal, "t_seen_90_run"), [1.1, 1.5, None]))
    out.append(("a run that never reached 90 %: no ratio",
                variants.paired({"1": fig(None)}, ideal, "t_seen_90_run"), [None]))
    # variant, its runs, shipped maze, the marks wanted
    for variant, figs, shipped, want in (
            ("laser_270deg", {"1": fig(115, 0.996), "2": fig(230, 0.999)}, True,
             ["seen>=99.5% ok", "t90<=1.2x ok"]),
            ("laser_270deg", {"1": fig(130, 0.996), "2": fig(260, 0.99)}, True,
             ["seen>=99.5% MISSED", "t90<=1.2x MISSED"]),
            ("laser_180deg", {"1": fig(None, 0.5)}, True, ["seen>=99% MISSED", "t90<=1.6x n.r."]),
            ("upside_down", {"1": fig(100, 0.997), "2": fig(200, 0.996)}, True,
             ["seen=upright+-0.5% ok", "t90<=1.2x ok"]),
            ("upside_down", {"1": fig(300, 0.6), "2": fig(600, 0.7)}, True,
             ["seen=upright+-0.5% MISSED", "t90<=1.2x MISSED"]),
            ("noise_dropout", {"1": fig(100, 1.0, aborted=1)}, True,
             ["seen>=99.5% ok", "0 ABORTED MISSED"]),
            ("noise_dropout", {"1": fig(100, 1.0, aborted=1)}, False, ["seen>=99.5% ok"]),
            ("drift_1pct_odom", {"1": fig(100, 0.98), "2": fig(100, 0.97, wall=1)}, True,
             ["seen>=97% ok", "0 in a wall MISSED"]),
            ("drift_3pct_odom", {"1": fig(100, 0.89), "2": fig(100, 0.88)}, True,
             ["seen>=90% MISSED"]),
            ("ideal", {"1": fig(100)}, True, [])):
        out.append((f"targets of {variant} on {figs}",
                    variants.targets_met(variant, figs, ideal, shipped), want))
    # Table 13: per place the perfect robot's rows, then the variant's, each paired with the
    # ideal runs of its own place (a layout's are kept under the layout).
    res = {"config": {"mazes": ["m"], "speed": 30}, "gap": {"m": ideal},
           "layouts": {"lay": {"runs": {"gap": {"1": fig(400)}}}},
           "variants": {"laser_270deg": {"params": {"laser_fov": "270"},
                                         "gap": {"m": {"1": fig(120)}, "lay": {"1": fig(440)}}}}}
    cells = [[c.strip() for c in r.split("|")[1:-1]]
             for r in variants.table_variant_targets(res).splitlines()[5:]]
    out.append(("table 13: rows by place, the ideal ones first, ratios to their own place",
                [(c[0], c[1], c[2], c[5]) for c in cells],
                [("ideal", "m", "gap", "1.00 (1.00-1.00)"),
                 ("laser_270deg", "m", "gap", "1.20"),
                 ("ideal", "lay", "gap", "1.00"),
                 ("laser_270deg", "lay", "gap", "1.10")]))
    return out


def config_cases():
    """The BENCH_* knobs of the variants: (name, environment, what config_from_env gives or the
    start of its error)."""
    names = [n for n, _ in variants.ROBOT_VARIANTS]
    cases = [
        ("all variants", {"BENCH_VARIANTS": "all"}, ("variants", names)),
        ("variants on the default mazes of the run",
         {"BENCH_VARIANTS": "laser_270deg", "BENCH_MAZES": "maze_4x4 maze_8x8"},
         ("variant_mazes", ["maze_8x8"])),
        ("variant layouts: none by default", {"BENCH_VARIANTS": "all"},
         ("variant_layouts", [])),
        ("variant layouts: all of the run's",
         {"BENCH_VARIANT_LAYOUTS": "all", "BENCH_LAYOUTS": "cave_12x12 loops_8x8"},
         ("variant_layouts", ["cave_12x12", "loops_8x8"])),
        ("a variant maze the perfect robot does not run on",
         {"BENCH_MAZES": "maze_8x8", "BENCH_VARIANT_MAZES": "maze_16x16"},
         "bench: BENCH_VARIANT_MAZES names maze_16x16"),
        ("a variant layout the perfect robot does not run on",
         {"BENCH_LAYOUTS": "none", "BENCH_VARIANT_LAYOUTS": "cave_12x12"},
         "bench: BENCH_VARIANT_LAYOUTS names cave_12x12"),
        ("an unknown variant", {"BENCH_VARIANTS": "laser_90deg"},
         "bench: unknown robot variant(s) in BENCH_VARIANTS: laser_90deg")]
    out = []
    for name, env, want in cases:
        saved = dict(os.environ)
        for k in [k for k in os.environ if k.startswith("BENCH_")]:
            del os.environ[k]
        os.environ.update(env)
        try:
            cfg = collect.config_from_env("out")
            got = (want[0], list(cfg[want[0]])) if isinstance(want, tuple) else "no error"
        except SystemExit as e:
            got = str(e.code)[:len(want)] if isinstance(want, str) else f"error {e.code}"
        finally:
            os.environ.clear()
            os.environ.update(saved)
        out.append((f"config: {name}", got, want))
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
    more = baseline_cases() + variant_cases() + config_cases()
    for name, got, want in more:
        if got != want:
            bad += 1
            print(f"FAIL {name}: got {got!r}, want {want!r}")
    total = len(CASES) + 3 + len(taken) + len(run_on) + len(more)
    print(f"{total - bad} of {total} bench cases right")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
