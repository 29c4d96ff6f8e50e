#!/usr/bin/python3
"""Generated bad input for a running tavo_explorer_node: a few thousand reconfigure requests
(unknown and real names, wrong types, duplicates, out-of-range, NaN and infinite doubles, empty
and very long strings) sent from several threads to ~set_parameters, and global keys of every
wrong type set before start. The node must never die, every answer must hold the clamped values
the bounds give, and it must go on exploring and counting afterwards. Clock at 100x."""
import math
import os
import random
import re
import string
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import rospy
import rostest
from dynamic_reconfigure.msg import (BoolParameter, Config, DoubleParameter, IntParameter,
                                     StrParameter)
from dynamic_reconfigure.srv import Reconfigure

from tavo_maze_testing.explorer_world import NAME, ExplorerWorld

INTS = {'timeout': (10, 60), 'max_iter': (0, 1000), 'max_reject': (0, 10),
        'rand_angle': (0, 220)}
DOUBLES = {'dist_wall': (0.0, 2.0), 'dist_watchout': (1.0, 5.0), 'max_dist': (2.0, 5.0),
           'range_visited_node': (0.0, 4.0)}
BOOLS = ['show_marker', 'show_nodes']
STRS = ['robot_frame', 'map_frame']
REAL = list(INTS) + list(DOUBLES) + BOOLS + STRS
# A NaN for these is refused by the node: the answer keeps the value in force (which one depends
# on the order the threads' requests arrive in), so only its bounds are checked.
NAN_REFUSED = {'dist_wall', 'dist_watchout', 'range_visited_node'}
REFUSED = object()
GOOD = Config(ints=[IntParameter('max_iter', 1000)],
              doubles=[DoubleParameter('max_dist', 2.5), DoubleParameter('range_visited_node', 1.0)],
              strs=[StrParameter('map_frame', 'map'), StrParameter('robot_frame', 'base_link')])
REQUESTS = 2000
THREADS = 8


def clamp(v, lo, hi):
    # The generated server compares with > and <, so NaN passes unchanged.
    return hi if v > hi else lo if v < lo else v


def same(a, b):
    return (isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b)) \
        or a == b


class Generator(object):
    def __init__(self, seed):
        self.r = random.Random(seed)

    def name(self):
        r = self.r
        return r.choice(REAL * 3 + ['', ' ', 'x' * 5000, 'timeout ', 'MAX_ITER', 'groups',
                                    ''.join(r.choice(string.printable) for _ in range(r.randint(1, 30))),
                                    '\u00e9t\u00e9/\u2603'])

    def value(self, kind, name):
        r = self.r
        if kind == 'int':
            if name == 'max_iter':
                # The node must keep running: never below what it could have sent by now.
                return r.choice([900, 999, 1000, 1001, 2 ** 31 - 1, r.randint(900, 10 ** 6)])
            return r.choice([-2 ** 31, 2 ** 31 - 1, -1, 0, 9, 10, 60, 61, 220, 221,
                             r.randint(-10 ** 6, 10 ** 6)])
        if kind == 'double':
            return r.choice([float('nan'), float('inf'), -float('inf'), 1e308, -1e308, 0.0, -0.0,
                             5e-324, 1.9999999, 5.0000001, r.uniform(-100, 100)])
        if kind == 'bool':
            return r.random() < 0.5
        return r.choice(['', 'x' * r.choice([1, 255, 100000]), '/map', 'map', 'base_link',
                         'odom', ' ', '\u2603', ''.join(r.choice(string.printable)
                                                      for _ in range(r.randint(1, 40)))])

    def request(self):
        c = Config()
        for _ in range(self.r.randint(0, 8)):
            kind = self.r.choice(['int', 'double', 'bool', 'str'])
            n = self.name()
            v = self.value(kind, n)
            {'int': c.ints, 'double': c.doubles, 'bool': c.bools, 'str': c.strs}[kind].append(
                {'int': IntParameter, 'double': DoubleParameter, 'bool': BoolParameter,
                 'str': StrParameter}[kind](n, v))
        return c


def values(config):
    out = {}
    for group in (config.ints, config.doubles, config.bools, config.strs):
        for p in group:
            out.setdefault(p.name, p.value)
    return out


def expected(request):
    """What the answer must hold for the names the request sets with the right type: the first
    entry of that name counts, clamped to the bounds."""
    out = {}
    for name, lst, table in [(n, request.ints, INTS) for n in INTS] + \
            [(n, request.doubles, DOUBLES) for n in DOUBLES] + \
            [(n, request.bools, None) for n in BOOLS] + [(n, request.strs, None) for n in STRS]:
        for p in lst:
            if p.name == name:
                if name in NAN_REFUSED and math.isnan(p.value):
                    out[name] = REFUSED
                else:
                    out[name] = clamp(p.value, *table[name]) if table else p.value
                break
    return out


class BadInputReconf(ExplorerWorld):
    CLOCK_RATE = 100.0

    def check_answer(self, request, answer):
        got = values(answer)
        for name in REAL:
            self.assertIn(name, got)
        for name, (lo, hi) in list(INTS.items()) + list(DOUBLES.items()):
            v = got[name]
            self.assertTrue((lo <= v <= hi) or (name not in NAN_REFUSED and
                                                isinstance(v, float) and math.isnan(v)),
                            '%s = %r outside [%r, %r]' % (name, v, lo, hi))
        for name, v in expected(request).items():
            if v is REFUSED:
                continue  # bounded and not NaN: checked above
            self.assertTrue(same(got[name], v), '%s: sent %r, got %r' % (
                name, [p for p in request.ints + request.doubles + request.bools + request.strs
                       if p.name == name][:1], got[name]))

    def test_generated_reconfigure_requests(self):
        seed = int(os.environ.get('BADINPUT_SEED', time.time()))
        print('reconfigure sweep seed %d' % seed)
        gen = Generator(seed)
        requests = [gen.request() for _ in range(REQUESTS)]
        rospy.set_param(NAME + '/max_iter', 1000)
        self.start_server('succeed:0.5')
        p = self.start_node()
        self.wait_started(p, 1)
        rospy.wait_for_service(NAME + '/set_parameters', 10)
        local = threading.local()

        def call(req):
            if not hasattr(local, 'proxy'):
                local.proxy = rospy.ServiceProxy(NAME + '/set_parameters', Reconfigure,
                                                 persistent=True)
            return req, local.proxy(req).config

        began = time.time()
        with ThreadPoolExecutor(THREADS) as pool:
            answers = list(pool.map(call, requests))
        took = time.time() - began
        self.assertIsNone(p.proc.poll(), p.raw[-20:])
        for req, answer in answers:
            self.check_answer(req, answer)
        sent = len(self.goals)

        proxy = rospy.ServiceProxy(NAME + '/set_parameters', Reconfigure)
        self.check_answer(GOOD, proxy(GOOD).config)
        self.wait_started(p, self.count(p, 'Started driving to goal: ') + 3)
        stop = Config(ints=[IntParameter('max_iter', -5)])
        answer = proxy(stop).config
        self.assertEqual(values(answer)['max_iter'], 0)
        # The node ends at the next cycle; its count is every goal it sent, before and after.
        self.assertEqual(p.wait(30), 0, p.raw[-20:])
        final = re.match(r'Maximum number of iterations reached: (\d+)\n', p.texts('WARN')[-1])
        self.assertTrue(final, p.texts('WARN')[-1])
        self.assert_clean_end(p, int(final.group(1)))
        self.assertGreaterEqual(len(self.goals) - sent, 3)
        self.assert_nodes_grow(3)
        kinds = {'nan': 0, 'inf': 0, 'long': 0, 'empty': 0, 'dup': 0, 'unknown': 0}
        for req in requests:
            names = [q.name for q in req.ints + req.doubles + req.bools + req.strs]
            kinds['dup'] += len(names) != len(set(names))
            kinds['unknown'] += any(n not in REAL for n in names)
            kinds['nan'] += any(math.isnan(q.value) for q in req.doubles)
            kinds['inf'] += any(math.isinf(q.value) for q in req.doubles)
            kinds['long'] += any(len(q.value) >= 100000 for q in req.strs)
            kinds['empty'] += not names
        print('reconfigure sweep: %d requests from %d threads in %.1f s, all answered and '
              'clamped; with NaN %d, infinity %d, 100k strings %d, duplicates %d, unknown names '
              '%d, empty %d; %d goals during, %d after' % (
                  REQUESTS, THREADS, took, kinds['nan'], kinds['inf'], kinds['long'],
                  kinds['dup'], kinds['unknown'], kinds['empty'], sent, len(self.goals) - sent))

    def test_global_keys_of_every_wrong_type(self):
        # Each variant gives all thirteen keys a type the node cannot read into its member.
        wrong = {
            'int': ['12', '3', True, [1], {'a': 1}, 'x' * 100000],
            'double': ['2.5', True, [1.0], {'a': 1.0}, '', 'nan'],
            'bool': [1, 'true', 0.5, [True], {}, 'x' * 100000],
            'str': [5, 1.5, True, ['map'], {'a': 'map'}, 7],
        }
        keys = {'int': ['timeout', 'rand_angle', 'max_iter', 'max_reject'],
                'double': ['max_dist', 'range_visited_node', 'dist_wall', 'dist_watchout'],
                'bool': ['show_marker', 'show_nodes'],
                'str': ['explorer_type', 'map_frame', 'robot_frame']}
        for variant in range(6):
            with self.case(variant=variant):
                for kind, names in keys.items():
                    for k in names:
                        rospy.set_param('/' + k, wrong[kind][variant])
                rospy.set_param(NAME + '/max_iter', 3)
                self.start_server('succeed:0.5')
                p = self.start_node()
                self.assert_clean_end(p, 3)
                self.assertIn('Config of explorer: \n\t map_frame: map\n\t robot_frame: base_link'
                              '\n\t max_dist: 2.5\n\t rand_angle: 90', p.texts('INFO'))
                self.assertIn('Shutting down %s of Type ' % NAME, p.texts('INFO'))


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_explorer', 'badinput_reconf_test', BadInputReconf)
