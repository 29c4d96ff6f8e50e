#!/usr/bin/python3
"""make bench-nav: the explorer against the real move_base and against the simulator's stand-in,
same maze, speed, budget and seeds, all runs at once (each with its own master).

Per run: seen/swept coverage at 120/300/600 s, time to 90 % seen, goal outcomes, and how long
the goals of each kind took (for tuning the stand-in's timing). Output in --out: tables.md,
bench_nav.json, and per run the record, picture and log under runs/.
Knobs (environment): BENCH_NAV_TYPES (default "gap rrt"; gap only where it is built),
BENCH_NAV_SEEDS (1 2 3), BENCH_NAV_MAZE (maze_8x8), BENCH_NAV_SPEED (2), BENCH_NAV_TIME (600 s),
BENCH_NAV_CONFIG (mapless), BENCH_NAV_BACKENDS ("move_base stand-in").
"""
import argparse
import concurrent.futures
import json
import os
import statistics

MARKS = (120, 300, 600)


# Process and record helpers of make bench, the same for both benchmarks.
from bench_collect import env_list  # noqa: E402
from bench_figures import coverage_at  # noqa: E402
from bench_runs import ros_env, run_bounded  # noqa: E402
from tavo_maze_testing.proc import free_port  # noqa: E402


def run_launch(args, log_path, wall_limit, log_dir):
    """roslaunch on a master of its own, in a process group of its own; SIGINT at the wall limit,
    SIGKILL 20 s after. Returns (exit code, wall s, hit the limit)."""
    port = free_port()
    return run_bounded(['roslaunch', '-p', str(port)] + args, ros_env(port, log_dir), log_path,
                       wall_limit)


def figures(rec):
    cov = rec['coverage']
    out = {'sim_time': rec['sim_time'], 'wall_time': rec['wall_time']}
    for t in MARKS:
        s = coverage_at(cov, t) if rec['sim_time'] + 1e-6 >= t else None
        out['seen_%d' % t] = s[1] if s else None
        out['swept_%d' % t] = s[2] if s else None
    out['t_seen_90'] = next((s[0] for s in cov if s[1] >= 0.9), None)
    # A run can end before the budget (gap stops when no opening is left).
    out['end_seen'] = cov[-1][1] if cov else None
    out['end_swept'] = cov[-1][2] if cov else None
    outcomes, durations, texts = {}, {}, {}
    for g in rec['goals']:
        o = g['outcome']
        outcomes[o] = outcomes.get(o, 0) + 1
        key = '%s: %s' % (o, g['text'] or '(empty)')
        texts[key] = texts.get(key, 0) + 1
        if g['ended'] is not None:
            kind = o
            if o == 'ABORTED' and 'valid plan' in g['text']:
                kind = 'ABORTED (no plan)'
            elif o == 'ABORTED' and 'valid control' in g['text']:
                kind = 'ABORTED (no control)'
            durations.setdefault(kind, []).append(g['ended'] - g['sent'])
    out['goals'] = len(rec['goals'])
    out['outcomes'] = outcomes
    out['texts'] = texts
    out['durations'] = durations
    return out


def fmt_pct(v):
    return 'n.r.' if v is None else '%.1f' % (100 * v)


def spread(values, fmt):
    vals = [v for v in values if v is not None]
    missing = len(values) - len(vals)
    if not vals:
        return 'n.r.'
    txt = '%s (%s-%s)' % (fmt(statistics.median(vals)), fmt(min(vals)), fmt(max(vals)))
    return txt + (' [%d/%d n.r.]' % (missing, len(values)) if missing else '')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--ws', required=True)
    ap.add_argument('--root', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--tables-only', action='store_true',
                    help='write the tables again from the run records in OUT/runs')
    a = ap.parse_args()
    types = env_list('BENCH_NAV_TYPES', 'gap rrt')
    if 'gap' in types and not os.path.exists(
            os.path.join(a.root, 'tavo_maze_explorer', 'src', 'gap.cpp')):
        print('bench-nav: the gap strategy is not in this tree: runs rrt only')
        types = [t for t in types if t != 'gap']
    seeds = [int(s) for s in env_list('BENCH_NAV_SEEDS', '1 2 3')]
    maze = os.environ.get('BENCH_NAV_MAZE', 'maze_8x8')
    speed = float(os.environ.get('BENCH_NAV_SPEED', '2'))
    budget = float(os.environ.get('BENCH_NAV_TIME', '600'))
    config = os.environ.get('BENCH_NAV_CONFIG', 'mapless')
    backends = env_list('BENCH_NAV_BACKENDS', 'move_base stand-in')
    runs_dir = os.path.join(a.out, 'runs')
    os.makedirs(runs_dir, exist_ok=True)
    if a.tables_only:
        backends = [b for b in backends if any(
            n.startswith(b + '-') for n in os.listdir(runs_dir))]
    map_yaml = os.path.join(a.root, 'tavo_maze_sim', 'maps', maze + '.yaml')
    wall_limit = budget / speed + 120

    def one(task):
        backend, etype, seed = task
        tag = '%s-%s-%s-seed%d' % (backend, etype, maze, seed)
        rec_path = os.path.join(runs_dir, tag + '.json')
        png_path = os.path.join(runs_dir, tag + '.png')
        common = ['map:=' + map_yaml, 'speed:=%g' % speed, 'max_sim_time:=%g' % budget,
                  'max_iter:=1000', 'record_path:=' + rec_path, 'png_path:=' + png_path,
                  'seed:=%d' % seed, 'progress_period:=60']
        if backend == 'move_base':
            args = ['tavo_maze_sim', 'nav_demo.launch', 'explorer_type:=' + etype,
                    'nav_config:=' + config] + common
        else:
            # The stand-in's own benchmark launch, with the strategy named for the explorer.
            wrapper = os.path.join(runs_dir, tag + '.launch')
            with open(wrapper, 'w') as f:
                f.write('<launch>\n  <param name="/explorer_type" value="%s"/>\n'
                        '  <include file="$(find tavo_maze_sim)/launch/bench.launch">\n' % etype)
                for kv in common:
                    k, v = kv.split(':=', 1)
                    if k in ('map', 'speed', 'max_sim_time', 'max_iter', 'record_path',
                             'png_path', 'seed', 'progress_period'):
                        f.write('    <arg name="%s" value="%s"/>\n' % (k, v))
                f.write('  </include>\n</launch>\n')
            args = [wrapper]
        if a.tables_only:
            if not os.path.exists(rec_path):
                return task, None, 'no run record'
            with open(rec_path) as f:
                return task, figures(json.load(f)), None
        if os.path.exists(rec_path):
            os.remove(rec_path)
        rc, wall, hit = run_launch(args, os.path.join(runs_dir, tag + '.log'), wall_limit,
                                   os.path.join(runs_dir, tag + '-ros'))
        if not os.path.exists(rec_path):
            return task, None, 'no run record (roslaunch exit %s, wall %.0f s%s)' % (
                rc, wall, ', hit the wall limit' if hit else '')
        with open(rec_path) as f:
            rec = json.load(f)
        print('bench-nav: %s: %.0f s simulated in %.0f s wall, %d goals' % (
            tag, rec['sim_time'], wall, len(rec['goals'])), flush=True)
        return task, figures(rec), None

    tasks = [(b, t, s) for b in backends for t in types for s in seeds]
    print('bench-nav: %d runs of %g s simulated at speed %g on %s (%s), all at once' % (
        len(tasks), budget, speed, maze, config), flush=True)
    results = {}
    errors = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(tasks)) as pool:
        for task, fig, err in pool.map(one, tasks):
            if err:
                errors.append('%s: %s' % ('/'.join(map(str, task)), err))
                print('bench-nav: %s' % errors[-1], flush=True)
            else:
                results[task] = fig

    lines = ['## make bench-nav: %s, %s global costmap, speed %g, %g s simulated, seeds %s' % (
        maze, config, speed, budget, ' '.join(map(str, seeds))), '',
        'Median (min-max) over the seeds; n.r.: not reached (or the run ended before that time).',
        '']
    head = ['backend', 'explorer'] + ['seen %% %d s' % t for t in MARKS] + \
        ['swept %% %d s' % t for t in MARKS] + ['run ended s', 'seen % at end', 'swept % at end',
                                                't(seen 90%) s', 'goals', 'outcomes (sum)']
    lines.append('| ' + ' | '.join(head) + ' |')
    lines.append('|' + '---|' * len(head))
    for b in backends:
        for t in types:
            figs = [results[(b, t, s)] for s in seeds if (b, t, s) in results]
            if not figs:
                continue
            row = [b, t]
            row += [spread([f['seen_%d' % m] for f in figs], fmt_pct) for m in MARKS]
            row += [spread([f['swept_%d' % m] for f in figs], fmt_pct) for m in MARKS]
            row.append(spread([f['sim_time'] for f in figs], lambda v: '%.0f' % v))
            row.append(spread([f['end_seen'] for f in figs], fmt_pct))
            row.append(spread([f['end_swept'] for f in figs], fmt_pct))
            row.append(spread([f['t_seen_90'] for f in figs], lambda v: '%.0f' % v))
            row.append(spread([f['goals'] for f in figs], lambda v: '%.0f' % v))
            total = {}
            for f in figs:
                for o, n in f['outcomes'].items():
                    total[o] = total.get(o, 0) + n
            row.append(', '.join('%s %d' % kv for kv in sorted(total.items())))
            lines.append('| ' + ' | '.join(row) + ' |')
    lines += ['', 'Goal durations by outcome, s of simulated time: median (min-max), count; all '
              'seeds and strategies of a backend together.', '',
              '| backend | outcome | duration s | count |', '|---|---|---|---|']
    for b in backends:
        pooled = {}
        for (bb, _, _), f in results.items():
            if bb == b:
                for k, v in f['durations'].items():
                    pooled.setdefault(k, []).extend(v)
        for k in sorted(pooled):
            lines.append('| %s | %s | %s | %d |' % (b, k, spread(pooled[k], lambda v: '%.1f' % v),
                                                   len(pooled[k])))
    lines += ['', 'Outcome texts (count):', '']
    for b in backends:
        pooled = {}
        for (bb, _, _), f in results.items():
            if bb == b:
                for k, v in f['texts'].items():
                    pooled[k] = pooled.get(k, 0) + v
        for k in sorted(pooled, key=lambda k: -pooled[k]):
            lines.append('- %s: `%s` %d' % (b, k, pooled[k]))
    if errors:
        lines += ['', 'Failed runs:'] + ['- ' + e for e in errors]
    text = '\n'.join(lines) + '\n'
    with open(os.path.join(a.out, 'tables.md'), 'w') as f:
        f.write(text)
    with open(os.path.join(a.out, 'bench_nav.json'), 'w') as f:
        json.dump({'/'.join(map(str, k)): v for k, v in results.items()}, f, indent=1)
    print(text)
    return 1 if errors else 0


if __name__ == '__main__':
    raise SystemExit(main())
