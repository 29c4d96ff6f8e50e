#!/usr/bin/python3
"""Self-test of make bench's outcome-to-next-goal figures on hand-written run records and
log lines: a delay counts as direct only when the very next cycle sent the next goal after an
outcome move_base reported, and every delay counts over all cycles."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_figures as figures  # noqa: E402
import bench_runs as runs  # noqa: E402
import bench_tables as tables  # noqa: E402


def line(ros_time, text=figures.NO_GOAL_LINE, level=" INFO"):
    # As rosconsole prints it under /use_sim_time (wall stamp, ROS stamp), colours stripped.
    return f"[{level}] [1797870438.805601330, {ros_time:.9f}]: {text}\n"


def goal(sent, ended, outcome):
    return {"sent": sent, "ended": ended, "outcome": outcome}


# name, goals, log text, want all delays, want direct delays (None: not measurable)
CASES = [
    ("next goal at once after each outcome",
     [goal(1.0, 5.0, "SUCCEEDED"), goal(5.04, 9.0, "ABORTED"), goal(9.05, None, "RUNNING")],
     "", [0.04, 0.05], [0.04, 0.05]),
    ("a rejected candidate and its pause between outcome and next goal",
     [goal(1.0, 5.0, "ABORTED"), goal(5.58, 7.0, "SUCCEEDED"), goal(7.03, None, "RUNNING")],
     line(5.03, "Goal rejected since it is too close to a visited node", " WARN") + line(5.03),
     [0.58, 0.03], [0.03]),
    ("the node's clock a step behind the simulator's at the no-goal line",
     [goal(1.0, 5.0, "SUCCEEDED"), goal(5.55, None, "RUNNING")], line(4.99), [0.55], []),
    ("no-goal cycles before the goal was sent do not count against its outcome",
     [goal(1.6, 3.0, "SUCCEEDED"), goal(3.05, None, "RUNNING")], line(0.5) + line(1.05),
     [0.05], [0.05]),
    ("a time-out: the next goal replaces the cancelled one",
     [goal(1.0, 16.04, "PREEMPTED"), goal(16.04, 20.0, "SUCCEEDED"), goal(20.04, None, "ABORTED")],
     "", [0.0, 0.04], [0.04]),
    ("a goal aborted on arrival ends when it is sent",
     [goal(1.0, 1.0, "ABORTED"), goal(1.06, None, "RUNNING")], "", [0.06], [0.06]),
    ("no-goal lines without a ROS time stamp: direct is not measurable",
     [goal(1.0, 5.0, "SUCCEEDED"), goal(5.6, None, "RUNNING")],
     "[ INFO] [1797870438.805601330]: " + figures.NO_GOAL_LINE + "\n", [0.6], None),
]


def close(got, want):
    if got is None or want is None:
        return got is want
    return len(got) == len(want) and all(abs(g - w) < 1e-9 for g, w in zip(got, want))


def main():
    bad = 0
    for name, goals, log, want_all, want_direct in CASES:
        got_all, got_direct = figures.dispatch_delays(goals, figures.no_goal_stamps(log))
        if not (close(got_all, want_all) and close(got_direct, want_direct)):
            bad += 1
            print(f"FAIL {name}: got all {got_all}, direct {got_direct}; want all {want_all}, "
                  f"direct {want_direct}")
    # A table cell: no figure is "n/a", an empty list "-", else median / max.
    for delays, want in ((None, "n/a"), ([], "-"), ([0.5, 0.01, 0.03], "0.03 / 0.50")):
        if tables.delay_text(delays) != want:
            bad += 1
            print(f"FAIL delay_text({delays}): got {tables.delay_text(delays)!r}, want {want!r}")
    # A launch whose master lost its port to another process is run again on a new port.
    taken = [("ERROR: Unable to start XML-RPC server, port 47165 is already in use\n", True),
             ("auto-starting new master\nprocess[master]: started with pid [1]\n", False)]
    for text, want in taken:
        if bool(runs.PORT_TAKEN.search(text)) != want:
            bad += 1
            print(f"FAIL PORT_TAKEN on {text!r}: want {want}")
    # A run that went on past its budget is scored as if it had stopped there.
    rec = {"sim_time": 30.0, "wall_time": 3.0, "end_reason": "shutdown",
           "coverage": [[0, 0.1, 0.0], [10, 0.5, 0.1], [20, 0.9, 0.2], [30, 1.0, 0.3]],
           "goals": [goal(1.0, 9.0, "SUCCEEDED"), goal(9.1, 21.0, "ABORTED"),
                     goal(21.1, 29.0, "SUCCEEDED")]}
    log = (line(9.0, "Started driving") + "x: 1\ny: 2\n" + line(20.0, "Started driving") +
           line(29.5, figures.END_LINE + " 3 goals"))
    cut = figures.record_until(rec, 20.0)
    until = figures.log_until(log, 20.0)
    run_on = [
        ("coverage up to the budget", [s[0] for s in cut["coverage"]], [0, 10, 20]),
        ("goals sent by the budget, the last one still running",
         [(g["sent"], g["ended"], g["outcome"]) for g in cut["goals"]],
         [(1.0, 9.0, "SUCCEEDED"), (9.1, None, "RUNNING")]),
        ("sim and wall time at the budget", (cut["sim_time"], cut["wall_time"]), (20.0, 2.0)),
        ("the whole record untouched", len(rec["goals"]), 3),
        ("a record within its budget is itself", figures.record_until(rec, 40.0) is rec, True),
        ("the log up to the first line after the budget, unstamped lines kept",
         until.endswith("x: 1\ny: 2\n" + line(20.0, "Started driving")), True),
        ("no end within the budget", figures.END_LINE in until, False),
        ("the end's time from the whole log", figures.end_time(log), 29.5),
        ("no end line, no end time", figures.end_time(until), None),
    ]
    for name, got, want in run_on:
        if got != want:
            bad += 1
            print(f"FAIL {name}: got {got!r}, want {want!r}")
    total = len(CASES) + 3 + len(taken) + len(run_on)
    print(f"{total - bad} of {total} bench cases right")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
