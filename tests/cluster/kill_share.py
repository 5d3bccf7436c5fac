#!/usr/bin/env python3
"""kill_share.py ROOT_PID GLOB [--env K=V]... [--arg A]... [--signal STOP|CONT]

A machine that dies under one share's run: waits (at most 120 s) until a file matches GLOB,
then kills with SIGKILL, all at once, every process below ROOT_PID (a process the test started;
0: any process, for a scheduler's job whose processes are no descendants of the test's, as long
as one K=V names something of the test's own, its temporary folder) whose environment holds
each K=V and whose arguments include each A. Prints how many it killed; exits 1 when GLOB never
matched or no process did. --signal sends SIGSTOP or SIGCONT instead, to hold a share in the
middle of a file and let it go on."""
import glob
import os
import signal
import sys
import time

root = int(sys.argv[1])
pattern = sys.argv[2]
envs, args = [], []
sent = signal.SIGKILL
rest = sys.argv[3:]
for flag, value in zip(rest[::2], rest[1::2]):
    if flag == "--signal":
        sent = getattr(signal, "SIG" + value)
    else:
        (envs if flag == "--env" else args).append(value.encode())


def read(pid, name):
    try:
        with open("/proc/%d/%s" % (pid, name), "rb") as f:
            return f.read()
    except OSError:
        return b""


def below(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read(int(entry), "stat")
            if stat:
                parent = int(stat[stat.rindex(b")") + 2:].split()[1])
                children.setdefault(parent, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


deadline = time.monotonic() + 120
while not glob.glob(pattern):
    if time.monotonic() > deadline:
        sys.exit("kill_share: nothing matched %s" % pattern)
    time.sleep(0.002)
victims = []
candidates = below(root) if root else [int(e) for e in os.listdir("/proc") if e.isdigit() and int(e) != os.getpid()]
for pid in candidates:
    environ = read(pid, "environ").split(b"\0")
    argv = read(pid, "cmdline").split(b"\0")
    if all(e in environ for e in envs) and all(a in argv for a in args):
        victims.append(pid)
for pid in victims:
    try:
        os.kill(pid, sent)
    except ProcessLookupError:
        pass
print("kill_share: sent %s to %d processes" % (signal.Signals(sent).name, len(victims)))
sys.exit(0 if victims else 1)
