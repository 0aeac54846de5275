#!/usr/bin/env python3
"""nr as an agent runs it: whole processes, each one reading the profile, opening the pinned TLS
connection and making its requests. Times `nr ai status`, `nr ai filaments` on the 1,000-spec
fixture, and a preview + apply of `adjust`; prints the median and spread of the wall time and the
largest peak RSS of each. The server runs in desktop mode on its own database and configuration
folder, with a stub approval dialog that allows. Loopback only.

usage: bench/nr/nr_bench.py <release build dir> [runs, default 50]
"""
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(argv, env, stdin=None):
    """One process: (seconds, peak RSS in KiB, stdout). The RSS is only the program's own when the
    program was started through /usr/bin/time (see peak_rss); a child forked from Python starts
    as a copy of the interpreter and keeps that high-water mark across exec."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, env=env,
                                stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                                stdout=out, stderr=err)
        if stdin is not None:
            proc.stdin.write(stdin)
            proc.stdin.close()
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        if proc.returncode != 0:
            raise SystemExit(f"{' '.join(argv)} failed: {err.read().decode()}")
        return elapsed, usage.ru_maxrss, out.read()


def peak_rss(argv, env, stdin=None):
    """The program's own peak RSS in KiB, measured by /usr/bin/time (a small parent)."""
    with tempfile.NamedTemporaryFile("r") as f:
        _, _, out = run(["/usr/bin/time", "-f", "%M", "-o", f.name] + argv, env, stdin)
        return int(f.read().split()[-1]), out


def api(port, method, path, body=None, headers=None):
    req = urllib.request.Request(f"http://127.0.0.1:{port}/api/v1{path}", method=method,
                                 data=None if body is None else json.dumps(body).encode(),
                                 headers={"Content-Type": "application/json", **(headers or {})})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.load(r)["data"]


def report(name, times, rss):
    ms = sorted(t * 1000 for t in times)
    q = statistics.quantiles(ms, n=10)
    peak = "n/a (no /usr/bin/time)" if rss is None else f"{rss / 1024:5.2f} MiB"
    print(f"{name:24s} median {statistics.median(ms):7.2f} ms   p10 {q[0]:7.2f}   p90 {q[-1]:7.2f}"
          f"   runs {len(ms)}   peak RSS {peak}")


def start_desk(binr, work):
    """The desktop server on the 1,000-spec fixture in work, AI access on, nr paired.
    Returns (env for nr, server port, server process)."""
    db = os.path.join(work, "norrin.db")
    subprocess.run([os.path.join(binr, "filament_fixture"), db], check=True,
                   stdout=subprocess.DEVNULL)
    stubs = os.path.join(work, "stubs")
    os.makedirs(stubs)
    with open(os.path.join(stubs, "zenity"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(stubs, "zenity"), 0o755)
    env = {"XDG_CONFIG_HOME": os.path.join(work, "config"), "HOME": work,
           "PATH": stubs + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
    port = free_port()
    server_env = dict(env, APP_RUNTIME_MODE="desktop", APP_NO_BROWSER="1", APP_DB_PATH=db,
                      APP_ADDR=f"127.0.0.1:{port}", APP_HTTP_MODE="release", DISPLAY=":0")
    log = open(os.path.join(work, "server.log"), "w")
    server = subprocess.Popen([os.path.join(binr, "server")], env=server_env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
    local = {"X-NR-Settings": "1", "Origin": f"http://127.0.0.1:{port}"}
    for _ in range(200):
        try:
            if api(port, "GET", "/system/ai", headers=local)["available"]:
                break
        except OSError:
            pass
        time.sleep(0.05)
    else:
        server.terminate()
        raise SystemExit("the AI channel never came up; see " + log.name)
    api(port, "PUT", "/system/ai", {"mode": "stock"}, local)
    run([os.path.join(binr, "nr"), "ai", "connect"], env)
    return env, port, server


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    binr = os.path.join(build, "bin")
    nr = os.path.join(binr, "nr")
    work = tempfile.mkdtemp(prefix="nr-bench-")
    server = None
    try:
        env, port, server = start_desk(binr, work)
        item = api(port, "POST", "/accessories",
                   {"category": "打印配件", "name": "喷嘴", "unit": "个", "quantity": 1000})
        item_id = str(item["created_item_id"])
        size = len(run([nr, "ai", "filaments"], env)[2])
        print(f"nr binary {os.path.getsize(nr)} bytes; filaments answer {size} bytes")

        has_time = os.access("/usr/bin/time", os.X_OK)
        adjust = [nr, "ai", "adjust", "--id", item_id, "--input", "-"]
        apply = [nr, "ai", "apply", "--input", "-"]

        def body(i):
            return json.dumps({"mode": "delta", "delta": -1 if i % 2 == 0 else 1}).encode()

        for name, argv in (("nr ai status", [nr, "ai", "status"]),
                           ("nr ai filaments", [nr, "ai", "filaments"])):
            times = [run(argv, env)[0] for _ in range(runs)]
            rss = max(peak_rss(argv, env)[0] for _ in range(5)) if has_time else None
            report(name, times, rss)
        times = []
        for i in range(runs):
            t0, _, plan = run(adjust, env, body(i))
            t1, _, _ = run(apply, env, plan)
            times.append(t0 + t1)
        rss = None
        if has_time:
            rss = 0
            for i in range(5):
                r0, plan = peak_rss(adjust, env, body(i))
                r1, _ = peak_rss(apply, env, plan)
                rss = max(rss, r0, r1)
        report("adjust preview + apply", times, rss)
    finally:
        if server is not None:
            server.terminate()
            server.wait(10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
