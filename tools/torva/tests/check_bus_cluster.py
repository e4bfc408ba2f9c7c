#!/usr/bin/env python3
"""The market-data bus on a real three-node NATS JetStream cluster on loopback: torva record
publishes while the stream leader is killed and restarted, the mirror is killed and restarted
and the whole bus is down for a while; at the end the mirror's binary tick and bar files are
byte-identical to the recorder's, and torva subscribe reads records back."""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import toolrun  # noqa: E402

RECORD_SECONDS = 32
INSTRUMENTS = "rb2605,ag2606,IF2603,SR605,m2605,cu2605"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Node:
    def __init__(self, name, folder, nats_server):
        self.name, self.folder, self.nats_server = name, folder, nats_server
        self.client, self.route, self.http = free_port(), free_port(), free_port()
        self.process = None

    def configure(self, others):
        os.makedirs(os.path.join(self.folder, "js"), exist_ok=True)
        routes = ", ".join(f'"nats-route://127.0.0.1:{o.route}"' for o in others)
        with open(os.path.join(self.folder, "nats.conf"), "w") as f:
            f.write(f'server_name: "{self.name}"\nlisten: "127.0.0.1:{self.client}"\n'
                    f'http: "127.0.0.1:{self.http}"\n'
                    f'jetstream {{ store_dir: "{os.path.join(self.folder, "js")}" }}\n'
                    f'cluster {{ name: "torva"\n listen: "127.0.0.1:{self.route}"\n'
                    f' routes: [{routes}] }}\n')

    def start(self):
        log = open(os.path.join(self.folder, "nats.log"), "ab")
        self.process = subprocess.Popen([self.nats_server, "-c",
                                         os.path.join(self.folder, "nats.conf")],
                                        stdout=log, stderr=log, stdin=subprocess.DEVNULL)

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)

    def jsz(self):
        try:
            url = f"http://127.0.0.1:{self.http}/jsz?accounts=true&streams=true"
            with urllib.request.urlopen(url, timeout=2) as reply:
                return json.load(reply)
        except (OSError, ValueError):
            return {}

    def meta_leader(self):
        meta = self.jsz().get("meta_cluster", {})
        return meta.get("leader") if meta.get("cluster_size") == 3 else None

    def stream_leader(self):
        try:
            data = self.jsz()
            for account in data.get("account_details", []):
                for stream in account.get("stream_detail", []):
                    if stream.get("name") == "TORVA":
                        return stream.get("cluster", {}).get("leader")
        except (OSError, ValueError):
            return None
        return None


def data_files(root):
    found = {}
    for top in ("TickBinary", "KLineBinary"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, root)] = f.read()
    return found


def main():
    args = toolrun.parse_args(__doc__)
    nats_server = os.environ.get("NATS_SERVER", "/usr/sbin/nats-server")
    if not os.access(nats_server, os.X_OK):
        print("nats-server not installed: skipped")
        sys.exit(77)
    work = os.path.abspath(args.work)
    toolrun.fresh_directory(work)
    failures = []
    check = lambda cond, what: toolrun.check(cond, what, failures)  # noqa: E731
    torva = toolrun.Torva(args)
    nodes = [Node(f"n{i}", os.path.join(work, f"n{i}"), nats_server) for i in (1, 2, 3)]
    for node in nodes:
        node.configure([o for o in nodes if o is not node])
        node.start()
    # A new cluster first elects its metadata leader; the faults start from a formed cluster.
    formed = time.monotonic() + 90
    while time.monotonic() < formed and not any(n.meta_leader() for n in nodes):
        time.sleep(0.3)
    check(any(n.meta_leader() for n in nodes), "the three nodes form a JetStream cluster")
    bus = ",".join(f"nats://127.0.0.1:{n.client}" for n in nodes)
    recorded, mirrored = os.path.join(work, "recorder"), os.path.join(work, "mirror")
    logs = {name: open(os.path.join(work, name + ".log"), "w+b") for name in ("record", "mirror")}
    front = subprocess.Popen(torva.command + ["front", "--port", "0", "--speed", "30", "--start",
                                              "20260302-09:00:00", "--instruments", INSTRUMENTS,
                                              "--seconds", str(RECORD_SECONDS + 30)],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL)
    mirror = None
    record = None

    def start_mirror():
        return subprocess.Popen(torva.command + ["mirror", "--from", bus, "--data", mirrored],
                                stdout=logs["mirror"], stderr=logs["mirror"],
                                stdin=subprocess.DEVNULL)
    try:
        address = re.search(r"tcp://127\.0\.0\.1:\d+", front.stdout.readline().decode()).group(0)
        mirror = start_mirror()
        record = subprocess.Popen(torva.command + [
            "record", "--front", address, "--data", recorded, "--instruments", INSTRUMENTS,
            "--seconds", str(RECORD_SECONDS), "--publish", bus, "--publish-wait", "40"],
            stdout=logs["record"], stderr=logs["record"], stdin=subprocess.DEVNULL)
        started = time.monotonic()

        def at(second):
            time.sleep(max(0.0, started + second - time.monotonic()))

        at(3)
        leader = None
        while leader is None and time.monotonic() < started + 15:
            leader = next((l for l in (n.stream_leader() for n in nodes) if l), None)
            time.sleep(0.3)
        check(leader is not None, f"the stream has a leader ({leader})")
        victim = next((n for n in nodes if n.name == leader), nodes[0])
        killed = time.monotonic() - started
        victim.kill()
        print(f"killed the stream leader {victim.name} at {killed:.1f} s")
        at(killed + 5)
        victim.start()
        at(killed + 8)
        mirror.send_signal(signal.SIGKILL)
        mirror.wait(timeout=30)
        print(f"killed the mirror at {killed + 8:.1f} s")
        at(killed + 11)
        mirror = start_mirror()
        at(killed + 14)
        for node in nodes:
            node.kill()
        print(f"the whole bus down at {killed + 14:.1f} s")
        at(killed + 22)
        for node in nodes:
            node.start()
        print(f"the bus back at {killed + 22:.1f} s")
        record.wait(timeout=RECORD_SECONDS + 90)
        check(record.returncode == 0, f"torva record exits 0 ({record.returncode})")

        # The mirror catches up from the stream.
        deadline = time.monotonic() + 45
        while True:
            theirs, mine = data_files(recorded), data_files(mirrored)
            if theirs == mine or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        subprocess.run(torva.command + ["subscribe", "--from", bus, "--from-start", "--json",
                                        "--count", "3", "--seconds", "20"],
                       stdout=open(os.path.join(work, "subscribe.out"), "wb"), timeout=60)
    finally:
        for process in (record, mirror):
            if process and process.poll() is None:
                process.kill()
                process.wait(timeout=30)
        front.terminate()
        front.wait(timeout=30)
        for node in nodes:
            node.kill()
    logs["record"].seek(0)
    record_log = logs["record"].read().decode("utf-8", "replace")
    print(record_log[-3000:])
    summary = re.search(r"recorded (\d+) ticks \((\d+) stored\)", record_log)
    check(summary is not None and int(summary.group(2)) > 1000,
          "the recorder stored its ticks (" + (summary.group(0) if summary else "?") + ")")
    check("bus unreachable" in record_log, "the recorder says when the bus is unreachable")
    check("records published" in record_log and "warning" not in record_log,
          "the recorder's publisher finished with nothing left behind")
    ticks = sum((len(b) - 170) // 102 for p, b in theirs.items() if p.endswith(".tick"))
    check(len(theirs) >= 24 and ticks > 1000,
          f"the recorder wrote {len(theirs)} binary files, {ticks} ticks")
    differ = sorted(p for p in set(theirs) | set(mine) if theirs.get(p) != mine.get(p))
    check(not differ, f"the mirror's files are byte-identical to the recorder's ({len(differ)} "
          f"differ: {differ[:5]})")
    with open(os.path.join(work, "subscribe.out"), "rb") as f:
        lines = [json.loads(line) for line in f.read().decode().splitlines() if line.strip()]
    check(len(lines) == 3 and all(line["kind"] == "tick" for line in lines),
          f"torva subscribe replays ticks as JSON lines ({len(lines)})")
    toolrun.finish("check_bus_cluster", failures)


if __name__ == "__main__":
    main()
