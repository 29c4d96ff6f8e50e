#!/usr/bin/python3
"""make bench's robot variants: the robots other than the perfect one (a narrower laser, one
mounted upside down, noisy returns with dropouts, drifting odometry without a map frame), the
frames each strategy runs in under them, the targets of issue 24 and table 13, every variant's
run beside the perfect robot's of the same seed and place from the same bench."""
from bench_format import pct, ratio, sec, spread, table

# Name (no spaces: BENCH_VARIANTS lists them) and the simulator's private parameters (name ->
# value as roslaunch reads it) that make the robot. "ideal" is the simulator's defaults, the
# robot of every table but 12 and 13. laser_fov in degrees, laser_noise in m, odom_yaw_drift in
# rad per m (0.0087: 0.5 degrees, 0.0349: 2 degrees).
ROBOT_VARIANTS = (
    ("ideal", {}),
    ("laser_270deg", {"laser_fov": "270", "laser_beams": "271"}),
    ("laser_180deg", {"laser_fov": "180", "laser_beams": "181"}),
    ("upside_down", {"laser_upside_down": "true"}),
    ("noise_dropout", {"laser_noise": "0.02", "laser_dropout": "0.05"}),
    ("drift_1pct_odom", {"odom_drift": "0.01", "odom_yaw_drift": "0.0087",
                         "publish_map_odom": "false"}),
    ("drift_3pct_odom", {"odom_drift": "0.03", "odom_yaw_drift": "0.0349",
                         "publish_map_odom": "false"}),
)

# The shipped mazes the variants run on by default (BENCH_VARIANT_MAZES): maze_4x4 is seen whole
# within a minute by every strategy and tells the variants apart from nothing.
VARIANT_MAZES = ("maze_8x8", "maze_16x16")

# What each variant must reach (gap and the frontier baseline, medians over seeds): seen share
# at the budget at least "seen"; time to 90 % seen at most "t90" x the perfect robot's of the
# same seed; "aborted": no ABORTED goal on a shipped maze; "wall": no goal in a wall of the true
# map; "upright": the seen share within UPRIGHT_TOLERANCE of the perfect robot's median and t90
# at most UPRIGHT_T90 x its (the same figures, give or take the spread between seeds).
TARGETS = {
    "laser_270deg": {"seen": 0.995, "t90": 1.2},
    "laser_180deg": {"seen": 0.99, "t90": 1.6},
    "upside_down": {"upright": True},
    "noise_dropout": {"seen": 0.995, "aborted": True},
    "drift_1pct_odom": {"seen": 0.97, "wall": True},
    "drift_3pct_odom": {"seen": 0.90},
}
UPRIGHT_TOLERANCE = 0.005  # share of the seen area
UPRIGHT_T90 = 1.2

# Result key and row label of the runs each variant gets: rrt has no target, its row shows that
# it neither crashed nor sent a goal that is not finite.
VARIANT_KINDS = (("gap", "gap"), ("frontier", "frontier (baseline)"), ("explorer", "rrt"))


def in_odom(params):
    """Whether the variant publishes no map -> odom, so that every strategy runs in odom."""
    return str(params.get("publish_map_odom", "true")).lower() == "false"


def explorer_frame_args(params):
    """bench.launch arguments that put tavo_explorer_node in the variant's frame."""
    return {"map_frame": "odom"} if in_odom(params) else {}


def frontier_frame_params(node, params):
    """Parameters (full names) that put the frontier baseline `node` in the variant's frame."""
    return {f"{node}/map_frame": "odom"} if in_odom(params) else {}


def paired(figs, ideal, key):
    """Per seed (figs and ideal: seed -> figures) figs' key over the perfect robot's of the same
    seed; None where either is missing."""
    out = []
    for s, f in sorted(figs.items(), key=lambda kv: int(kv[0])):
        b = ideal.get(s, {})
        out.append(None if f.get(key) is None or not b.get(key) else f[key] / b[key])
    return out


def median(values):
    vals = sorted(v for v in values if v is not None)
    if not vals:
        return None
    n = len(vals)
    return vals[n // 2] if n % 2 else (vals[n // 2 - 1] + vals[n // 2]) / 2


def targets_met(variant, figs, ideal, shipped):
    """The targets of `variant` as "name ok" / "name MISSED" / "name n.r." texts (none for a
    variant without targets); figs and ideal: seed -> figures of the same place."""
    t = TARGETS.get(variant)
    if not t:
        return []
    out = []
    seen = median([f.get("final_seen") for f in figs.values()])

    def mark(name, ok):
        out.append(f"{name} {'n.r.' if ok is None else 'ok' if ok else 'MISSED'}")

    if "seen" in t:
        mark(f"seen>={100 * t['seen']:g}%", None if seen is None else seen >= t["seen"] - 1e-12)
    if "t90" in t:
        r = median(paired(figs, ideal, "t_seen_90_run"))
        mark(f"t90<={t['t90']:g}x", None if r is None else r <= t["t90"] + 1e-12)
    if t.get("upright"):
        base = median([f.get("final_seen") for f in ideal.values()])
        mark(f"seen=upright+-{100 * UPRIGHT_TOLERANCE:g}%",
             None if seen is None or base is None else abs(seen - base) <= UPRIGHT_TOLERANCE)
        r = median(paired(figs, ideal, "t_seen_90_run"))
        mark(f"t90<={UPRIGHT_T90:g}x", None if r is None else r <= UPRIGHT_T90 + 1e-12)
    if t.get("aborted") and shipped:
        mark("0 ABORTED", all(f.get("ABORTED", 0) == 0 for f in figs.values()))
    if t.get("wall"):
        mark("0 in a wall", all(f.get("goals_in_wall", 0) == 0 for f in figs.values()))
    return out


def crashed(fig):
    """Whether a run's processes ended badly: one died with an exit code other than 0, or the run
    outlived its wall limit."""
    return bool(fig.get("died")) or bool(fig.get("wall_limit_hit"))


VARIANT_HEAD = ["variant", "place", "explorer", "seen % at budget", "t90 s", "t90 / ideal's",
                "ABORTED", "goals in a wall", "non-finite goals", "crashed", "targets"]


def variant_rows(variant, place, runs, ideal_runs, shipped):
    """Rows of table 13 for one variant and place: runs and ideal_runs hold, per result key, the
    figures per seed (string keys) of the variant and of the perfect robot."""
    rows = []
    for key, label in VARIANT_KINDS:
        figs = runs.get(key)
        if not figs:
            continue
        ideal = ideal_runs.get(key, {})
        seeds = sorted(figs, key=int)
        f = [figs[s] for s in seeds]
        marks = targets_met(variant, figs, ideal, shipped) if key != "explorer" else []
        rows.append([variant, place, label, spread([x.get("final_seen") for x in f], pct),
                     spread([x.get("t_seen_90_run") for x in f], sec),
                     spread(paired(figs, ideal, "t_seen_90_run"), ratio),
                     spread([x.get("ABORTED") for x in f], sec),
                     spread([x.get("goals_in_wall") for x in f], sec),
                     sum(x.get("non_finite_goals", 0) for x in f),
                     f"{sum(crashed(x) for x in f)}/{len(f)}",
                     ", ".join(marks) if marks else "-"])
    return rows


VARIANT_NOTE = (
    "Each variant's run beside the perfect robot's (ideal, tables 1-11) of the same seed and "
    "place from this same bench. seen % at budget: the simulator's coverage of the true world at "
    "the run's budget; t90: time to 90 % seen over the whole run (gap's and the baseline's go on "
    "past their budget), and its ratio per seed to the ideal run's of that seed; ABORTED: goals "
    "move_base aborted within the budget; goals in a wall: goals whose point in the true world "
    "(the simulator records goals in odom where they truly lay) is in a wall cell of the true "
    "map; non-finite goals: goals with a coordinate that is NaN or inf, over all seeds; "
    "crashed: runs in which a process died with an exit code other than 0 or the run outlived "
    "its wall limit. Median (min-max) over seeds. targets (gap and the baseline, medians): ok, "
    "MISSED, or n.r. (not reached: no figure); seen=upright: within "
    f"{100 * UPRIGHT_TOLERANCE:g} % of the ideal median. Variants in odom run every strategy "
    "with odom as its map frame and no map -> odom.")


def ideal_runs(res, place):
    """The perfect robot's runs of a shipped maze or a layout: result key -> seed -> figures."""
    if place in res["config"]["mazes"]:
        return {k: res[k][place] for k, _ in VARIANT_KINDS if k in res and place in res[k]}
    return res.get("layouts", {}).get(place, {}).get("runs", {})


def table_variant_targets(res):
    """Per place, the perfect robot's rows first (the reference of the ratios), then each
    variant's."""
    c = res["config"]
    shipped = set(c["mazes"])
    places = {}
    for runs in res["variants"].values():
        for key, _ in VARIANT_KINDS:
            for place in runs.get(key, {}):
                places.setdefault(place, None)
    rows = []
    for place in places:
        ideal = ideal_runs(res, place)
        rows += variant_rows("ideal", place, ideal, ideal, place in shipped)
        for variant, runs in res["variants"].items():
            rows += variant_rows(variant, place,
                                 {k: runs[k][place] for k, _ in VARIANT_KINDS
                                  if k in runs and place in runs[k]}, ideal, place in shipped)
    params = "; ".join(f"{n}: " + ", ".join(f"{k}={v}" for k, v in r.get("params", {}).items())
                       for n, r in res["variants"].items())
    return table(
        f"13. Robot variants against the perfect robot (speed x{c['speed']:g}; {params})",
        VARIANT_HEAD, rows, VARIANT_NOTE)
