#!/usr/bin/python3
"""make bench's runs: every ROS run with a master of its own on a free loopback port, bounded in
wall time and ended with everything it started; the simulator's command-line tools (random walk,
tour bound, layouts, real-time factor) and the Google Benchmark of the explorer's members."""
import json
import os
import re
import shlex
import socket
import subprocess
import threading
import time

from xml.sax.saxutils import quoteattr

from bench_figures import (END_LINE, FRONTIER_END_LINE, end_time, figures, goals_in_wall,
                           log_until, non_finite_goals, path_length, record_until, seen_curve,
                           t_last_growth, time_to)
from bench_map import TrueMap
from bench_variants import explorer_frame_args, frontier_frame_params

# The shared process helpers, from the sourced devel space (tools/bench.sh sources it); --tables
# runs nothing and works without it.
try:
    from tavo_maze_testing.proc import end_group, free_port, popen_session, strip_ansi
except ImportError:
    end_group = free_port = popen_session = strip_ansi = None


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


# The frontier-exploration baseline (tavo_maze_sim) and its launch beside the simulator, and the
# simulator's node name in sim.launch, under which a robot variant's parameters are set.
FRONTIER_PKG, FRONTIER_NODE = "tavo_maze_sim", "frontier_baseline_node"
FRONTIER_LAUNCH = "frontier.launch"
SIM_NODE = "maze_sim"
# The frontier baseline's node name in frontier.launch, under which its frame is set.
FRONTIER_NAME = "frontier_baseline"

# roslaunch's lines for a process that ended with an exit code other than 0 (or none) while the
# launch ran; a process it ends itself at shutdown gets none. A required one's name comes on the
# line before ("REQUIRED process [name-N] has died!"). Groups: name, exit code or "".
DIED = re.compile(r"\[([\w/]+)-\d+\] (?:has died!\s*)?process has died "
                  r"(?:\[pid \d+, exit code (-?\d+)|without exit code)")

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


def read_log(path):
    try:
        with open(path, errors="replace") as f:
            return strip_ansi(f.read())
    except OSError:
        return ""


class Bench:
    def __init__(self, ws, root, out):
        self.ws, self.root, self.out = ws, root, out
        self.lib = os.path.join(ws, "devel", "lib")
        self.maps = os.path.join(root, "tavo_maze_sim", "maps")
        self.runs = os.path.join(out, "runs")
        self.log_dir = os.path.join(out, "ros-log")
        self.layouts = os.path.join(out, "layouts")
        self.generated = {}  # name -> (map YAML, corridor, wall)
        # The true maps read so far (YAML path -> TrueMap), shared by the runs' threads.
        self.maps_read, self.lock = {}, threading.Lock()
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
                clock_rate=None, run_on=1.0, variant=None):
        """One run. With run_on > 1 the run goes on to run_on x budget, so that an explorer that
        ends by itself later than the budget is seen doing so, while the figures are those at
        the budget; end_time (None: it did not end by itself) is the whole run's. variant: the
        simulator's parameters of a robot variant (name -> value), none for the ideal robot."""
        stem = os.path.join(self.runs, f"{tag}-{maze}-seed{seed}")
        run_budget = budget * max(run_on, 1.0)
        args = {"map": self.map_yaml(maze), "speed": f"{speed}",
                "max_sim_time": f"{run_budget:g}", "max_iter": f"{max_iter}", "seed": f"{seed}",
                "record_path": stem + ".json", "png_path": f"{stem}.png"}
        if explorer_type:
            args["explorer_type"] = explorer_type
        if clock_rate is not None:
            args["clock_rate"] = f"{clock_rate:g}"
        if meter:
            # GNU time around the node alone: user s, system s, peak resident KiB, wall s.
            args["prefix"] = "/usr/bin/time -f %U,%S,%M,%e -o " + shlex.quote(stem + ".time")
        if variant:
            args.update(explorer_frame_args(variant))
            target = self.launch_file(stem, "bench.launch", args, variant)
        else:
            target = ["tavo_maze_sim", "bench.launch"] + [f"{k}:={v}" for k, v in args.items()]
        fig, rec = self.run_and_score(stem, target, f"{tag} {maze} seed {seed}", speed, budget,
                                      run_budget, END_LINE)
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

    def frontier(self, maze, seed, speed, budget, run_on=1.0, variant=None, tag="frontier"):
        """One run of the frontier baseline in the simulator (its frontier.launch), scored as
        explore() scores the explorer's runs."""
        stem = os.path.join(self.runs, f"{tag}-{maze}-seed{seed}")
        run_budget = budget * max(run_on, 1.0)
        args = {"map": self.map_yaml(maze), "speed": f"{speed}",
                "max_sim_time": f"{run_budget:g}", "seed": f"{seed}",
                "record_path": stem + ".json", "png_path": f"{stem}.png"}
        if variant:
            target = self.launch_file(stem, FRONTIER_LAUNCH, args, variant,
                                      frontier_frame_params(FRONTIER_NAME, variant))
        else:
            target = ["tavo_maze_sim", FRONTIER_LAUNCH] + [f"{k}:={v}" for k, v in args.items()]
        return self.run_and_score(stem, target, f"{tag} {maze} seed {seed}", speed, budget,
                                  run_budget, FRONTIER_END_LINE)

    def launch_file(self, stem, include, args, variant, node_params=None):
        """Writes stem.launch: tavo_maze_sim's `include` with args and the variant's simulator
        parameters set after it, so that they win over its own, and node_params (full name ->
        value) after those. Returns roslaunch's arguments for it."""
        lines = ["<launch>", f'  <include file="$(find tavo_maze_sim)/launch/{include}">']
        lines += [f"    <arg name={quoteattr(k)} value={quoteattr(v)}/>" for k, v in args.items()]
        lines.append("  </include>")
        lines += [f"  <param name={quoteattr(SIM_NODE + '/' + k)} value={quoteattr(str(v))}/>"
                  for k, v in (variant or {}).items()]
        lines += [f"  <param name={quoteattr(k)} value={quoteattr(str(v))}/>"
                  for k, v in (node_params or {}).items()]
        path = stem + ".launch"
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n</launch>\n")
        return [path]

    def run_and_score(self, stem, target, what, speed, budget, run_budget, end_line):
        record, log = stem + ".json", stem + ".log"
        for p in (record, stem + ".time"):
            if os.path.exists(p):
                os.remove(p)
        wall_limit = 60 + 3.0 * run_budget / max(speed, 1.0)
        rc, wall, hit = run_launch(
            lambda port: ["stdbuf", "-oL", "-eL", "roslaunch", "-p", str(port)] + target,
            self.log_dir, log, wall_limit)
        if not os.path.exists(record):
            raise RuntimeError(f"{what}: no run record (roslaunch exit {rc}, wall limit hit: "
                               f"{hit}); see {log}")
        with open(record) as f:
            whole = json.load(f)
        log_text = read_log(log)
        rec = record_until(whole, budget)
        fig = figures(rec, log_until(log_text, budget), end_line)
        fig["achieved_speed"] = (whole["sim_time"] / whole["wall_time"]
                                 if whole["wall_time"] > 0 else None)
        fig["end_time"] = end_time(log_text, end_line)
        fig["run_on_s"] = run_budget
        # When the whole run saw the last of what it saw: the end is measured from there.
        fig["t_last_seen"] = time_to(whole["coverage"], 1, whole["coverage"][-1][1])
        # The whole run's, to compare with the frontier baseline at budgets of its own.
        fig["t_last_growth"] = t_last_growth(whole["coverage"])
        for lv in (90, 99, 100):
            fig[f"t_seen_{lv}_run"] = time_to(whole["coverage"], 1, lv / 100)
        fig["aborted_run"] = sum(1 for g in whole.get("goals", []) if g["outcome"] == "ABORTED")
        fig["goals_run"] = len(whole.get("goals", []))
        fig["seen_curve"] = seen_curve(whole["coverage"])
        fig["distance_m"] = path_length(whole.get("path", []))
        fig["goals_in_wall"] = goals_in_wall(whole.get("goals", []),
                                             self.true_map(whole["params"]["map_yaml"]))
        fig["non_finite_goals"] = non_finite_goals(whole.get("goals", []))
        fig["died"] = [f"{name} exit {code or 'unknown'}" for name, code in DIED.findall(log_text)]
        fig["launch_exit"], fig["wall_limit_hit"] = rc, hit
        fig["launch_wall"] = wall
        fig["record"] = record
        return fig, rec

    def has_frontier(self):
        return os.access(os.path.join(self.lib, FRONTIER_PKG, FRONTIER_NODE), os.X_OK)

    def true_map(self, yaml_path):
        with self.lock:
            if yaml_path not in self.maps_read:
                self.maps_read[yaml_path] = TrueMap(yaml_path)
            return self.maps_read[yaml_path]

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
            row = {"real_us": b["real_time"] * scale, "cpu_us": b["cpu_time"] * scale,
                   "iterations": b["iterations"]}
            # User counters (gap_cycle_seen: the seen record's bytes per m^2 seen, its size).
            for k in ("bytes_per_m2", "record_bytes", "seen_m2", "trail_points"):
                if k in b:
                    row[k] = b[k]
            rows.setdefault(m.group(1), {})[int(m.group(2))] = row
        return {"context": data.get("context", {}), "results": rows}
