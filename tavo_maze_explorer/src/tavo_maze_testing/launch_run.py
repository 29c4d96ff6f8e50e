"""Runs a command as a child process in a session of its own, so that on a time-out the whole
group (roslaunch and the nodes it started) is ended, and returns its exit status and output
without colour codes."""
import subprocess
import tempfile

from tavo_maze_testing.proc import end_group, popen_session, strip_ansi


def run(args, timeout, env=None):
    """Returns (exit status, output lines); the status is None when the time-out ended it."""
    # Output into a file, not a pipe: nothing can block on a full pipe while the group ends.
    with tempfile.TemporaryFile() as out:
        proc = popen_session(args, stdout=out, stderr=subprocess.STDOUT, env=env)
        try:
            proc.wait(timeout=timeout)
            rc = proc.returncode
        except subprocess.TimeoutExpired:
            rc = None
        # roslaunch's children may outlive it in the group; none of them is ours to keep.
        end_group(proc, 10)
        out.seek(0)
        text = strip_ansi(out.read().decode('utf-8', 'replace'))
    return rc, text.splitlines()
