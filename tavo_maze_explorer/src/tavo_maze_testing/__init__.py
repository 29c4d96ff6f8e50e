"""Fixtures shared by the tests and tools of tavo_maze_explorer and tavo_maze_sim.

proc: ROS-free process helpers (free port, colour-code stripping, ending a process group).
node_harness, explorer_world, launch_run: the explorer as a child process of a test.
"""
