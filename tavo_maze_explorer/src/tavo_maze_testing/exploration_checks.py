"""Checks of a whole exploration of a tavo_maze_sim maze, shared by the end-to-end tests of the
explorers that drive it. A mixin for unittest.TestCase: the test fills self.goals
(MoveBaseActionGoal), self.results (MoveBaseActionResult) and self.seen (the floats of
/coverage/seen) from its subscribers."""
import math
import time

ABORTED = 4  # actionlib_msgs/GoalStatus.ABORTED


class ExplorationChecks(object):

    def assert_one_end_line(self, node, prefix):
        """The node logged exactly one Info line '<prefix><n> goals'; returns n."""
        ends = [t for t in node.texts('INFO') if t.startswith(prefix)]
        self.assertEqual(len(ends), 1, node.raw[-30:])
        n = int(ends[0][len(prefix):].split()[0])
        self.assertEqual(ends[0], '%s%d goals' % (prefix, n))
        return n

    def assert_every_cell_seen(self, sim):
        """The simulator, still running, reports the whole maze seen. It publishes the seen
        share once a simulated second, so the last one may lag the run's end: up to 5 s of wall
        time for it."""
        deadline = time.time() + 5
        while (not self.seen or self.seen[-1] < 1.0) and time.time() < deadline:
            time.sleep(0.1)
        self.assertTrue(self.seen, 'no coverage published')
        self.assertGreaterEqual(self.seen[-1], 1.0, 'seen share at the end: %s' % self.seen[-1])
        self.assertIsNone(sim.proc.poll(), 'the simulator ended first: ' + str(sim.raw[-10:]))

    def assert_goals_finite_in_map(self):
        """Every goal sent is in the map frame, finite, with a unit orientation."""
        for g in self.goals:
            p = g.goal.target_pose
            self.assertEqual(p.header.frame_id, 'map')
            q = p.pose.orientation
            vals = [p.pose.position.x, p.pose.position.y, q.x, q.y, q.z, q.w]
            self.assertTrue(all(math.isfinite(v) for v in vals), p)
            self.assertAlmostEqual(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, places=6)

    def assert_none_aborted(self):
        aborted = [r.status.text for r in self.results if r.status.status == ABORTED]
        self.assertEqual(aborted, [])
