#!/usr/bin/python3
"""Soak run: tavo_explorer_node sends SOAK_GOALS goals (500) in the 16 x 16 maze of tavo_maze_sim
at SOAK_SPEED times real time, on a master of its own, while its resident memory, threads and
open descriptors are sampled from /proc. Checks: the goal count is exact (on /move_base/goal and
in the node's last Warn line), threads and descriptors do not grow, and memory grows no more
than the visited-node list and its marker array account for. Prints the figures; exit status 0
when every check holds. Run through tools/soak.sh WORKSPACE."""
import os
import signal
import sys
import time
import xmlrpc.client

from tavo_maze_testing.log_lines import outcome
from tavo_maze_testing.node_harness import Process, find_binary
from tavo_maze_testing.proc import free_port, proc_stats, steady_threads

GOALS = int(os.environ.get('SOAK_GOALS', '500'))
SPEED = os.environ.get('SOAK_SPEED', '50')
WALL_LIMIT = float(os.environ.get('SOAK_WALL_LIMIT', '900'))
WARM_UP = 20  # goals before the baseline sample: connections made, buffers filled
# Bytes a visited node may cost: its 24-byte record (the vector may hold twice as many), and in
# the marker array built and serialised for every goal one Marker object (about 440 bytes,
# vector doubling: twice) and its wire form (about 175 bytes, sent from a copy: twice).
PER_NODE = 2 * 24 + 2 * 440 + 2 * 175
SLACK_KB = 4096  # allocator arenas and caches that settle after the warm-up


def main():
    if GOALS < WARM_UP + 3:
        print('soak: SOAK_GOALS=%d is too few: the checks look at the goals after the first %d, '
              'so at least %d are needed' % (GOALS, WARM_UP, WARM_UP + 3), file=sys.stderr)
        return 2
    port = free_port()
    uri = 'http://127.0.0.1:%d/' % port
    env = dict(os.environ, ROS_MASTER_URI=uri, ROS_IP='127.0.0.1')
    env.pop('ROS_HOSTNAME', None)
    os.environ.update(ROS_MASTER_URI=uri, ROS_IP='127.0.0.1')
    os.environ.pop('ROS_HOSTNAME', None)
    procs = []
    try:
        master = Process('/usr/bin/rosmaster', ['--core', '-p', str(port)], env=env)
        procs.append(master)
        api = xmlrpc.client.ServerProxy(uri)
        for _ in range(400):
            try:
                api.getPid('/soak')
                break
            except OSError:
                time.sleep(0.05)
        for k, v in [('/use_sim_time', True), ('/max_iter', GOALS), ('/timeout', 15)]:
            api.setParam('/soak', k, v)

        import rospkg
        import rospy
        from move_base_msgs.msg import MoveBaseActionGoal
        from visualization_msgs.msg import MarkerArray
        rospy.init_node('soak', disable_signals=True)
        goals, nodes = [0], [0]
        rospy.Subscriber('/move_base/goal', MoveBaseActionGoal,
                         lambda m: goals.__setitem__(0, goals[0] + 1), queue_size=100)
        rospy.Subscriber('/visualization_marker_array', MarkerArray,
                         lambda m: nodes.__setitem__(0, len(m.markers)), queue_size=1)
        maze = os.path.join(rospkg.RosPack().get_path('tavo_maze_sim'), 'maps', 'maze_16x16.yaml')
        sim = Process(find_binary('maze_sim_node', 'tavo_maze_sim'),
                      ['_map_yaml:=' + maze, '_speed:=' + SPEED, '_progress_period:=0'], env=env)
        procs.append(sim)
        node = Process(find_binary('tavo_explorer_node'), env=env)
        procs.append(node)

        began = time.time()
        samples = []  # (wall s, goals, nodes, rss kB, threads, fds)
        while node.proc.poll() is None and time.time() - began < WALL_LIMIT:
            s = proc_stats(node.proc.pid)
            if s:
                samples.append((time.time() - began, goals[0], nodes[0], s['rss_kb'],
                                s['threads'], s['fds']))
            time.sleep(0.25)
        rc = node.wait(10)
        wall = time.time() - began
        time.sleep(0.5)
        if rc is None:
            print('soak: FAIL the node did not end within %.0f s (%d goals sent)'
                  % (WALL_LIMIT, goals[0]))
            return 1

        warn = [t for t in node.texts('WARN') if t.startswith('Maximum number of iterations')]
        after = [x for x in samples if x[1] >= WARM_UP]
        if not after:
            print('soak: FAIL the node ended (status %s) after %d goals, before the warm-up of %d '
                  'was over: nothing to measure' % (rc, goals[0], WARM_UP))
            return 1
        base = after[0]
        last = samples[-1]
        peak_rss = max(x[3] for x in after)
        threads_held, thread_counts = steady_threads([(x[1], x[4]) for x in samples], WARM_UP,
                                                     GOALS)
        grown_nodes = last[2] - base[2]
        allowance_kb = SLACK_KB + grown_nodes * PER_NODE / 1024.0
        checks = [
            ('exit status 0', rc == 0),
            ('%d goals on /move_base/goal' % GOALS, goals[0] == GOALS),
            ('Warn line says %d' % GOALS,
             warn == ['Maximum number of iterations reached: %d\nExplorer will be closed now!'
                      % GOALS]),
            ('threads constant from goal %d to goal %d' % (WARM_UP, GOALS - 2), threads_held),
            ('descriptors constant after the warm-up (within 2)',
             max(x[5] for x in after) - base[5] <= 2),
            ('memory growth within the allowance', peak_rss - base[3] <= allowance_kb),
        ]
        print('soak: %d goals in %.0f s wall at speed %s in maze_16x16; %d samples' % (
            goals[0], wall, SPEED, len(samples)))
        print('soak: visited nodes %d at goal %d, %d at the end (+%d)' % (
            base[2], base[1], last[2], grown_nodes))
        print('soak: VmRSS %d kB at goal %d, %d kB at the end, peak %d kB: growth %d kB '
              '(allowance %.0f kB = %d kB + %d nodes x %d B)' % (
                  base[3], base[1], last[3], peak_rss, peak_rss - base[3], allowance_kb,
                  SLACK_KB, grown_nodes, PER_NODE))
        print('soak: threads %s from goal %d to goal %d, %s after the warm-up; open descriptors '
              '%d..%d (at goal %d: %d)' % (
                  thread_counts, WARM_UP, GOALS - 2, sorted({x[4] for x in after}),
                  min(x[5] for x in after), max(x[5] for x in after), base[1], base[5]))
        outcomes, reasons = {}, {}
        for t in node.texts():
            got = outcome(t)
            if got is None:
                continue
            state, why = got
            outcomes[state] = outcomes.get(state, 0) + 1
            if state != 'SUCCEEDED':
                reasons[why] = reasons.get(why, 0) + 1
        print('soak: outcomes %s, time-outs %d' % (
            outcomes, node.texts('WARN').count('Current goal will be canceled due to timeout')))
        print('soak: texts of unsuccessful outcomes %s' % sorted(
            reasons.items(), key=lambda kv: -kv[1])[:4])
        for name, ok in checks:
            print('soak: %s %s' % ('ok  ' if ok else 'FAIL', name))
        return 0 if all(ok for _, ok in checks) else 1
    finally:
        for p in reversed(procs):
            p.stop()
        try:
            import rospy
            rospy.signal_shutdown('soak done')
        except ImportError:
            pass


if __name__ == '__main__':
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    sys.exit(main())
