#!/usr/bin/env python3
"""nr mcp as an MCP client starts it: the time from starting the process to the answer of the
first tools/list (after initialize), and, in a running session, a preview_adjust + apply_plan
round trip (no elicitation, so apply_plan applies as nr apply does). Prints medians and spread,
and the peak RSS of a whole session (start, list, one preview and apply) measured by
/usr/bin/time. Same server set-up as nr_bench.py.

usage: bench/nr/mcp_bench.py <release build dir> [runs, default 50]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nr_bench  # noqa: E402

INIT = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                   "clientInfo": {"name": "bench", "version": "1"}}}
LIST = {"jsonrpc": "2.0", "id": 1, "method": "tools/list"}


def line(msg):
    return (json.dumps(msg) + "\n").encode()


def call(n, name, args):
    return {"jsonrpc": "2.0", "id": n, "method": "tools/call",
            "params": {"name": name, "arguments": args}}


class Session:
    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def ask(self, msg):
        self.proc.stdin.write(line(msg))
        self.proc.stdin.flush()
        answer = json.loads(self.proc.stdout.readline())
        if "error" in answer or answer.get("result", {}).get("isError"):
            raise SystemExit(f"nr mcp refused {msg.get('method')}: {answer}")
        return answer

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    binr = os.path.join(build, "bin")
    nr = os.path.join(binr, "nr")
    work = tempfile.mkdtemp(prefix="mcp-bench-")
    server = None
    try:
        env, port, server = nr_bench.start_desk(binr, work)
        item = nr_bench.api(port, "POST", "/accessories",
                            {"category": "打印配件", "name": "喷嘴", "unit": "个", "quantity": 1000})
        item_id = item["created_item_id"]

        def adjust(i):
            return {"id": item_id, "input": {"mode": "delta", "delta": -1 if i % 2 == 0 else 1}}

        first = []
        for _ in range(runs):
            start = time.perf_counter()
            s = Session([nr, "mcp"], env)
            s.ask(INIT)
            s.ask(LIST)
            first.append(time.perf_counter() - start)
            s.close()

        s = Session([nr, "mcp"], env)
        s.ask(INIT)
        rounds = []
        for i in range(runs):
            start = time.perf_counter()
            preview = s.ask(call(2 * i + 2, "preview_adjust", adjust(i)))
            plan = preview["result"]["structuredContent"]["plan"]
            s.ask(call(2 * i + 3, "apply_plan", {"plan": plan}))
            rounds.append(time.perf_counter() - start)
        s.close()

        rss = None
        if os.access("/usr/bin/time", os.X_OK):
            rss = 0
            for i in range(5):
                with tempfile.NamedTemporaryFile("r") as f:
                    s = Session(["/usr/bin/time", "-f", "%M", "-o", f.name, nr, "mcp"], env)
                    s.ask(INIT)
                    s.ask(LIST)
                    plan = s.ask(call(2, "preview_adjust", adjust(i)))["result"]
                    s.ask(call(3, "apply_plan", {"plan": plan["structuredContent"]["plan"]}))
                    s.close()
                    rss = max(rss, int(f.read().split()[-1]))
        nr_bench.report("start to tools/list", first, None)
        nr_bench.report("preview + apply_plan", rounds, rss)
    finally:
        if server is not None:
            server.terminate()
            server.wait(10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
