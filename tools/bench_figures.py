#!/usr/bin/python3
"""make bench's figures of one run: coverage levels and times from the simulator's run record,
goal outcomes and delays, and the explorer's log lines (time-outs, rejections, the end), also as
a run stopped at an earlier budget would have written them."""
import math
import re

CHECKPOINTS = [120, 300, 600]  # s of simulated time
LEVELS = [0.5, 0.9, 0.99, 1.0]
TIMEOUT_LINE = "Current goal will be canceled due to timeout"
REJECT_LINE = "Goal rejected since it is too close to a visited node"
END_LINE = "Exploration finished: no opening left after"
# The frontier baseline's line when it ends the run by itself.
FRONTIER_END_LINE = "frontier baseline: no reachable frontier left after"
# Share of the seen coverage that counts as growth: a run's end is measured from the last time
# its seen share rose by this much. The seen curve kept in bench.json is thinned to half of it.
GROWTH = 0.001
# Logged by every exploration cycle that ends without a goal, just before its 0.5 s pause.
NO_GOAL_LINE = "No TF Data available or Sampled goal rejected"
# rosconsole's stamp under simulated time: [wall, ROS time]; the ROS time is group 1.
NO_GOAL_STAMP = re.compile(r"\[\s*\w+\] \[\d+\.\d+, (\d+\.\d+)\]: " + re.escape(NO_GOAL_LINE))
# s of simulated time: a cycle without a goal before a goal was sent logged its line at least one
# 0.5 s pause before that goal's dispatch, so before its outcome; a cycle after the outcome logs
# at the outcome or later, but the node's clock may lag the simulator's by a /clock period or
# two. Lines later than the outcome minus half the pause belong to the stretch after it.
NO_GOAL_LAG = 0.25


def coverage_at(cov, t):
    best = None
    for s in cov:
        if s[0] <= t + 1e-9:
            best = s
        else:
            break
    return best


def time_to(cov, column, level):
    """First time of a coverage curve ([t, seen, swept] samples) at or above level; None if
    never. The tolerance lets a run's own final value count as reached."""
    for s in cov:
        if s[column] >= level - 1e-12:
            return s[0]
    return None


def figures(rec, log_text=None, end_line=END_LINE):
    cov = rec["coverage"]
    f = {"seed": rec["seed"], "sim_time": rec["sim_time"], "wall_time": rec["wall_time"],
         "end_reason": rec["end_reason"]}
    for t in CHECKPOINTS:
        s = coverage_at(cov, t)
        f[f"seen@{t}"] = s[1] if s and t <= rec["sim_time"] + 1e-6 else None
        f[f"swept@{t}"] = s[2] if s and t <= rec["sim_time"] + 1e-6 else None
    for lv in LEVELS:
        f[f"t_seen_{int(lv * 100)}"] = time_to(cov, 1, lv)
        f[f"t_swept_{int(lv * 100)}"] = time_to(cov, 2, lv)
    f["final_seen"] = cov[-1][1]
    f["final_swept"] = cov[-1][2]
    f["t_final_swept"] = time_to(cov, 2, f["final_swept"])
    goals = rec.get("goals", [])
    f["goals"] = len(goals)
    for o in ["SUCCEEDED", "ABORTED", "PREEMPTED", "RUNNING"]:
        f[o] = sum(1 for g in goals if g["outcome"] == o)
    no_goal = no_goal_stamps(log_text) if log_text is not None else None
    f["dispatch_delays"], f["direct_delays"] = dispatch_delays(goals, no_goal)
    if log_text is not None:
        f["no_goal_cycles"] = log_text.count(NO_GOAL_LINE)
        f["timeouts"] = log_text.count(TIMEOUT_LINE)
        f["rejected"] = log_text.count(REJECT_LINE)
        cand = f["goals"] + f["rejected"]
        f["reject_share"] = f["rejected"] / cand if cand else None
        f["ended_itself"] = end_line in log_text
        if f["ended_itself"]:
            # Nothing changes after the explorer has ended the run by itself: later checkpoints
            # hold the final coverage.
            for t in CHECKPOINTS:
                if f[f"seen@{t}"] is None:
                    f[f"seen@{t}"], f[f"swept@{t}"] = f["final_seen"], f["final_swept"]
    f["achieved_speed"] = rec["sim_time"] / rec["wall_time"] if rec["wall_time"] > 0 else None
    return f


LOG_STAMP = re.compile(r"^\[\s*\w+\] \[\d+\.\d+, (\d+\.\d+)\]: ", re.M)


def log_until(log_text, t):
    """The log up to its first line stamped with a ROS time after t (s): what the log of a run
    stopped at t would hold. Lines without a ROS stamp before that line are kept."""
    for m in LOG_STAMP.finditer(log_text):
        if float(m.group(1)) > t + 1e-9:
            return log_text[:m.start()]
    return log_text


def end_time(log_text, end_line=END_LINE):
    """ROS time (s) of the line with which the explorer ended the run by itself, or None."""
    for m in LOG_STAMP.finditer(log_text):
        if log_text.startswith(end_line, m.end()):
            return float(m.group(1))
    return None


def record_until(rec, t):
    """The run record as the simulator would have written it had its budget been t (s): the
    coverage up to t, the goals sent by then, those still under way at t running."""
    if rec["sim_time"] <= t + 1e-9:
        return rec
    out = dict(rec)
    out["coverage"] = [s for s in rec["coverage"] if s[0] <= t + 1e-9]
    goals = []
    for g in rec.get("goals", []):
        if g["sent"] > t + 1e-9:
            break
        if g["ended"] is not None and g["ended"] > t + 1e-9:
            g = dict(g, ended=None, outcome="RUNNING",
                     text="The simulator stopped: simulated time budget reached")
        goals.append(g)
    out["goals"] = goals
    # Wall time in proportion: the achieved speed stays the whole run's.
    out["wall_time"] = rec["wall_time"] * t / rec["sim_time"] if rec["sim_time"] > 0 else 0.0
    out["sim_time"] = t
    out["end_reason"] = "simulated time budget reached"
    return out


def no_goal_stamps(log_text):
    """ROS times (s) of the node's lines for cycles without a goal, or None when some of those
    lines carry no simulated-time stamp (another ROSCONSOLE_FORMAT, no /use_sim_time)."""
    stamps = [float(m.group(1)) for m in NO_GOAL_STAMP.finditer(log_text)]
    return stamps if len(stamps) == log_text.count(NO_GOAL_LINE) else None


def dispatch_delays(goals, no_goal):
    """Simulated s from each goal's end to the next goal's dispatch: (all, direct). All: every
    goal that ended. Direct: the next goal came from the first cycle after an outcome move_base
    reported (SUCCEEDED or ABORTED), with no cycle without a goal, and so no 0.5 s pause, in
    between; a goal the node cancelled for its time-out ends PREEMPTED when the next goal
    replaces it, so its end is that dispatch and says nothing about the wait. Direct is None
    when no_goal (the stamps of the cycles without a goal) is None."""
    every, direct = [], []
    for a, b in zip(goals, goals[1:]):
        if a["ended"] is None or a["ended"] < 0:
            continue
        d = b["sent"] - a["ended"]
        every.append(d)
        if no_goal is None or a["outcome"] not in ("SUCCEEDED", "ABORTED"):
            continue
        if not any(a["ended"] - NO_GOAL_LAG < t <= b["sent"] for t in no_goal):
            direct.append(d)
    return every, (direct if no_goal is not None else None)


def path_length(path):
    """m driven along the run record's path ([x, y] points)."""
    return sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(path, path[1:]))


def t_last_growth(cov, step=GROWTH):
    """s: from this time on the seen share grew by less than `step` (the first time it came
    within `step` of its final value); None for an empty curve."""
    return time_to(cov, 1, cov[-1][1] - step + 1e-12) if cov else None


def seen_curve(cov, step=GROWTH / 2):
    """The seen share against time ([t, seen]), thinned to the samples where it has grown by
    `step` since the last one kept, and the last sample: read with seen_at, it is at most `step`
    below the full curve."""
    out = []
    for s in cov:
        if not out or s[1] >= out[-1][1] + step:
            out.append([s[0], s[1]])
    if cov and out[-1][0] != cov[-1][0]:
        out.append([cov[-1][0], cov[-1][1]])
    return out


def seen_at(curve, t, ended):
    """The seen share at t (s) of a seen_curve, or None when the run stopped before t without
    having ended by itself (what it would have seen by then is not known)."""
    if not curve or (t > curve[-1][0] + 1e-9 and not ended):
        return None
    s = coverage_at(curve, t)
    return s[1] if s else 0.0


def goals_in_wall(goals, true_map):
    """Goals in the map frame whose point lies in a wall (or off the map) of the true map."""
    return sum(1 for g in goals if g.get("frame", "map") == "map" and "x" in g
               and true_map.in_wall(g["x"], g["y"]))
