#!/usr/bin/python3
"""make bench's plan and its execution: the configuration from the BENCH_* environment, the
machine, and every run in the order the tables need, collected into the result dict that
bench.json holds as is."""
import os
import platform
import statistics
import sys
import time
from concurrent.futures import ThreadPoolExecutor

from bench_figures import CHECKPOINTS
from bench_format import pct

MAZES = ["maze_4x4", "maze_8x8", "maze_16x16"]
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
    ("office_20x14m", ["--office", "--rows", "14", "--cols", "20", "--corridor", "0.9"], 0.9,
     0.1),
    ("hall_20m", ["--hall", "--rows", "20", "--cols", "20", "--corridor", "0.9"], 0.9, 0.1),
    ("corridors_0.7m_12x12", ["--rows", "12", "--cols", "12", "--corridor", "0.7"], 0.7, 0.1),
    ("maze_24x24", ["--rows", "24", "--cols", "24"], 0.6, 0.1),
)
# s simulated, where a layout needs more than BENCH_LAYOUT_BUDGET: the depth-first tour of a
# 24 x 24 maze alone takes about 2600-2700 s at 0.22 m/s.
LAYOUT_BUDGETS = {"maze_24x24": 3600}
# The frontier-exploration baseline: result key and row label.
FRONTIER = ("frontier", "frontier (baseline)")
# Robot variants: name (no spaces: BENCH_VARIANTS lists them) and the simulator parameters
# (maze_sim's private parameters, name -> value) that make it. "ideal" is the simulator's
# defaults, the variant of every table but the last; a further variant gets rows of its own in
# that one (gap and the frontier baseline on the mazes), e.g. ("laser_270deg", {"laser_fov":
# 270}) (degrees).
ROBOT_VARIANTS = (
    ("ideal", {}),
)


def env_list(name, default):
    return [x for x in os.environ.get(name, default).replace(",", " ").split() if x]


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
    layout_seeds = [int(s) for s in env_list("BENCH_LAYOUT_SEEDS", "1 2 3 4 5")]
    known_variants = [n for n, _ in ROBOT_VARIANTS]
    variants = env_list("BENCH_VARIANTS", "ideal")
    unknown = [v for v in variants if v not in known_variants]
    if unknown:
        sys.exit(f"bench: unknown robot variant(s) in BENCH_VARIANTS: {' '.join(unknown)} "
                 f"(known: {' '.join(known_variants)})")
    # "auto": the frontier baseline where its node is built; "0": never; "1": it must run.
    frontier = os.environ.get("BENCH_FRONTIER", "auto")
    if frontier not in ("auto", "0", "1"):
        sys.exit(f"bench: BENCH_FRONTIER must be auto, 0 or 1, not {frontier!r}")
    # Never more workers than explorer runs (both strategies on every maze and layout): the
    # count is also what the log reports.
    runs = (len(STRATEGIES) + (frontier != "0")) * (
        len(mazes) * len(seeds) + len(layouts) * len(layout_seeds))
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
        # Layouts with budgets of their own (layout=seconds).
        "layout_budgets_s": {k: float(v) for k, v in (
            e.split("=", 1) for e in env_list("BENCH_LAYOUT_BUDGETS", " ".join(
                f"{k}={v:g}" for k, v in LAYOUT_BUDGETS.items())))},
        "frontier": frontier,
        "variants": {n: dict(p) for n, p in ROBOT_VARIANTS if n in variants},
        "max_iter": int(os.environ.get("BENCH_MAX_ITER", "500")),
        # gap's goal limit: high enough that its budget, not the count, ends its runs (a 24 x 24
        # maze takes it past 500 goals), so that whether it ends by itself shows.
        "gap_max_iter": int(os.environ.get("BENCH_GAP_MAX_ITER", "5000")),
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
                           "range_visited_node 1.0 m, max_reject 5; gap: its ~gap/ defaults, "
                           "max_iter from BENCH_GAP_MAX_ITER)"}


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


def variant_tag(name):
    """A robot variant's name as a file name part."""
    return "".join(c if c.isalnum() or c in "._" else "_" for c in name)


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
          f"{cfg['max_iter']} goals (gap: {cfg['gap_max_iter']}), {cfg['jobs']} run(s) in "
          f"parallel; results in {cfg['out']}",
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

    # The frontier baseline where its node is built (or where it must run).
    kinds = list(STRATEGIES)
    if cfg.get("frontier", "auto") != "0":
        if b.has_frontier() or cfg["frontier"] == "1":
            kinds.append((FRONTIER[0], None))
        else:
            print("bench: the frontier baseline is not built (no tavo_maze_sim/"
                  "frontier_baseline_node): its rows are left out", flush=True)
    run_on = cfg.get("gap_run_on", 1.0)

    # Runs of the strategies and the frontier baseline (in parallel, each with its own master),
    # then the random-walk baseline. Tasks: (result key, /explorer_type or None for the
    # frontier baseline, maze, seed, budget, layout or None, robot variant).
    def budget_of(key, m, layout):
        if layout is not None:
            return cfg.get("layout_budgets_s", {}).get(layout, cfg["layout_budget_s"])
        # The baseline has gap's budget: the figures compare the two.
        return cfg["gap_budgets_s"].get(m, budget) if key in ("gap", FRONTIER[0]) else budget

    tasks = []
    for key, etype in kinds:
        for m in mazes:
            tasks += [(key, etype, m, s, budget_of(key, m, None), None, "ideal") for s in seeds]
        for name, lay in layouts.items():
            tasks += [(key, etype, lay["maps"][str(s)], s, budget_of(key, None, name), name,
                       "ideal") for s in cfg["layout_seeds"]]
    for variant in cfg.get("variants", {}):
        if variant == "ideal":
            continue
        for key, etype in kinds:
            if key == "explorer":
                continue
            tasks += [(key, etype, m, s, budget_of(key, m, None), None, variant)
                      for m in mazes for s in seeds]
    tasks.sort(key=lambda t: -t[4])  # long runs first
    runs = {key: {} for key, _ in kinds}
    records = {key: {} for key, _ in kinds}
    variant_runs = {}
    done = [0]

    def one(task):
        key, etype, m, s, b_m, _, variant = task
        params = cfg.get("variants", {}).get(variant)
        tag = ("explore" if key == "explorer" else key) + (
            "" if variant == "ideal" else "-" + variant_tag(variant))
        if etype is None:
            fig, rec = b.frontier(m, s, speed, b_m, run_on=run_on, variant=params, tag=tag)
        else:
            max_iter = cfg.get("gap_max_iter", cfg["max_iter"]) if key == "gap" else cfg["max_iter"]
            fig, rec = b.explore(m, s, speed, b_m, max_iter, tag, explorer_type=etype,
                                 run_on=run_on if key == "gap" else 1.0, variant=params)
        fig["budget_s"] = b_m
        done[0] += 1
        label = {"explorer": "rrt", FRONTIER[0]: FRONTIER[1]}.get(key, key)
        if variant != "ideal":
            label += f" [{variant}]"
        print(f"bench: [{done[0]}/{len(tasks)}] {label} {m} seed {s}: seen "
              f"{pct(fig['final_seen'])}% swept {pct(fig['final_swept'])}% in {fig['sim_time']:.0f}"
              f" s simulated, {fig['goals']} goals ({fig['ABORTED']} aborted), "
              f"{'ended by itself' if fig.get('ended_itself') else 'stopped from outside'}"
              f"{run_on_text(fig)}, achieved x{fig['achieved_speed']:.1f}", flush=True)
        return task, fig, rec

    with ThreadPoolExecutor(max_workers=cfg["jobs"]) as pool:
        for (key, _, m, s, _, lay, variant), fig, rec in pool.map(one, tasks):
            if variant != "ideal":
                variant_runs.setdefault(variant, {"params": cfg["variants"][variant]}).setdefault(
                    key, {}).setdefault(m, {})[str(s)] = fig
            elif lay is None:
                runs[key].setdefault(m, {})[str(s)] = fig
                records[key][(m, s)] = rec
            else:
                layouts[lay].setdefault("runs", {}).setdefault(key, {})[str(s)] = fig
    if FRONTIER[0] in runs:
        result[FRONTIER[0]] = runs[FRONTIER[0]]
    if variant_runs:
        result["variants"] = variant_runs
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
