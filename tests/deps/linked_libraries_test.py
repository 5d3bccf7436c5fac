#!/usr/bin/env python3
"""Every shared library that brisola's installed programs, its encoder library and its help
control link (readelf -d, ldd) or load (/proc/PID/maps of a running conversion and of the
window on Qt's offscreen platform) must be named in the allow-list beside deps.sh.

usage: linked_libraries_test.py CMAKE BUILD_DIR CONFIG ALLOW_LIST WITH_GUI(0|1)
"""
import fnmatch
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

cmake, build, config, allow_path, with_gui = sys.argv[1:6]


def read_allow_list(path):
    names, paths = [], []
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if line and not line.startswith("#"):
            (paths if "/" in line else names).append(line)
    return names, paths


ALLOWED_NAMES, ALLOWED_PATHS = read_allow_list(allow_path)


def allowed(path, prefix):
    """A library of the installed tree itself, or one the allow-list names."""
    if os.path.realpath(path).startswith(os.path.realpath(prefix) + os.sep):
        return True
    if any(fnmatch.fnmatchcase(path, p) for p in ALLOWED_PATHS):
        return True
    stem = re.sub(r"\.so(\..*)?$", "", os.path.basename(path))
    return any(fnmatch.fnmatchcase(stem, p) for p in ALLOWED_NAMES)


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def linked(path, env):
    """(what the file names as NEEDED, what ldd resolves it all to, what ldd cannot find)."""
    dyn = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dyn)
    out = subprocess.run(["ldd", path], capture_output=True, text=True, env=env).stdout
    resolved, missing = [], []
    for line in out.splitlines():
        m = re.match(r"\s*(\S+) => (\S+)", line)
        if m:
            (missing.append(m.group(1)) if m.group(2) == "not" else resolved.append(m.group(2)))
        elif re.match(r"\s*/", line):
            resolved.append(line.split()[0])
    return needed, resolved, missing


def mapped_libraries(pid):
    libs = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            parts = line.split(None, 5)
            if len(parts) == 6 and parts[5].startswith("/"):
                path = parts[5].strip()
                if re.search(r"\.so(\.|$)", os.path.basename(path)) or is_elf_safe(path):
                    libs.add(path)
    return libs


def is_elf_safe(path):
    try:
        return os.path.isfile(path) and is_elf(path)
    except OSError:
        return False


def wave_header(rate, channels, frames):
    data = frames * channels * 2
    return (b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels * 2, channels * 2, 16) +
            b"data" + struct.pack("<I", data))


def tone(frames, start=0):
    return b"".join(struct.pack("<hh", int(8000 * math.sin((start + i) * 0.06)),
                                int(8000 * math.sin((start + i) * 0.04))) for i in range(frames))


def wait_for(pid, what, seconds):
    """The process's mapped libraries once `what` (a file name) is among them."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        libs = mapped_libraries(pid)
        if any(os.path.basename(p).startswith(what) for p in libs):
            return libs
        time.sleep(0.1)
    raise RuntimeError(f"{what} was not loaded within {seconds} s")


def main():
    faults = []
    work = tempfile.mkdtemp()
    try:
        prefix = os.path.join(work, "prefix")
        subprocess.run([cmake, "--install", build, "--prefix", prefix, "--config", config],
                       check=True, stdout=subprocess.DEVNULL)
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        env.update(HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
        env.setdefault("XDG_RUNTIME_DIR", work)

        binaries = [os.path.join(d, f) for d, _, files in os.walk(prefix) for f in files
                    if not os.path.islink(os.path.join(d, f)) and is_elf(os.path.join(d, f))]
        for b in sorted(binaries):
            needed, resolved, missing = linked(b, env)
            name = os.path.relpath(b, prefix)
            # A name it needs is ours when ldd finds it in the tree.
            faults += [f"{name} needs {n}, not in the allow-list" for n in needed if not allowed(n, prefix)
                       and not any(os.path.basename(r) == n and allowed(r, prefix) for r in resolved)]
            faults += [f"{name} links {r} (ldd), not in the allow-list" for r in resolved if not allowed(r, prefix)]
            faults += [f"{name}: ldd finds no {m}" for m in missing]
        print(f"{len(binaries)} installed binaries read")

        # A conversion from standard input, held open half way so the process is at work.
        rate, frames = 44100, 44100 * 4
        cli = subprocess.Popen([os.path.join(prefix, "bin", "brisola-cli"), "-q", "-", "-o",
                                os.path.join(work, "out.mp3")], stdin=subprocess.PIPE, env=env, cwd=work)
        try:
            cli.stdin.write(wave_header(rate, 2, frames) + tone(frames // 2))
            cli.stdin.flush()
            libs = wait_for(cli.pid, "liblame_enc", 30)
            time.sleep(0.3)
            libs |= mapped_libraries(cli.pid)
            cli.stdin.write(tone(frames - frames // 2, frames // 2))
            cli.stdin.close()
            if cli.wait(60) != 0 or os.path.getsize(os.path.join(work, "out.mp3")) == 0:
                faults.append(f"the conversion failed (exit {cli.returncode})")
        finally:
            if cli.poll() is None:
                cli.kill()
                cli.wait()
        faults += [f"a conversion loads {p}, not in the allow-list" for p in sorted(libs) if not allowed(p, prefix)]
        print(f"a conversion: {len(libs)} mapped libraries read")

        if with_gui == "1":
            genv = dict(env, QT_QPA_PLATFORM="offscreen")
            window = subprocess.Popen([os.path.join(prefix, "bin", "brisola")], env=genv, cwd=work,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                # The platform plug-in is loaded as the window is made; image and icon plug-ins as it is shown.
                libs = wait_for(window.pid, "libqoffscreen", 60)
                time.sleep(1.5)
                if window.poll() is not None:
                    faults.append(f"the window ended (exit {window.returncode}): {window.stderr.read().decode()}")
                else:
                    libs |= mapped_libraries(window.pid)
            finally:
                if window.poll() is None:
                    window.send_signal(signal.SIGKILL)
                window.wait()
            faults += [f"the window loads {p}, not in the allow-list" for p in sorted(libs) if not allowed(p, prefix)]
            print(f"the window: {len(libs)} mapped libraries read")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for f in faults:
        print("FAIL:", f)
    return 1 if faults else 0


sys.exit(main())
