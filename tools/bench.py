#!/usr/bin/python3
"""make bench: tavo_explorer_node's strategies (rrt, gap) against the random-walk baseline and
the best-case tour, in the shipped mazes and in generated layouts (loops, rooms, caves, wide
corridors, a start facing a wall), the node's own cost, and the simulator's real-time factor.
Run through tools/bench.sh WORKSPACE.

Every ROS run gets a master of its own on a free loopback port and ends with everything it
started. Figures go to bench-results/bench.json, a coverage plot to bench-results/coverage.png.
"""
import argparse
import json
import os
import platform
import re
import shlex
import socket
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

# The shared process helpers, from the sourced devel space (tools/bench.sh sources it); --tables
# runs nothing and works without it.
try:
    from tavo_maze_testing.proc import end_group, free_port, popen_session, strip_ansi
except ImportError:
    end_group = free_port = popen_session = strip_ansi = None

MAZES = ["maze_4x4", "maze_8x8", "maze_16x16"]
CHECKPOINTS = [120, 300, 600]  # s of simulated time
LEVELS = [0.5, 0.9, 1.0]
TIMEOUT_LINE = "Current goal will be canceled due to timeout"
REJECT_LINE = "Goal rejected since it is too close to a visited node"
END_LINE = "Exploration finished: no opening left after"
# Logged by every exploration cycle that ends without a goal, just before its 0.5 s pause.
NO_GOAL_LINE = "No TF Data available or Sampled goal rejected"
# rosconsole's stamp under simulated time: [wall, ROS time]; the ROS time is group 1.
NO_GOAL_STAMP = re.compile(r"\[\s*\w+\] \[\d+\.\d+, (\d+\.\d+)\]: " + re.escape(NO_GOAL_LINE))
# s of simulated time: a cycle without a goal before a goal was sent logged its line at least one
# 0.5 s pause before that goal's dispatch, so before its outcome; a cycle after the outcome logs
# at the outcome or later, but the node's clock may lag the simulator's by a /clock period or
# two. Lines later than the outcome minus half the pause belong to the stretch after it.
NO_GOAL_LAG = 0.25
# Row label and result key of each explorer the tables compare; "explorer" is rrt, the node's
# default strategy, under the key earlier bench.json files used.
EXPLORERS = (("rrt", "explorer"), ("gap", "gap"), ("random walk", "random_walk"))
# The node's strategies: result key and the /explorer_type they run with ("": not set, rrt).
STRATEGIES = (("explorer", ""), ("gap", "gap"))
# Generated layouts: name, maze_gen options (the seed is the run's), corridor and wall (m).
LAYOUTS = (
    ("loops_8x8", ["--rows", "8", "--cols", "8", "--loops", "0.3"], 0.6, 0.1),
    ("rooms_10x10", ["--rows", "10", "--cols", "10", "--rooms", "6", "--loops", "0.1"], 0.6, 0.1),
    ("cave_12x12", ["--rows", "12", "--cols", "12", "--cave"], 0.6, 0.1),
    ("wide_1.2m_6x6", ["--rows", "6", "--cols", "6", "--corridor", "1.2"], 1.2, 0.1),
    ("rooms_0.9m_7x7", ["--rows", "7", "--cols", "7", "--corridor", "0.9", "--rooms", "2"], 0.9,
     0.1),
    ("facing_wall_8x8", ["--rows", "8", "--cols", "8", "--start-heading", "wall"], 0.6, 0.1),
)


def env_list(name, default):
    return [x for x in os.environ.get(name, default).replace(",", " ").split() if x]


# ---------------------------------------------------------------------------------------------
# Processes


def ros_env(port, log_dir):
    env = dict(os.environ)
    env["ROS_MASTER_URI"] = f"http://localhost:{port}"
    env["ROS_HOSTNAME"] = "localhost"
    env.pop("ROS_IP", None)
    env["ROS_LOG_DIR"] = log_dir
    return env


def run_bounded(cmd, env, log_path, wall_limit):
    """Runs cmd in a process group of its own; SIGINT at the wall limit, SIGKILL 20 s later.
    Returns (exit code, wall seconds, hit_limit)."""
    t0 = time.monotonic()
    with open(log_path, "w") as log:
        # SIGINT at its default action, as `make bench` run as a background job would
        # otherwise hand it down ignored and the wall limit's SIGINT would not end roslaunch.
        p = popen_session(cmd, env=env, stdout=log, stderr=subprocess.STDOUT)
        hit = False
        try:
            p.wait(timeout=wall_limit)
        except subprocess.TimeoutExpired:
            hit = True
        finally:
            # roslaunch ends its children; anything left in our group (it should be empty) goes.
            end_group(p, 20)
    return p.returncode, time.monotonic() - t0, hit


# roslaunch's line when the master's port, free when free_port() looked, was taken before the
# master could bind it (another run's node got it as its own ephemeral port).
PORT_TAKEN = re.compile(r"Unable to start XML-RPC server, port \d+ is already in use")


def port_taken(log_path):
    try:
        with open(log_path, errors="replace") as f:
            return PORT_TAKEN.search(f.read()) is not None
    except FileNotFoundError:
        return False


def run_launch(make_cmd, log_dir, log_path, wall_limit, tries=3):
    """run_bounded of make_cmd(port) with a master on a free port, on a new port when the
    master found its port taken (up to `tries` times). Returns run_bounded's result."""
    for _ in range(tries):
        port = free_port()
        out = run_bounded(make_cmd(port), ros_env(port, log_dir), log_path, wall_limit)
        if not port_taken(log_path):
            break
    return out


# ---------------------------------------------------------------------------------------------
# Figures of one run record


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


def figures(rec, log_text=None):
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
        f["ended_itself"] = END_LINE in log_text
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


def end_time(log_text):
    """ROS time (s) of the line with which the explorer ended the run by itself, or None."""
    for m in LOG_STAMP.finditer(log_text):
        if log_text.startswith(END_LINE, m.end()):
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


def read_log(path):
    try:
        with open(path, errors="replace") as f:
            return strip_ansi(f.read())
    except OSError:
        return ""


# ---------------------------------------------------------------------------------------------
# The runs


class Bench:
    def __init__(self, ws, root, out):
        self.ws, self.root, self.out = ws, root, out
        self.lib = os.path.join(ws, "devel", "lib")
        self.maps = os.path.join(root, "tavo_maze_sim", "maps")
        self.runs = os.path.join(out, "runs")
        self.log_dir = os.path.join(out, "ros-log")
        self.layouts = os.path.join(out, "layouts")
        self.generated = {}  # name -> (map YAML, corridor, wall)
        os.makedirs(self.runs, exist_ok=True)
        os.makedirs(self.log_dir, exist_ok=True)

    def map_yaml(self, maze):
        if maze in self.generated:
            return self.generated[maze][0]
        return os.path.join(self.maps, maze + ".yaml")

    def generate(self, layout, options, seed, corridor, wall):
        """Writes the layout with this seed; returns its maze name."""
        os.makedirs(self.layouts, exist_ok=True)
        name = f"{layout}-s{seed}"
        yaml = os.path.join(self.layouts, name + ".yaml")
        exe = os.path.join(self.lib, "tavo_maze_sim", "maze_gen")
        subprocess.run([exe, *options, "--seed", str(seed), "--out", yaml], check=True,
                       stdout=subprocess.DEVNULL)
        self.generated[name] = (yaml, corridor, wall)
        return name

    def explore(self, maze, seed, speed, budget, max_iter, tag, meter=False, explorer_type="",
                clock_rate=None, run_on=1.0):
        """One run. With run_on > 1 the run goes on to run_on x budget, so that an explorer that
        ends by itself later than the budget is seen doing so, while the figures are those at
        the budget; end_time (None: it did not end by itself) is the whole run's."""
        stem = os.path.join(self.runs, f"{tag}-{maze}-seed{seed}")
        record, log = stem + ".json", stem + ".log"
        for p in (record, stem + ".time"):
            if os.path.exists(p):
                os.remove(p)
        run_budget = budget * max(run_on, 1.0)
        args = [f"map:={self.map_yaml(maze)}", f"speed:={speed}", f"max_sim_time:={run_budget:g}",
                f"max_iter:={max_iter}", f"seed:={seed}", f"record_path:={record}",
                f"png_path:={stem}.png"]
        if explorer_type:
            args.append(f"explorer_type:={explorer_type}")
        if clock_rate is not None:
            args.append(f"clock_rate:={clock_rate:g}")
        if meter:
            # GNU time around the node alone: user s, system s, peak resident KiB, wall s.
            args.append("prefix:=/usr/bin/time -f %U,%S,%M,%e -o " + shlex.quote(stem + ".time"))
        wall_limit = 60 + 3.0 * run_budget / max(speed, 1.0)
        rc, wall, hit = run_launch(
            lambda port: ["stdbuf", "-oL", "-eL", "roslaunch", "-p", str(port), "tavo_maze_sim",
                          "bench.launch"] + args, self.log_dir, log, wall_limit)
        if not os.path.exists(record):
            raise RuntimeError(f"{tag} {maze} seed {seed}: no run record (roslaunch exit {rc}, "
                               f"wall limit hit: {hit}); see {log}")
        with open(record) as f:
            whole = json.load(f)
        log_text = read_log(log)
        rec = record_until(whole, budget)
        fig = figures(rec, log_until(log_text, budget))
        fig["achieved_speed"] = (whole["sim_time"] / whole["wall_time"]
                                 if whole["wall_time"] > 0 else None)
        fig["end_time"] = end_time(log_text)
        fig["run_on_s"] = run_budget
        # When the whole run saw the last of what it saw: the end is measured from there.
        fig["t_last_seen"] = time_to(whole["coverage"], 1, whole["coverage"][-1][1])
        fig["launch_wall"] = wall
        fig["record"] = record
        if meter:
            try:
                with open(stem + ".time") as f:
                    line = [x for x in f.read().splitlines() if x.count(",") == 3][-1]
                u, s, m, e = (float(x) for x in line.split(","))
                fig["node_cpu_s"] = u + s
                fig["node_user_s"], fig["node_sys_s"] = u, s
                fig["node_peak_rss_kib"] = m
                fig["node_wall_s"] = e
            except (OSError, IndexError, ValueError):
                fig["node_cpu_s"] = None
        return fig, rec

    def random_walk(self, maze, seed, budget):
        stem = os.path.join(self.runs, f"walk-{maze}-seed{seed}")
        exe = os.path.join(self.lib, "tavo_maze_sim", "maze_random_walk")
        subprocess.run([exe, "--map", self.map_yaml(maze), "--seed", str(seed), "--sim-seconds",
                        str(budget), "--record", stem + ".json", "--png", stem + ".png"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(stem + ".json") as f:
            rec = json.load(f)
        return figures(rec), rec

    def tour(self, maze):
        """The tour bound's JSON; "applies": false (and no tour) where the map has no cell graph."""
        exe = os.path.join(self.lib, "tavo_maze_sim", "maze_tour_bound")
        cmd = [exe, self.map_yaml(maze)]
        if maze in self.generated:
            cmd += ["--corridor", str(self.generated[maze][1]), "--wall",
                    str(self.generated[maze][2])]
        out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
        return json.loads(out)

    def core_rtf(self, maze, seconds):
        exe = os.path.join(self.lib, "tavo_maze_sim", "maze_sim_bench")
        out = subprocess.run([exe, "--bench", self.map_yaml(maze), "--sim-seconds", str(seconds)],
                             check=True, capture_output=True, text=True).stdout
        m = re.search(r"real-time factor (\d+(\.\d+)?)", out)
        us = re.search(r"first half ([\d.]+) us, second half ([\d.]+) us", out)
        return {"rtf": float(m.group(1)) if m else None,
                "us_per_step": [float(us.group(1)), float(us.group(2))] if us else None}

    def node_rtf(self, maze, seconds):
        stem = os.path.join(self.runs, f"simalone-{maze}")
        record = stem + ".json"
        if os.path.exists(record):
            os.remove(record)
        run_launch(lambda port: ["roslaunch", "-p", str(port), "tavo_maze_sim", "sim.launch",
                                 f"map:={self.map_yaml(maze)}", "speed:=0",
                                 f"max_sim_time:={seconds}", "required:=true",
                                 f"record_path:={record}", "progress_period:=0"],
                   self.log_dir, stem + ".log", 120)
        with open(record) as f:
            rec = json.load(f)
        return {"sim_time": rec["sim_time"], "wall_time": rec["wall_time"],
                "rtf": rec["sim_time"] / rec["wall_time"]}

    def micro(self, min_time):
        port = free_port()
        env = ros_env(port, self.log_dir)
        exe = os.path.join(self.lib, "tavo_maze_explorer", "explorer_bench")
        out_json = os.path.join(self.out, "explorer_bench.json")
        log = os.path.join(self.out, "explorer_bench.log")
        master = popen_session(["rosmaster", "--core", "-p", str(port)], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline:
                with socket.socket() as s:
                    if s.connect_ex(("127.0.0.1", port)) == 0:
                        break
                time.sleep(0.1)
            rc, _, hit = run_bounded(
                [exe, f"--benchmark_min_time={min_time}", f"--benchmark_out={out_json}",
                 "--benchmark_out_format=json"], env, log, 600)
        finally:
            end_group(master, 10)
        if rc != 0 or hit:
            raise RuntimeError(f"explorer_bench failed (exit {rc}); see {log}")
        with open(out_json) as f:
            data = json.load(f)
        rows = {}
        for b in data["benchmarks"]:
            m = re.match(r"BM_(\w+)/(\d+)$", b["name"])
            if not m or b.get("run_type", "iteration") != "iteration":
                continue
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
            rows.setdefault(m.group(1), {})[int(m.group(2))] = {
                "real_us": b["real_time"] * scale, "cpu_us": b["cpu_time"] * scale,
                "iterations": b["iterations"]}
        return {"context": data.get("context", {}), "results": rows}


# ---------------------------------------------------------------------------------------------
# Collecting: every figure the tables and the plot need, in a dict that bench.json holds as is.


def config_from_env(out):
    ncpu = os.cpu_count() or 1
    try:
        ncpu = len(os.sched_getaffinity(0))
    except AttributeError:
        pass
    seeds = [int(s) for s in env_list("BENCH_SEEDS", "1 2 3 4 5")]
    mazes = env_list("BENCH_MAZES", " ".join(MAZES))
    # One run keeps about one core busy at speed 30 (the simulator's clock, tf and scan traffic
    # and the explorer); leave a core for the rest.
    jobs = int(os.environ.get("BENCH_JOBS", str(max(1, min(6, ncpu // 2)))))
    known = [n for n, *_ in LAYOUTS]
    unknown = [x for x in env_list("BENCH_LAYOUTS", "") if x not in known + ["none"]]
    if unknown:
        sys.exit(f"bench: unknown layout(s) in BENCH_LAYOUTS: {' '.join(unknown)} (known: "
                 f"{' '.join(known)}, or none)")
    layouts = [x for x in env_list("BENCH_LAYOUTS", " ".join(known)) if x != "none"]
    layout_seeds = [int(s) for s in env_list("BENCH_LAYOUT_SEEDS", "1 2 3")]
    # Never more workers than explorer runs (both strategies on every maze and layout): the
    # count is also what the log reports.
    runs = len(STRATEGIES) * (len(mazes) * len(seeds) + len(layouts) * len(layout_seeds))
    jobs = max(1, min(jobs, runs))
    return {
        "mazes": mazes, "seeds": seeds,
        "speed": float(os.environ.get("BENCH_SPEED", "30")),
        "sim_budget_s": float(os.environ.get("BENCH_SIM_BUDGET", "600")),
        # gap's budget where it needs more than the others' (maze=seconds).
        "gap_budgets_s": {k: float(v) for k, v in (
            e.split("=", 1) for e in env_list("BENCH_GAP_BUDGETS", "maze_16x16=1500"))},
        # gap's runs go on to this many times their budget, to see whether and when the run
        # ends by itself; their figures are those at the budget.
        "gap_run_on": float(os.environ.get("BENCH_GAP_RUN_ON", "3")),
        "layouts": layouts, "layout_seeds": layout_seeds,
        "layout_budget_s": float(os.environ.get("BENCH_LAYOUT_BUDGET", "900")),
        "max_iter": int(os.environ.get("BENCH_MAX_ITER", "500")),
        "jobs": jobs, "checkpoints_s": CHECKPOINTS,
        "cost_speed": float(os.environ.get("BENCH_COST_SPEED", "100")),
        "cost_goals": int(os.environ.get("BENCH_COST_GOALS", "500")),
        "cost_maze": os.environ.get("BENCH_COST_MAZE", "maze_16x16"),
        "skip_cost": os.environ.get("BENCH_SKIP_COST", "") == "1",
        "min_time": float(os.environ.get("BENCH_MIN_TIME", "0.3")),
        # The node-run cost at these simulator clock rates (Hz of simulated time), the first
        # being the simulator's default.
        "clock_rates": [float(x) for x in env_list("BENCH_CLOCK_RATES", "100 20")],
        "usable_cpus": ncpu, "out": out,
        "explorer_params": "defaults (timeout 15 s, max_iter 500, max_dist 2.5 m, "
                           "range_visited_node 1.0 m, max_reject 5; gap: its ~gap/ defaults)"}


def machine_info(ncpu):
    cpu_model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu_model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {"usable_cpus": ncpu, "nproc_total": os.cpu_count(), "cpu_model": cpu_model,
            "kernel": platform.release()}


def run_on_text(fig):
    if not fig.get("run_on_s", 0) > fig.get("budget_s", 0):
        return ""
    end = fig.get("end_time")
    return (f" (run on to {fig['run_on_s']:.0f} s: " +
            (f"ended by itself at {end:.0f} s)" if end is not None else "did not end)"))


def collect(b, cfg):
    """Runs everything. Returns the result dict (seeds as string keys, as JSON has them) and the
    run records the plot needs."""
    mazes, seeds, speed, budget = cfg["mazes"], cfg["seeds"], cfg["speed"], cfg["sim_budget_s"]
    machine = machine_info(cfg["usable_cpus"])
    t_start = time.monotonic()
    print(f"bench: machine: {machine['usable_cpus']} usable CPUs of {machine['nproc_total']}, "
          f"{machine['cpu_model']}")
    print(f"bench: mazes {' '.join(mazes)}; seeds {' '.join(map(str, seeds))} (the simulator's "
          f"seed and the random walk's; the explorer seeds itself from std::random_device)")
    print(f"bench: explorer runs at speed x{speed:g}, budget {budget:g} s simulated or "
          f"{cfg['max_iter']} goals, {cfg['jobs']} run(s) in parallel; results in {cfg['out']}",
          flush=True)
    config = {k: v for k, v in cfg.items() if k not in ("usable_cpus", "out")}
    result = {"machine": machine, "config": config}

    # The tours first: cheap, and needed by the tables.
    result["tours"] = {m: b.tour(m) for m in mazes}
    # The generated layouts, one map per layout and seed, and their tours where they apply.
    layouts = {}
    for name, options, corridor, wall in LAYOUTS:
        if name not in cfg["layouts"]:
            continue
        maps = {str(s): b.generate(name, options, s, corridor, wall) for s in cfg["layout_seeds"]}
        layouts[name] = {"maze_gen": options, "corridor_m": corridor, "wall_m": wall,
                         "maps": maps, "tours": {k: b.tour(m) for k, m in maps.items()}}

    # Runs of both strategies (in parallel, each with its own master), then the random-walk
    # baseline. Tasks: (result key, /explorer_type, maze, seed, budget, layout or None).
    tasks = []
    for key, etype in STRATEGIES:
        for m in mazes:
            b_m = cfg["gap_budgets_s"].get(m, budget) if key == "gap" else budget
            tasks += [(key, etype, m, s, b_m, None) for s in seeds]
        for name, lay in layouts.items():
            tasks += [(key, etype, lay["maps"][str(s)], s, cfg["layout_budget_s"], name)
                      for s in cfg["layout_seeds"]]
    tasks.sort(key=lambda t: -t[4])  # long runs first
    runs = {key: {} for key, _ in STRATEGIES}
    records = {key: {} for key, _ in STRATEGIES}
    done = [0]

    def one(task):
        key, etype, m, s, b_m, _ = task
        tag = "explore" if key == "explorer" else key
        fig, rec = b.explore(m, s, speed, b_m, cfg["max_iter"], tag, explorer_type=etype,
                             run_on=cfg.get("gap_run_on", 1.0) if key == "gap" else 1.0)
        fig["budget_s"] = b_m
        done[0] += 1
        label = "rrt" if key == "explorer" else key
        print(f"bench: [{done[0]}/{len(tasks)}] {label} {m} seed {s}: seen "
              f"{pct(fig['final_seen'])}% swept {pct(fig['final_swept'])}% in {fig['sim_time']:.0f}"
              f" s simulated, {fig['goals']} goals ({fig['ABORTED']} aborted), "
              f"{'ended by itself' if fig.get('ended_itself') else 'stopped from outside'}"
              f"{run_on_text(fig)}, achieved x{fig['achieved_speed']:.1f}", flush=True)
        return task, fig, rec

    with ThreadPoolExecutor(max_workers=cfg["jobs"]) as pool:
        for (key, _, m, s, _, lay), fig, rec in pool.map(one, tasks):
            if lay is None:
                runs[key].setdefault(m, {})[str(s)] = fig
                records[key][(m, s)] = rec
            else:
                layouts[lay].setdefault("runs", {}).setdefault(key, {})[str(s)] = fig
    explorer = runs["explorer"]
    result["gap"] = runs["gap"]
    result["layouts"] = layouts
    walk, walk_records = {}, {}
    for m in mazes:
        for s in seeds:
            walk.setdefault(m, {})[str(s)], walk_records[(m, s)] = b.random_walk(m, s, budget)
    print(f"bench: exploration and baseline runs took {time.monotonic() - t_start:.0f} s wall",
          flush=True)
    result["explorer"], result["random_walk"] = explorer, walk

    rtf = {}
    for m in mazes:
        rtf[m] = {"core": b.core_rtf(m, 600), "node_alone_speed0": b.node_rtf(m, 600),
                  "explore_achieved": [explorer[m][str(s)]["achieved_speed"] for s in seeds]}
    result["rtf"] = rtf

    cost = {}
    if not cfg["skip_cost"]:
        cost["micro"] = b.micro(cfg["min_time"])
        # One run per clock rate: /clock is most of the traffic the node serves at high speed,
        # and its rate is the granularity of the node's waits.
        cost["runs"] = []
        for cr in cfg["clock_rates"]:
            print(f"\nbench: {cfg['cost_goals']}-goal run on {cfg['cost_maze']} at speed "
                  f"x{cfg['cost_speed']:g}, simulator clock {cr:g} Hz ...", flush=True)
            fig, rec = b.explore(cfg["cost_maze"], seeds[0], cfg["cost_speed"], 100000,
                                 cfg["cost_goals"], f"cost-clock{cr:g}", meter=True,
                                 clock_rate=cr)
            d, direct = fig["dispatch_delays"], fig["direct_delays"]
            run = {k: v for k, v in fig.items() if k not in ("dispatch_delays", "direct_delays")}
            run["clock_rate"] = cr
            run["delay_median_s"] = statistics.median(d) if d else None
            run["delay_max_s"] = max(d) if d else None
            run["direct_delay_median_s"] = statistics.median(direct) if direct else None
            run["direct_delay_max_s"] = max(direct) if direct else None
            run["nodes_published"] = len(rec.get("nodes", []))
            cpu = run.get("node_cpu_s")
            run["cpu_ms_per_sim_s"] = 1000 * cpu / run["sim_time"] if cpu is not None else None
            cost["runs"].append(run)
        cost["run"] = cost["runs"][0]
    result["cost"] = cost
    result["wall_seconds"] = time.monotonic() - t_start
    result["same_run_ratios"] = ("every ratio in the tables is computed from figures measured in "
                                 "this invocation of make bench")
    return result, records, walk_records


# ---------------------------------------------------------------------------------------------
# Tables: each one a function of the result dict alone, so that --tables can render them again
# from a bench.json.


def spread(values, fmt):
    vals = [v for v in values if v is not None]
    missing = len(values) - len(vals)
    if not vals:
        return "n.r." if values else "-"
    med = statistics.median(vals)
    txt = f"{fmt(med)} ({fmt(min(vals))}-{fmt(max(vals))})" if len(vals) > 1 else fmt(med)
    if missing:
        txt += f" [{missing}/{len(values)} n.r.]"
    return txt


def pct(v):
    return f"{100 * v:.1f}"


def sec(v):
    return f"{v:.0f}"


def ratio(v):
    return f"{v:.2f}"


def median_or_none(values):
    vals = [v for v in values if v is not None]
    return statistics.median(vals) if vals else None


def table(title, header, rows, note=None):
    widths = [max(len(str(r[k])) for r in [header] + rows) for k in range(len(header))]
    lines = [f"\n## {title}"]
    if note:
        lines.append(note)
    lines.append("| " + " | ".join(str(h).ljust(w) for h, w in zip(header, widths)) + " |")
    lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        lines.append("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")
    return "\n".join(lines)


def per_seed(res, kind, m, key):
    """The figure `key` of every seed's run of `kind` ("explorer", "random_walk") on maze m."""
    runs = res[kind][m]
    return [runs[str(s)][key] for s in res["config"]["seeds"]]


def explorers(res):
    """The rows of EXPLORERS that the result holds runs of (an older bench.json has no gap)."""
    return [(name, kind) for name, kind in EXPLORERS if kind in res]


def first_run(res, kind, m):
    return next(iter(res[kind][m].values()))


def budgets_text(res):
    c = res["config"]
    extra = ", ".join(f"{v:g} s on {k}" for k, v in c.get("gap_budgets_s", {}).items()
                      if k in c["mazes"])
    return (f"{c['sim_budget_s']:g} s simulated" +
            (f" (gap: {extra})" if extra and "gap" in res else ""))


def table_coverage(res):
    c = res["config"]
    rows = []
    for m in c["mazes"]:
        for name, kind in explorers(res):
            r = [m, name]
            for what in ("seen", "swept"):
                for t in CHECKPOINTS:
                    # A checkpoint beyond the budget was not run: "-", not "not reached".
                    r.append(spread(per_seed(res, kind, m, f"{what}@{t}"), pct)
                             if t <= c["sim_budget_s"] else "-")
            rows.append(r)
        for name, kind in EXPLORERS:
            if kind == "random_walk" or kind not in res:
                continue
            r = [m, f"{name} / walk (ratio)"]
            for col in [f"seen@{t}" for t in CHECKPOINTS] + [f"swept@{t}" for t in CHECKPOINTS]:
                e = median_or_none(per_seed(res, kind, m, col))
                w = median_or_none(per_seed(res, "random_walk", m, col))
                r.append(ratio(e / w) if e is not None and w else "-")
            rows.append(r)
    return table(
        "1. Coverage (%) at simulated checkpoints: median (min-max) over seeds",
        ["maze", "explorer"] + [f"seen {t}s" for t in CHECKPOINTS] +
        [f"swept {t}s" for t in CHECKPOINTS], rows,
        "Ratio rows: median of the strategy / median random walk, measured in the same run.")


def table_time_to_level(res):
    c = res["config"]
    rows = []
    for m in c["mazes"]:
        for name, kind in explorers(res):
            rows.append([m, name] + [
                spread(per_seed(res, kind, m, col), sec) if col in first_run(res, kind, m)
                else "-"
                for col in ["t_seen_50", "t_seen_90", "t_seen_100", "t_swept_50", "t_swept_90"]])
        cov = res["tours"][m]["coverage"]
        rows.append([m, "best-case tour"] + [
            (sec(v) if v is not None else "n.r.") for v in (
                time_to(cov, 1, 0.5), time_to(cov, 1, 0.9), time_to(cov, 1, 1.0),
                time_to(cov, 2, 0.5), time_to(cov, 2, 0.9))])
    return table(
        "2. Simulated time (s) to reach 50% / 90% / 100% coverage: median (min-max) over seeds",
        ["maze", "explorer", "seen 50%", "seen 90%", "seen 100%", "swept 50%", "swept 90%"],
        rows, f"n.r.: not reached within the budget ([k/n n.r.]: in k of n seeds): "
              f"{budgets_text(res)}.")


def pooled_delays(runs, key):
    """The delay list `key` of every run pooled, or None when a run has none (an older
    bench.json, or a log whose lines carried no simulated time)."""
    lists = [r.get(key) for r in runs]
    return None if any(x is None for x in lists) else [d for x in lists for d in x]


def delay_text(delays, digits=2):
    if delays is None:
        return "n/a"
    if not delays:
        return "-"
    return f"{statistics.median(delays):.{digits}f} / {max(delays):.{digits}f}"


def table_goals(res):
    c = res["config"]
    rows = []
    pooled = {}
    for m in c["mazes"]:
        for name, kind in explorers(res):
            if kind == "random_walk":
                continue

            def col(key, fmt=sec):
                return spread(per_seed(res, kind, m, key), fmt)
            runs = [res[kind][m][str(s)] for s in c["seeds"]]
            pooled.setdefault(name, []).extend(runs)
            rows.append([m, name, col("goals"), col("SUCCEEDED"), col("ABORTED"),
                         col("PREEMPTED"), col("timeouts"), col("rejected"),
                         col("reject_share", pct),
                         delay_text(pooled_delays(runs, "direct_delays")),
                         delay_text(pooled_delays(runs, "dispatch_delays")),
                         col("achieved_speed", lambda v: f"{v:.1f}")])
    def pooled_text(runs, key):
        text = delay_text(pooled_delays(runs, key), 3)
        return text + " s" if "/" in text else text
    summary = "; ".join(
        f"{name}'s, pooled over all mazes and seeds: direct "
        f"{pooled_text(runs, 'direct_delays')}, all cycles {pooled_text(runs, 'dispatch_delays')}"
        for name, runs in pooled.items())
    return table(
        f"3. Explorer goals per run (budget: {budgets_text(res)}): median (min-max) over seeds",
        ["maze", "explorer", "sent", "SUCCEEDED", "ABORTED", "PREEMPTED", "time-outs", "rejected",
         "rejected %", "outcome->next goal s, direct (median / max)",
         "outcome->next goal s, all cycles (median / max)", f"achieved speed (x{c['speed']:g})"],
        rows, "time-outs are PREEMPTED goals the node canceled; rejected % = rejections / "
              "(goals sent + rejections); outcome->next goal is simulated time from a goal's end "
              "to the next goal's dispatch, as the simulator records both, pooled over seeds "
              "(median / max). Direct: after a SUCCEEDED or ABORTED outcome, when the very next "
              "cycle sent the next goal; this is the node's reaction. All cycles: after every "
              "goal, including the cycles without a goal in between (a rejected candidate, no "
              "transform, gap without a placeable scan), each followed by its 0.5 s pause, and "
              "the time-outs (the next goal replaces the cancelled one: 0 s)"
              + (f". {summary}." if summary else "."))


def tour_comparison(res):
    """Per maze: the tour's figures and, per explorer, the runs' times over the tour's."""
    out = {}
    for m in res["config"]["mazes"]:
        tr = res["tours"][m]
        entry = {"tour_s": tr["tour_s"], "tour_m": tr["tour_m"], "cells": tr["reachable_cells"],
                 "tree_edges": tr["tree_edges"], "longest_branch": tr["longest_branch"],
                 "tour_steps": tr["tour_steps"], "tour_final_swept": tr["replay_swept"],
                 "tour_final_seen": tr["replay_seen"],
                 "tour_t_seen_90": time_to(tr["coverage"], 1, 0.9)}

        def over_tour(values):
            return [None if v is None else v / tr["tour_s"] for v in values]

        for name, kind in explorers(res):
            # Where 90% is out of reach: the time to the swept coverage the run did reach, over
            # the tour's time to that same coverage.
            reached = per_seed(res, kind, m, "final_swept")
            t_run = per_seed(res, kind, m, "t_final_swept")
            t_tour = [time_to(tr["coverage"], 2, v) for v in reached]
            entry[name] = {
                "t_swept_90_over_tour": over_tour(per_seed(res, kind, m, "t_swept_90")),
                "reached_swept": reached,
                "time_to_reached_over_tour_time_to_it": [
                    te / tt if te is not None and tt else None for te, tt in zip(t_run, t_tour)],
                "t_seen_90_over_tour": over_tour(per_seed(res, kind, m, "t_seen_90"))}
        out[m] = entry
    return out


def table_tour(res):
    rows = []
    for m, entry in tour_comparison(res).items():
        for name, _ in explorers(res):
            e = entry[name]
            rows.append([m, name, sec(entry["tour_s"]), pct(entry["tour_final_swept"]),
                         spread(e["t_swept_90_over_tour"], ratio),
                         spread(e["reached_swept"], pct),
                         spread(e["time_to_reached_over_tour_time_to_it"], ratio),
                         spread(e["t_seen_90_over_tour"], ratio)])
    return table(
        "4. Against the best-case tour (depth-first tour of the cell graph at 0.22 m/s)",
        ["maze", "explorer", "tour s", "tour sweeps %", "t(swept 90%) / tour",
         "swept % reached", "t(reached) / tour's t(reached)", "t(seen 90%) / tour"], rows,
        "Ratios per seed, median (min-max); n.r.: not reached in the budget. The tour through "
        "the cell centres sweeps only the share of each corridor under the robot's disc, so "
        "swept 90% is out of reach of the tour too: the column 't(reached) / tour's t(reached)' "
        "compares the time each run needed for the swept coverage it did reach with the time "
        "the tour needs for that same coverage; n.r. there: the tour never sweeps that much (a "
        "random walk scrapes along the walls, the tour keeps to the centre line).")


def table_realtime_factor(res):
    rows = []
    for m in res["config"]["mazes"]:
        r = res["rtf"][m]
        core, node = r["core"], r["node_alone_speed0"]
        rows.append([m, f"{core['rtf']:.0f}", f"{core['us_per_step'][0]:.2f} / "
                     f"{core['us_per_step'][1]:.2f}", f"{node['rtf']:.0f}",
                     spread(r["explore_achieved"], lambda v: f"{v:.1f}")])
    return table(
        "5. Simulator real-time factor (simulated s per wall s)",
        ["maze", "core, 1 core (maze_sim_bench)", "core us/step 1st/2nd half",
         "maze_sim_node alone, speed 0",
         f"achieved in explorer runs (target x{res['config']['speed']:g})"],
        rows, "600 s simulated each; the core includes the laser and a goal picker.")


def flatness(got, fn):
    """Cost at 10^5 nodes over cost at 10^3 (per disc for the marker array); 1 is flat."""
    if 1000 not in got or 100000 not in got:
        return None
    f3, f5 = got[1000]["cpu_us"], got[100000]["cpu_us"]
    if fn == "pub_marker_nodes":
        f3, f5 = f3 / 1000, f5 / 100000
    return f5 / f3


def table_per_cycle_cost(res):
    micro = res["cost"]["micro"]
    rows = []
    for fn in ["compare_nodes", "append_nodes", "pub_marker_nodes"]:
        # JSON turns the node counts into strings.
        got = {int(n): v for n, v in micro["results"].get(fn, {}).items()}
        r = [fn]
        for n in (100, 1000, 10000, 100000):
            r.append(f"{got[n]['cpu_us']:.2f}" if n in got else "-")
        if 100 in got and 100000 in got:
            r.append(f"{got[100000]['cpu_us'] / got[100]['cpu_us']:.0f}")
        else:
            r.append("-")
        flat = flatness(got, fn)
        r.append(f"{flat:.2f}" if flat is not None else "-")
        rows.append(r)
    lib_build = micro["context"].get("library_build_type", "?")
    return table(
        "6. Explorer per-cycle cost: CPU us per call at n visited nodes (Google Benchmark)",
        ["member", "n=100", "n=1000", "n=10^4", "n=10^5", "10^5 / 10^2 (ratio)",
         "flatness 10^5 / 10^3"], rows,
        "Ratios measured in the same run. compare_nodes with no close node (it publishes the "
        "red goal marker); append_nodes with Debug off; pub_marker_nodes with a remote "
        "subscriber, so every array is sent. Flatness: the cost at 10^5 nodes over the cost at "
        "10^3, per call (per disc for pub_marker_nodes); 1 is flat. "
        f"(libbenchmark build type: {lib_build})")


def table_gap_cost(res):
    got = res["cost"]["micro"]["results"]
    rows = []
    for fn, what in (("gap_cycle", "one cycle: openings of a 360-beam scan, novelty, stack, choice"),
                     ("gap_route", "route back along the trail (once per backtrack)")):
        per_n = {int(n): v for n, v in got.get(fn, {}).items()}
        if not per_n:
            continue
        r = [fn, what]
        for n in (100, 1000, 10000, 100000):
            r.append(f"{per_n[n]['cpu_us']:.2f}" if n in per_n else "-")
        lo, hi = min(per_n), max(per_n)
        r.append(f"{per_n[hi]['cpu_us'] / per_n[lo]['cpu_us']:.1f} ({hi} / {lo})"
                 if hi > lo and per_n[lo]["cpu_us"] > 0 else "-")
        rows.append(r)
    return table(
        "10. gap's own cost: CPU us per call at n trail points (Google Benchmark, no ROS)",
        ["member", "what", "n=100", "n=1000", "n=10^4", "n=10^5", "largest / smallest n (ratio)"],
        rows, "Measured in the same run as table 6 (explorer_bench).")


def table_node_run_cost(res):
    c = res["config"]
    runs = res["cost"].get("runs") or [res["cost"]["run"]]
    rows = []
    for run in runs:
        cpu = run.get("node_cpu_s")
        med, mx = run["delay_median_s"], run["delay_max_s"]
        dmed, dmx = run.get("direct_delay_median_s"), run.get("direct_delay_max_s")
        rows.append([f"{run.get('clock_rate', 100):g}", c["cost_maze"], f"{run['goals']}",
                     f"{run['sim_time']:.0f}",
                     f"{run['node_wall_s']:.1f}" if cpu is not None else "-",
                     f"{cpu:.2f}" if cpu is not None else "-",
                     f"{1000 * cpu / run['sim_time']:.2f}" if cpu is not None else "-",
                     f"{100 * cpu / run['node_wall_s']:.1f}" if cpu is not None else "-",
                     f"{run['node_peak_rss_kib'] / 1024:.1f}" if cpu is not None else "-",
                     f"{run['nodes_published']}",
                     f"{dmed:.3f} / {dmx:.3f}" if dmed is not None else "-",
                     f"{med:.3f} / {mx:.3f}" if med is not None else "-"])
    per_s = [r.get("node_cpu_s") and 1000 * r["node_cpu_s"] / r["sim_time"] for r in runs]
    compare = ""
    if len(runs) > 1 and per_s[0] and per_s[1]:
        compare = (f"CPU per simulated s at {runs[0]['clock_rate']:g} Hz over "
                   f"{runs[1]['clock_rate']:g} Hz: {per_s[0] / per_s[1]:.2f} (same run). ")
    return table(
        f"7. tavo_explorer_node over a {c['cost_goals']}-goal run (speed x{c['cost_speed']:g}, "
        f"seed {c['seeds'][0]}) per simulator clock rate",
        ["clock Hz", "maze", "goals", "sim s", "node wall s", "node CPU s", "CPU ms / sim s",
         "CPU % of wall", "peak RSS MiB", "visited nodes", "outcome->next goal s, direct "
         "(med/max)", "outcome->next goal s, all cycles (med/max)"],
        rows, "CPU (user+system) and peak RSS (VmHWM) from GNU time around the node; "
              "outcome->next goal in simulated s from the run record, direct and over all "
              "cycles as in table 3. CPU per simulated second, not per "
              "goal: most of it is roscpp serving the simulator's traffic, which flows whether "
              "or not a goal is under way. " + compare +
              f"At this speed one wall ms of reaction is {c['cost_speed'] / 1000:.2f} s "
              "simulated.")


RUN_ON_NOTE = (
    "Run on: gap's runs go on past their budget (to the time after \"by\"), so that a run that "
    "ends by itself later is seen doing so; every other figure of the row is the run's at its "
    "budget. End s after last new area: from the last time the run saw anything new to its end, "
    "what confirming that nothing is left cost.")


def ended_itself(values):
    known = [v for v in values if v is not None]
    return f"{sum(1 for v in known if v)}/{len(known)}" if known else "-"


def strategy_rows(label, figs, tour_t90s):
    """One row of tables 8 and 9: figs per seed, and the tour's time to 90 % seen per seed
    (None where the tour does not apply)."""
    t90 = [f["t_seen_90"] for f in figs]
    over = [None if t is None or not tt else t / tt for t, tt in zip(t90, tour_t90s)]
    budgets = sorted({f.get("budget_s") for f in figs if f.get("budget_s") is not None})
    return [label, " / ".join(sec(b) for b in budgets) or "-", spread(t90, sec),
            spread(over, ratio) if any(tt for tt in tour_t90s) else "n/a",
            spread([f.get("t_seen_100") for f in figs], sec),
            spread([f["final_seen"] for f in figs], pct),
            spread([f["ABORTED"] for f in figs], sec),
            ended_itself([f.get("ended_itself") for f in figs]),
            spread([f["goals"] for f in figs], sec)] + run_on_cells(figs)


def run_on_cells(figs):
    """The cells of a run that went on past its budget: ended by itself (k/n), when, and how
    long after it had seen the last new area; "-" for runs that stopped at their budget."""
    on = [f for f in figs if f.get("run_on_s", 0) > f.get("budget_s", 0)]
    if not on:
        return ["-", "-", "-"]
    ends = [f.get("end_time") for f in on]
    after = [None if f.get("end_time") is None or f.get("t_last_seen") is None
             else f["end_time"] - f["t_last_seen"] for f in on]
    return [ended_itself([f.get("end_time") is not None for f in on]) + " by " +
            " / ".join(sec(v) for v in sorted({f["run_on_s"] for f in on})),
            spread(ends, sec), spread(after, sec)]


HEAD_8 = ["explorer", "budget s", "seen 90% s", "seen 90% / tour's", "seen 100% s",
          "seen % at end", "ABORTED", "ended by itself", "goals", "run on: ended by itself",
          "run on: end s", "end s after last new area"]


def table_strategies(res):
    c = res["config"]
    rows = []
    for m in c["mazes"]:
        tr = res["tours"][m]
        t90 = time_to(tr["coverage"], 1, 0.9)
        for name, kind in explorers(res):
            figs = [res[kind][m][str(s)] for s in c["seeds"]]
            r = strategy_rows(name, figs, [t90] * len(figs))
            if kind == "random_walk":
                r[1] = sec(c["sim_budget_s"])
                r[6] = r[7] = r[8] = "-"
            rows.append([m] + r)
        rows.append([m, "best-case tour", "-", sec(t90) if t90 is not None else "n.r.", "1.00",
                     sec(time_to(tr["coverage"], 1, 1.0)) if time_to(tr["coverage"], 1, 1.0)
                     is not None else "n.r.", pct(tr["replay_seen"])] + ["-"] * 6)
    return table(
        "8. The strategies side by side (speed x{:g}): median (min-max) over seeds".format(
            c["speed"]),
        ["maze"] + HEAD_8, rows,
        "seen 90% / tour's: each run's time to 90 % seen over the depth-first tour's, per seed; "
        "ended by itself: runs whose explorer logged that no opening was left (k of n), the "
        "others were stopped by the budget or max_iter; ABORTED: goals move_base aborted. "
        f"{RUN_ON_NOTE}")


def table_layouts(res):
    c = res["config"]
    rows = []
    for name, lay in res.get("layouts", {}).items():
        seeds = list(lay["maps"].keys())
        tours = [lay["tours"][k] for k in seeds]
        t90 = [time_to(t["coverage"], 1, 0.9) if t.get("applies") else None for t in tours]
        for label, kind in explorers(res):
            if kind not in lay.get("runs", {}):
                continue
            figs = [lay["runs"][kind][k] for k in seeds]
            rows.append([name] + strategy_rows(label, figs, t90))
        if all(t.get("applies") for t in tours):
            kind = "shortest" if all(t["tour_is_shortest"] for t in tours) else "a walk (loops)"
            rows.append([name, f"tour, {kind}", "-", spread(t90, sec), "1.00",
                         spread([time_to(t["coverage"], 1, 1.0) for t in tours], sec),
                         spread([t["replay_seen"] for t in tours], pct)] + ["-"] * 6)
        else:
            rows.append([name, "tour: n/a"] + ["-"] * 11)
    gen = "; ".join(f"{n}: maze_gen {' '.join(lay['maze_gen'])}"
                    for n, lay in res.get("layouts", {}).items())
    return table(
        f"9. Generated layouts (speed x{c['speed']:g}, one map per seed "
        f"{' '.join(map(str, c.get('layout_seeds', [])))}): median (min-max) over seeds",
        ["layout"] + HEAD_8, rows,
        f"Each seed is another map of the layout ({gen}). Tour: the depth-first tour of the cell "
        "graph; with loops or rooms it is one walk through every cell, not the shortest (its "
        "lower bound, (cells - 1) pitches, is in bench.json); n/a: a cave has no cell graph. "
        f"{RUN_ON_NOTE}")


def tables(res):
    """Every table the result holds figures for, as Markdown."""
    parts = [table_coverage(res), table_time_to_level(res), table_goals(res), table_tour(res),
             table_realtime_factor(res)]
    if res["cost"]:
        parts += [table_per_cycle_cost(res), table_node_run_cost(res)]
    if "gap" in res:
        parts.append(table_strategies(res))
    if res.get("layouts"):
        parts.append(table_layouts(res))
    if res["cost"] and "gap_cycle" in res["cost"]["micro"]["results"]:
        parts.append(table_gap_cost(res))
    return "\n".join(parts) + "\n"


# ---------------------------------------------------------------------------------------------
# Writing


def write(res, out, records, walk_records):
    png = os.path.join(out, "coverage.png")
    c = res["config"]
    horizon = max([c["sim_budget_s"]] + [v for k, v in c["gap_budgets_s"].items()
                                         if k in c["mazes"]])
    try:
        plot(png, c["mazes"], c["seeds"], records, walk_records, res["tours"], horizon)
        print(f"\nbench: coverage plot: {png}")
    except Exception as e:  # the figures stand without the picture
        print(f"bench: no plot: {e}", file=sys.stderr)
        png = None
    res["plot"] = png
    res["tour_bound"] = tour_comparison(res)
    text = tables(res)
    print(text, flush=True)
    with open(os.path.join(out, "bench.json"), "w") as f:
        json.dump(res, f, indent=1)
    with open(os.path.join(out, "tables.md"), "w") as f:
        f.write(text)
    print(f"\nbench: ratios (explorer / walk, t / tour, 10^5 / 10^2) are all measured in this "
          f"same run. Figures: {os.path.join(out, 'bench.json')}, tables: "
          f"{os.path.join(out, 'tables.md')}. Total {res['wall_seconds']:.0f} s wall.")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ws", help="built catkin workspace (for a run)")
    ap.add_argument("--root", help="the repository (for a run)")
    ap.add_argument("--out", help="output folder (for a run)")
    ap.add_argument("--tables", metavar="BENCH_JSON",
                    help="run nothing: print the tables of an earlier run's bench.json")
    a = ap.parse_args()
    if a.tables:
        try:
            with open(a.tables) as f:
                res = json.load(f)
            text = tables(res)
        except (OSError, ValueError, KeyError, TypeError) as e:
            print(f"bench: cannot render tables from {a.tables}: {e!r}", file=sys.stderr)
            return 2
        sys.stdout.write(text)
        return 0
    if not (a.ws and a.root and a.out):
        ap.error("a run needs --ws, --root and --out (or give --tables BENCH_JSON)")
    if end_group is None:
        ap.error("a run needs tavo_maze_testing: source the workspace's devel/setup.bash "
                 "(tools/bench.sh does)")
    cfg = config_from_env(a.out)
    res, records, walk_records = collect(Bench(a.ws, a.root, a.out), cfg)
    write(res, a.out, records, walk_records)
    return 0


def walk_budget(walk_records):
    return max((r["sim_time"] for r in walk_records.values()), default=0)


def plot(png, mazes, seeds, records, walk_records, tours, budget):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(2, len(mazes), figsize=(5 * len(mazes), 8), sharex="col",
                             sharey=True, squeeze=False)
    for col, m in enumerate(mazes):
        # Each maze to the longest run in it (gap may have a budget of its own there).
        horizon = max([walk_budget(walk_records)] +
                      [r["sim_time"] for runs in records.values() for (mm, _), r in runs.items()
                       if mm == m])
        horizon = min(horizon, budget)
        for row, (column, label) in enumerate(((1, "seen"), (2, "swept"))):
            ax = axes[row][col]
            for k, s in enumerate(seeds):
                for key, colour, name in (("explorer", "tab:blue", "rrt"),
                                          ("gap", "tab:green", "gap")):
                    if (m, s) not in records.get(key, {}):
                        continue
                    cov = records[key][(m, s)]["coverage"]
                    ax.plot([c[0] for c in cov], [100 * c[column] for c in cov], color=colour,
                            lw=1, alpha=0.7, label=name if k == 0 else None)
                cov = walk_records[(m, s)]["coverage"]
                ax.plot([c[0] for c in cov], [100 * c[column] for c in cov], color="tab:orange",
                        lw=1, alpha=0.7, label="random walk" if k == 0 else None)
            cov = [c for c in tours[m]["coverage"] if c[0] <= horizon]
            ax.plot([c[0] for c in cov], [100 * c[column] for c in cov], color="black", lw=1.5,
                    ls="--", label="best-case tour")
            ax.set_title(f"{m}: {label}")
            ax.set_xlim(0, horizon)
            ax.set_ylim(0, 100)
            ax.grid(alpha=0.3)
            if col == 0:
                ax.set_ylabel(f"{label} coverage (%)")
            if row == 1:
                ax.set_xlabel("simulated time (s)")
            if row == 0 and col == 0:
                ax.legend(loc="upper left", fontsize=8)
    fig.suptitle(f"Coverage against simulated time, {len(seeds)} seeds per explorer "
                 f"(rrt and the walk: {walk_budget(walk_records):g} s)")
    fig.tight_layout()
    fig.savefig(png, dpi=90)
    plt.close(fig)


if __name__ == "__main__":
    sys.exit(main())
