"""Runs a command as a child process in a session of its own, so that on a time-out the whole
group (roslaunch and the nodes it started) is ended, and returns its exit status and output
without colour codes."""
import os
import re
import signal
import subprocess

ANSI = re.compile(r'\x1b\[[0-9;]*m|\x1b\][^\x07]*\x07')


def run(args, timeout, env=None):
    """Returns (exit status, output lines); the status is None when the time-out ended it."""
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                            start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
        rc = proc.returncode
    except subprocess.TimeoutExpired:
        rc = None
        for sig in (signal.SIGINT, signal.SIGKILL):
            try:
                os.killpg(proc.pid, sig)
            except ProcessLookupError:
                break
            try:
                out, _ = proc.communicate(timeout=10)
                break
            except subprocess.TimeoutExpired:
                out = b''
    # roslaunch's children may outlive it in the group; none of them is ours to keep.
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    text = ANSI.sub('', out.decode('utf-8', 'replace'))
    return rc, text.splitlines()
