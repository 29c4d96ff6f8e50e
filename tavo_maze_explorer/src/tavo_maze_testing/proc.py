"""Process helpers of the tests and tools, without ROS: a free loopback port, console output
without terminal escape codes, and ending a process group started in a session of its own.

Also a command line for the shell tools:
  python3 -m tavo_maze_testing.proc free-port     prints a free port
  python3 -m tavo_maze_testing.proc strip-ansi    copies stdin to stdout without escape codes
"""
import os
import re
import signal
import socket
import subprocess
import sys

# CSI sequences (colours, cursor moves) and OSC sequences (roslaunch sets the terminal title
# with one), the latter ended by BEL or by ESC \.
ANSI = re.compile(r'\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)')


def strip_ansi(text):
    return ANSI.sub('', text)


def free_port():
    """A TCP port on loopback that nobody listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def popen_session(args, **kwargs):
    """subprocess.Popen of args in a session (and process group) of its own, with SIGINT at its
    default action whatever this process inherited, so that end_group can end it gently.

    A shell without job control starts background jobs with SIGINT ignored and children inherit
    that: Python (roslaunch) then installs no handler and sleep(1) shrugs it off, so end_group's
    SIGINT would turn into a SIGKILL. env(1) resets it just before the exec, where a preexec_fn
    would run Python in a forked child of a threaded test."""
    return subprocess.Popen(['env', '--default-signal=INT', '--'] + list(args),
                            start_new_session=True, **kwargs)


def _signal_group(pgid, sig):
    try:
        os.killpg(pgid, sig)
        return True
    except (ProcessLookupError, PermissionError):
        return False


def end_group(proc, grace, sig=signal.SIGINT):
    """Ends proc (started with popen_session) and everything in its process
    group: `sig` to the group, SIGKILL after `grace` seconds if proc is still there, and SIGKILL
    to whatever else is left in the group (roslaunch's children may outlive it). Returns proc's
    exit status."""
    if proc.poll() is None:
        _signal_group(proc.pid, sig)
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            _signal_group(proc.pid, signal.SIGKILL)
            proc.wait()
    _signal_group(proc.pid, signal.SIGKILL)
    return proc.returncode


def proc_stats(pid):
    """Resident memory (kB), thread and open-descriptor counts of a live process, from /proc;
    None once it is gone."""
    try:
        rss = 0
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    rss = int(line.split()[1])
        return {'rss_kb': rss, 'threads': len(os.listdir('/proc/%d/task' % pid)),
                'fds': len(os.listdir('/proc/%d/fd' % pid))}
    except (FileNotFoundError, ProcessLookupError):
        return None


def steady_threads(samples, warm_up, goals):
    """Whether a node's thread count held still over a run of `goals` goals. `samples` are
    (goals sent so far, threads) pairs taken over the whole run. Only those from `warm_up` goals
    on count, since roscpp starts some threads lazily (connections, timers, the first service
    call), and only those before the second-to-last goal: once the last outcome is in, the node
    ends its threads one by one while its process is still there, and the goal count seen by a
    subscriber may lag the node's by one. Returns (held, sorted distinct counts); no sample in
    that window is a failure, not a pass."""
    counts = sorted({t for g, t in samples if warm_up <= g < goals - 1})
    return len(counts) == 1, counts


def main(argv):
    if argv == ['free-port']:
        print(free_port())
        return 0
    if argv == ['strip-ansi']:
        # Line by line, so that a pipeline shows progress as it comes.
        for line in iter(sys.stdin.readline, ''):
            sys.stdout.write(strip_ansi(line))
            sys.stdout.flush()
        return 0
    print('usage: python3 -m tavo_maze_testing.proc free-port|strip-ansi', file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
