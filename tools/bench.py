#!/usr/bin/python3
"""make bench: tavo_explorer_node against the random-walk baseline and the best-case tour, the
node's own cost, and the simulator's real-time factor. Run through tools/bench.sh WORKSPACE.

Every ROS run gets a master of its own on a free loopback port and ends with everything it
started. Figures go to bench-results/bench.json, a coverage plot to bench-results/coverage.png.
"""
import argparse
import json
import os
import platform
import re
import shlex
import signal
import socket
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

MAZES = ["maze_4x4", "maze_8x8", "maze_16x16"]
CHECKPOINTS = [120, 300, 600]  # s of simulated time
LEVELS = [0.5, 0.9]
TIMEOUT_LINE = "Current goal will be canceled due to timeout"
REJECT_LINE = "Goal rejected since it is too close to a visited node"


def env_list(name, default):
    return [x for x in os.environ.get(name, default).replace(",", " ").split() if x]


# ---------------------------------------------------------------------------------------------
# Processes


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ros_env(port, log_dir):
    env = dict(os.environ)
    env["ROS_MASTER_URI"] = f"http://localhost:{port}"
    env["ROS_HOSTNAME"] = "localhost"
    env.pop("ROS_IP", None)
    env["ROS_LOG_DIR"] = log_dir
    return env


def end_group(p, grace):
    """SIGINT to p's process group, SIGKILL after `grace` seconds if it is still there."""
    os.killpg(p.pid, signal.SIGINT)
    try:
        p.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()


def run_bounded(cmd, env, log_path, wall_limit):
    """Runs cmd in a process group of its own; SIGINT at the wall limit, SIGKILL 20 s later.
    Returns (exit code, wall seconds, hit_limit)."""
    t0 = time.monotonic()
    with open(log_path, "w") as log:
        p = subprocess.Popen(cmd, env=env, stdout=log, stderr=subprocess.STDOUT,
                             start_new_session=True)
        hit = False
        try:
            p.wait(timeout=wall_limit)
        except subprocess.TimeoutExpired:
            hit = True
            end_group(p, 20)
        finally:
            # roslaunch ends its children; anything left in our group (it should be empty) goes.
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    return p.returncode, time.monotonic() - t0, hit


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
    for s in cov:
        if s[column] >= level:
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
    goals = rec.get("goals", [])
    f["goals"] = len(goals)
    for o in ["SUCCEEDED", "ABORTED", "PREEMPTED", "RUNNING"]:
        f[o] = sum(1 for g in goals if g["outcome"] == o)
    delays = []
    for a, b in zip(goals, goals[1:]):
        if a["ended"] is not None and a["ended"] >= 0:
            delays.append(b["sent"] - a["ended"])
    f["dispatch_delays"] = delays
    if log_text is not None:
        f["timeouts"] = log_text.count(TIMEOUT_LINE)
        f["rejected"] = log_text.count(REJECT_LINE)
        cand = f["goals"] + f["rejected"]
        f["reject_share"] = f["rejected"] / cand if cand else None
    f["achieved_speed"] = rec["sim_time"] / rec["wall_time"] if rec["wall_time"] > 0 else None
    return f


ANSI = re.compile(r"\x1b\[[0-9;]*m|\x1b\][^\a]*\a")


def read_log(path):
    try:
        with open(path, errors="replace") as f:
            return ANSI.sub("", f.read())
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
        os.makedirs(self.runs, exist_ok=True)
        os.makedirs(self.log_dir, exist_ok=True)

    def map_yaml(self, maze):
        return os.path.join(self.maps, maze + ".yaml")

    def explore(self, maze, seed, speed, budget, max_iter, tag, meter=False, clock_rate=None):
        stem = os.path.join(self.runs, f"{tag}-{maze}-seed{seed}")
        record, log = stem + ".json", stem + ".log"
        for p in (record, stem + ".time"):
            if os.path.exists(p):
                os.remove(p)
        port = free_port()
        cmd = ["stdbuf", "-oL", "-eL", "roslaunch", "-p", str(port), "tavo_maze_sim",
               "bench.launch", f"map:={self.map_yaml(maze)}", f"speed:={speed}",
               f"max_sim_time:={budget}", f"max_iter:={max_iter}", f"seed:={seed}",
               f"record_path:={record}", f"png_path:={stem}.png"]
        if clock_rate is not None:
            cmd.append(f"clock_rate:={clock_rate:g}")
        if meter:
            # GNU time around the node alone: user s, system s, peak resident KiB, wall s.
            cmd.append("prefix:=/usr/bin/time -f %U,%S,%M,%e -o " + shlex.quote(stem + ".time"))
        wall_limit = 60 + 3.0 * budget / max(speed, 1.0)
        rc, wall, hit = run_bounded(cmd, ros_env(port, self.log_dir), log, wall_limit)
        if not os.path.exists(record):
            raise RuntimeError(f"{tag} {maze} seed {seed}: no run record (roslaunch exit {rc}, "
                               f"wall limit hit: {hit}); see {log}")
        with open(record) as f:
            rec = json.load(f)
        fig = figures(rec, read_log(log))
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
        exe = os.path.join(self.lib, "tavo_maze_sim", "maze_tour_bound")
        out = subprocess.run([exe, self.map_yaml(maze)], check=True, capture_output=True,
                             text=True).stdout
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
        port = free_port()
        cmd = ["roslaunch", "-p", str(port), "tavo_maze_sim", "sim.launch",
               f"map:={self.map_yaml(maze)}", "speed:=0", f"max_sim_time:={seconds}",
               "required:=true", f"record_path:={record}", "progress_period:=0"]
        run_bounded(cmd, ros_env(port, self.log_dir), stem + ".log", 120)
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
        master = subprocess.Popen(["rosmaster", "--core", "-p", str(port)], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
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
# Tables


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
    text = "\n".join(lines)
    print(text, flush=True)
    return text


def tour_time_to(tour, column, level):
    for s in tour["coverage"]:
        if s[column] >= level - 1e-12:
            return s[0]
    return None


# ---------------------------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ws", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()

    mazes = env_list("BENCH_MAZES", " ".join(MAZES))
    seeds = [int(s) for s in env_list("BENCH_SEEDS", "1 2 3 4 5")]
    speed = float(os.environ.get("BENCH_SPEED", "30"))
    budget = float(os.environ.get("BENCH_SIM_BUDGET", "600"))
    max_iter = int(os.environ.get("BENCH_MAX_ITER", "500"))
    cost_speed = float(os.environ.get("BENCH_COST_SPEED", "100"))
    cost_goals = int(os.environ.get("BENCH_COST_GOALS", "500"))
    cost_maze = os.environ.get("BENCH_COST_MAZE", "maze_16x16")
    ncpu = os.cpu_count() or 1
    try:
        ncpu = len(os.sched_getaffinity(0))
    except AttributeError:
        pass
    # One run keeps about one core busy at speed 30 (the simulator's clock, tf and scan traffic
    # and the explorer); leave a core for the rest.
    jobs = int(os.environ.get("BENCH_JOBS", str(max(1, min(6, ncpu // 2)))))
    skip_cost = os.environ.get("BENCH_SKIP_COST", "") == "1"

    b = Bench(a.ws, a.root, a.out)
    cpu_model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu_model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    machine = {"usable_cpus": ncpu, "nproc_total": os.cpu_count(), "cpu_model": cpu_model,
               "kernel": platform.release()}
    t_start = time.monotonic()
    print(f"bench: machine: {ncpu} usable CPUs of {os.cpu_count()}, {cpu_model}")
    print(f"bench: mazes {' '.join(mazes)}; seeds {' '.join(map(str, seeds))} (the simulator's "
          f"seed and the random walk's; the explorer seeds itself from std::random_device)")
    print(f"bench: explorer runs at speed x{speed:g}, budget {budget:g} s simulated or "
          f"{max_iter} goals, {jobs} run(s) in parallel; results in {a.out}", flush=True)

    result = {"machine": machine, "config": {
        "mazes": mazes, "seeds": seeds, "speed": speed, "sim_budget_s": budget,
        "max_iter": max_iter, "jobs": jobs, "checkpoints_s": CHECKPOINTS,
        "explorer_params": "defaults (timeout 15 s, max_iter 500, max_dist 2.5 m, "
                           "range_visited_node 1.0 m, max_reject 5)"}}

    # Part 3 first: cheap, and needed by the tables.
    tours = {m: b.tour(m) for m in mazes}

    # Parts 1 and 2: explorer runs (parallel, each with its own master) and the baseline.
    explorer, walk, records = {}, {}, {}
    tasks = [(m, s) for m in reversed(mazes) for s in seeds]  # long runs first
    done = [0]

    def one(task):
        m, s = task
        fig, rec = b.explore(m, s, speed, budget, max_iter, "explore")
        done[0] += 1
        print(f"bench: [{done[0]}/{len(tasks)}] explorer {m} seed {s}: seen "
              f"{pct(fig['final_seen'])}% swept {pct(fig['final_swept'])}% in {fig['sim_time']:.0f}"
              f" s simulated, {fig['goals']} goals, achieved x{fig['achieved_speed']:.1f}",
              flush=True)
        return task, fig, rec

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for (m, s), fig, rec in pool.map(one, tasks):
            explorer.setdefault(m, {})[s] = fig
            records[(m, s)] = rec
    walk_records = {}
    for m in mazes:
        for s in seeds:
            walk.setdefault(m, {})[s], walk_records[(m, s)] = b.random_walk(m, s, budget)
    t_explore = time.monotonic() - t_start
    print(f"bench: exploration and baseline runs took {t_explore:.0f} s wall", flush=True)

    texts = []
    # Table 1: coverage at checkpoints
    rows = []
    for m in mazes:
        for name, runs in (("explorer", explorer[m]), ("random walk", walk[m])):
            r = [m, name]
            for kind in ("seen", "swept"):
                for t in CHECKPOINTS:
                    # A checkpoint beyond the budget was not run: "-", not "not reached".
                    r.append(spread([runs[s][f"{kind}@{t}"] for s in seeds], pct)
                             if t <= budget else "-")
            rows.append(r)
        r = [m, "explorer / walk (ratio)"]
        for col in [f"seen@{t}" for t in CHECKPOINTS] + [f"swept@{t}" for t in CHECKPOINTS]:
            e = median_or_none([explorer[m][s][col] for s in seeds])
            w = median_or_none([walk[m][s][col] for s in seeds])
            r.append(ratio(e / w) if e is not None and w else "-")
        rows.append(r)
    texts.append(table(
        "1. Coverage (%) at simulated checkpoints: median (min-max) over seeds",
        ["maze", "explorer"] + [f"seen {t}s" for t in CHECKPOINTS] +
        [f"swept {t}s" for t in CHECKPOINTS], rows,
        "Ratio rows: median explorer / median random walk, measured in the same run."))

    # Table 2: time to 50 / 90 %
    rows = []
    for m in mazes:
        for name, runs in (("explorer", explorer[m]), ("random walk", walk[m])):
            r = [m, name]
            for col in ["t_seen_50", "t_seen_90", "t_swept_50", "t_swept_90"]:
                r.append(spread([runs[s][col] for s in seeds], sec))
            rows.append(r)
        tr = tours[m]
        rows.append([m, "best-case tour"] + [
            (sec(v) if v is not None else "n.r.") for v in (
                tour_time_to(tr, 1, 0.5), tour_time_to(tr, 1, 0.9), tour_time_to(tr, 2, 0.5),
                tour_time_to(tr, 2, 0.9))])
    texts.append(table(
        "2. Simulated time (s) to reach 50% / 90% coverage: median (min-max) over seeds",
        ["maze", "explorer", "seen 50%", "seen 90%", "swept 50%", "swept 90%"], rows,
        f"n.r.: not reached within {budget:g} s simulated ([k/n n.r.]: in k of n seeds)."))

    # Table 3: goals
    rows = []
    all_delays = []
    for m in mazes:
        runs = explorer[m]
        delays = [d for s in seeds for d in runs[s]["dispatch_delays"]]
        all_delays += delays
        rows.append([m, spread([runs[s]["goals"] for s in seeds], sec),
                     spread([runs[s]["SUCCEEDED"] for s in seeds], sec),
                     spread([runs[s]["ABORTED"] for s in seeds], sec),
                     spread([runs[s]["PREEMPTED"] for s in seeds], sec),
                     spread([runs[s]["timeouts"] for s in seeds], sec),
                     spread([runs[s]["rejected"] for s in seeds], sec),
                     spread([runs[s]["reject_share"] for s in seeds], pct),
                     f"{statistics.median(delays):.2f} / {max(delays):.2f}" if delays else "-",
                     spread([runs[s]["achieved_speed"] for s in seeds], lambda v: f"{v:.1f}")])
    texts.append(table(
        f"3. Explorer goals per run ({budget:g} s simulated): median (min-max) over seeds",
        ["maze", "sent", "SUCCEEDED", "ABORTED", "PREEMPTED", "time-outs", "rejected",
         "rejected %", "outcome->next goal s (median / max)", f"achieved speed (x{speed:g})"],
        rows, "time-outs are PREEMPTED goals the node canceled; rejected % = rejections / "
              "(goals sent + rejections); the delay is simulated time from a goal's outcome to "
              "the next goal's dispatch, pooled over seeds"
              + (f"; pooled over all mazes and seeds: median {statistics.median(all_delays):.3f}"
                 f" s, max {max(all_delays):.3f} s." if all_delays else ".")))
    result["dispatch_delay_pooled"] = {
        "median_s": statistics.median(all_delays) if all_delays else None,
        "max_s": max(all_delays) if all_delays else None, "count": len(all_delays)}

    # Table 4: against the best-case tour
    rows = []
    bound_json = {}
    for m in mazes:
        tr = tours[m]
        t90seen_tour = tour_time_to(tr, 1, 0.9)
        entry = {"tour_s": tr["tour_s"], "tour_m": tr["tour_m"], "cells": tr["reachable_cells"],
                 "tree_edges": tr["tree_edges"], "longest_branch": tr["longest_branch"],
                 "tour_steps": tr["tour_steps"], "tour_final_swept": tr["replay_swept"],
                 "tour_final_seen": tr["replay_seen"], "tour_t_seen_90": t90seen_tour}
        for name, runs in (("explorer", explorer[m]), ("random walk", walk[m])):
            t90 = [runs[s]["t_swept_90"] for s in seeds]
            t90_txt = spread([None if v is None else v / tr["tour_s"] for v in t90], ratio)
            # Fallback: time to the swept coverage the run reached, over the tour's time to it.
            reached = []
            for s in seeds:
                c = runs[s]["final_swept"]
                recs = records if name == "explorer" else walk_records
                te = time_to(recs[(m, s)]["coverage"], 2, c)
                tt = tour_time_to(tr, 2, c)
                reached.append((c, te, tt))
            rat = [te / tt if te is not None and tt else None for c, te, tt in reached]
            seen90 = [runs[s]["t_seen_90"] for s in seeds]
            rows.append([m, name, sec(tr["tour_s"]), pct(tr["replay_swept"]), t90_txt,
                         spread([c for c, _, _ in reached], pct), spread(rat, ratio),
                         spread([None if v is None else v / tr["tour_s"] for v in seen90],
                                ratio)])
            entry[name] = {"t_swept_90_over_tour": [None if v is None else v / tr["tour_s"]
                                                    for v in t90],
                           "reached_swept": [c for c, _, _ in reached],
                           "time_to_reached_over_tour_time_to_it": rat,
                           "t_seen_90_over_tour": [None if v is None else v / tr["tour_s"]
                                                   for v in seen90]}
        bound_json[m] = entry
    texts.append(table(
        "4. Against the best-case tour (depth-first tour of the cell graph at 0.22 m/s)",
        ["maze", "explorer", "tour s", "tour sweeps %", "t(swept 90%) / tour",
         "swept % reached", "t(reached) / tour's t(reached)", "t(seen 90%) / tour"], rows,
        "Ratios per seed, median (min-max); n.r.: not reached in the budget. The tour through "
        "the cell centres sweeps only the share of each corridor under the robot's disc, so "
        "swept 90% is out of reach of the tour too: the column 't(reached) / tour's t(reached)' "
        "compares the time each run needed for the swept coverage it did reach with the time "
        "the tour needs for that same coverage; n.r. there: the tour never sweeps that much (a "
        "random walk scrapes along the walls, the tour keeps to the centre line)."))

    # Part 5: real-time factor
    rtf = {}
    rows = []
    for m in mazes:
        core = b.core_rtf(m, 600)
        node = b.node_rtf(m, 600)
        achieved = [explorer[m][s]["achieved_speed"] for s in seeds]
        rtf[m] = {"core": core, "node_alone_speed0": node, "explore_achieved": achieved}
        rows.append([m, f"{core['rtf']:.0f}", f"{core['us_per_step'][0]:.2f} / "
                     f"{core['us_per_step'][1]:.2f}", f"{node['rtf']:.0f}",
                     spread(achieved, lambda v: f"{v:.1f}")])
    texts.append(table(
        "5. Simulator real-time factor (simulated s per wall s)",
        ["maze", "core, 1 core (maze_sim_bench)", "core us/step 1st/2nd half",
         "maze_sim_node alone, speed 0", f"achieved in explorer runs (target x{speed:g})"],
        rows, "600 s simulated each; the core includes the laser and a goal picker."))

    # Part 4: the node's cost
    cost = {}
    if not skip_cost:
        micro = b.micro(float(os.environ.get("BENCH_MIN_TIME", "0.3")))
        cost["micro"] = micro
        rows = []
        flat = {}
        for fn in ["compare_nodes", "append_nodes", "pub_marker_nodes"]:
            res = micro["results"].get(fn, {})
            r = [fn]
            for n in (100, 1000, 10000, 100000):
                r.append(f"{res[n]['cpu_us']:.2f}" if n in res else "-")
            if 100 in res and 100000 in res:
                r.append(f"{res[100000]['cpu_us'] / res[100]['cpu_us']:.0f}")
            else:
                r.append("-")
            # Flatness: the cost per call (per disc for the array) at 10^5 over that at 10^3.
            if 1000 in res and 100000 in res:
                f3, f5 = res[1000]["cpu_us"], res[100000]["cpu_us"]
                if fn == "pub_marker_nodes":
                    f3, f5 = f3 / 1000, f5 / 100000
                flat[fn] = f5 / f3
                r.append(f"{flat[fn]:.2f}")
            else:
                r.append("-")
            rows.append(r)
        micro["flatness_1e5_over_1e3"] = flat
        lib_build = micro["context"].get("library_build_type", "?")
        texts.append(table(
            "6. Explorer per-cycle cost: CPU us per call at n visited nodes (Google Benchmark)",
            ["member", "n=100", "n=1000", "n=10^4", "n=10^5", "10^5 / 10^2 (ratio)",
             "flatness 10^5 / 10^3"], rows,
            "Ratios measured in the same run. compare_nodes with no close node (it publishes the "
            "red goal marker); append_nodes with Debug off; pub_marker_nodes with a remote "
            "subscriber, so every array is sent. Flatness: cost per call at 10^5 over cost per "
            "call at 10^3 (for pub_marker_nodes per disc); 1 is flat. "
            f"(libbenchmark build type: {lib_build})"))

        # The same run at two clock rates of the simulator: /clock is most of the traffic the
        # node serves at high speed, and its rate sets the granularity of the node's waits.
        clock_rates = [float(x) for x in env_list("BENCH_CLOCK_RATES", "100 20")]
        cost["runs"] = {}
        rows = []
        for cr in clock_rates:
            print(f"\nbench: {cost_goals}-goal run on {cost_maze} at speed x{cost_speed:g}, "
                  f"clock {cr:g} Hz ...", flush=True)
            fig, rec = b.explore(cost_maze, seeds[0], cost_speed, 100000, cost_goals,
                                 f"cost-clock{cr:g}", meter=True, clock_rate=cr)
            d = fig["dispatch_delays"]
            run = {k: v for k, v in fig.items() if k != "dispatch_delays"}
            run["delay_median_s"] = statistics.median(d) if d else None
            run["delay_max_s"] = max(d) if d else None
            run["nodes_published"] = len(rec.get("nodes", []))
            cpu = fig.get("node_cpu_s")
            run["cpu_ms_per_sim_s"] = 1000 * cpu / fig["sim_time"] if cpu is not None else None
            cost["runs"][f"{cr:g}"] = run
            if cr == clock_rates[0]:
                cost["run"] = run
            rows.append([f"{cr:g}", cost_maze, f"{fig['goals']}", f"{fig['sim_time']:.0f}",
                         f"{fig['node_wall_s']:.1f}" if cpu is not None else "-",
                         f"{cpu:.2f}" if cpu is not None else "-",
                         f"{run['cpu_ms_per_sim_s']:.2f}" if cpu is not None else "-",
                         f"{100 * cpu / fig['node_wall_s']:.1f}" if cpu is not None else "-",
                         f"{fig['node_peak_rss_kib'] / 1024:.1f}" if cpu is not None else "-",
                         f"{len(rec.get('nodes', []))}",
                         f"{statistics.median(d):.3f} / {max(d):.3f}" if d else "-"])
        if len(clock_rates) > 1:
            a_, b_ = (cost["runs"][f"{c:g}"]["cpu_ms_per_sim_s"] for c in clock_rates[:2])
            cost["cpu_ratio_clock"] = a_ / b_ if a_ and b_ else None
        texts.append(table(
            f"7. tavo_explorer_node over a {cost_goals}-goal run (speed x{cost_speed:g}, seed "
            f"{seeds[0]}) at simulator clock rates {', '.join(f'{c:g}' for c in clock_rates)} Hz",
            ["clock Hz", "maze", "goals", "sim s", "node wall s", "node CPU s",
             "CPU ms / sim s", "CPU % of wall", "peak RSS MiB", "visited nodes",
             "outcome->next goal s (med/max)"],
            rows, "CPU (user+system) and peak RSS (VmHWM) from GNU time around the node; the "
                  "delay in simulated s from the run record. CPU per simulated second, not per "
                  "goal: most of it is roscpp serving the simulator's traffic, which flows "
                  "whether or not a goal is under way. "
                  + (f"CPU per simulated s at {clock_rates[0]:g} Hz over {clock_rates[1]:g} Hz: "
                     f"{cost['cpu_ratio_clock']:.2f} (same run). "
                     if cost.get("cpu_ratio_clock") else "")
                  + f"At this speed one wall ms of reaction is {cost_speed / 1000:.2f} s "
                    "simulated."))

    # Plot
    png = os.path.join(a.out, "coverage.png")
    try:
        plot(png, mazes, seeds, records, walk_records, tours, budget)
        print(f"\nbench: coverage plot: {png}")
    except Exception as e:  # the figures stand without the picture
        print(f"bench: no plot: {e}", file=sys.stderr)
        png = None

    total = time.monotonic() - t_start
    def strip(runs):
        return {s: dict(f) for s, f in runs.items()}

    result.update({
        "explorer": {m: strip(explorer[m]) for m in mazes},
        "random_walk": {m: strip(walk[m]) for m in mazes},
        "tour_bound": bound_json, "rtf": rtf, "cost": cost, "plot": png,
        "wall_seconds": total,
        "same_run_ratios": "every ratio in the tables is computed from figures measured in this "
                           "invocation of make bench"})
    with open(os.path.join(a.out, "bench.json"), "w") as f:
        json.dump(result, f, indent=1)
    with open(os.path.join(a.out, "tables.md"), "w") as f:
        f.write("\n".join(texts) + "\n")
    print(f"\nbench: ratios (explorer / walk, t / tour, 10^5 / 10^2) are all measured in this "
          f"same run. Figures: {os.path.join(a.out, 'bench.json')}, tables: "
          f"{os.path.join(a.out, 'tables.md')}. Total {total:.0f} s wall.")
    return 0


def plot(png, mazes, seeds, records, walk_records, tours, budget):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(2, len(mazes), figsize=(5 * len(mazes), 8), sharex=True,
                             sharey=True, squeeze=False)
    for col, m in enumerate(mazes):
        for row, (column, label) in enumerate(((1, "seen"), (2, "swept"))):
            ax = axes[row][col]
            for k, s in enumerate(seeds):
                cov = records[(m, s)]["coverage"]
                ax.plot([c[0] for c in cov], [100 * c[column] for c in cov], color="tab:blue",
                        lw=1, alpha=0.7, label="tavo_explorer_node" if k == 0 else None)
                cov = walk_records[(m, s)]["coverage"]
                ax.plot([c[0] for c in cov], [100 * c[column] for c in cov], color="tab:orange",
                        lw=1, alpha=0.7, label="random walk" if k == 0 else None)
            cov = [c for c in tours[m]["coverage"] if c[0] <= budget]
            ax.plot([c[0] for c in cov], [100 * c[column] for c in cov], color="black", lw=1.5,
                    ls="--", label="best-case tour")
            ax.set_title(f"{m}: {label}")
            ax.set_xlim(0, budget)
            ax.set_ylim(0, 100)
            ax.grid(alpha=0.3)
            if col == 0:
                ax.set_ylabel(f"{label} coverage (%)")
            if row == 1:
                ax.set_xlabel("simulated time (s)")
            if row == 0 and col == 0:
                ax.legend(loc="upper left", fontsize=8)
    fig.suptitle(f"Coverage against simulated time, {len(seeds)} seeds per explorer")
    fig.tight_layout()
    fig.savefig(png, dpi=90)
    plt.close(fig)


if __name__ == "__main__":
    sys.exit(main())
