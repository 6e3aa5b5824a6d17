"""The real Prometheus scrapes a headless Corvane with a monitor that is
up, one that is down and one never checked, and its query API gives
probe_success 1 and 0 for the right monitors, none for the third, and
up 1 for Corvane itself.

Usage: prometheus_scrape_test.py CORVANE [SCREENSHOT_DIR]
With a screenshot folder it keeps both running once the checks are in,
and waits for a line on standard input (for a picture of the graph page).
"""
import http.server
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

PROMETHEUS = "/usr/bin/prometheus"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Quiet(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        body = b"GIF89a"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def query(port, expression):
    url = f"http://127.0.0.1:{port}/api/v1/query?" + urllib.parse.urlencode({"query": expression})
    with urllib.request.urlopen(url, timeout=5) as answer:
        data = json.load(answer)
    if data.get("status") != "success":
        raise RuntimeError(data)
    return data["data"]["result"]


def wait_for(what, test, limit=60):
    deadline = time.monotonic() + limit
    last = None
    while time.monotonic() < deadline:
        try:
            last = test()
            if last:
                return last
        except OSError as error:
            last = error
        time.sleep(0.5)
    sys.exit(f"timed out waiting for {what}: {last!r}")


def main():
    corvane = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    threading.Thread(target=web.serve_forever, daemon=True).start()
    up_url = f"127.0.0.1:{web.server_address[1]}/logo.gif"
    down_url = f"127.0.0.1:{free_port()}/logo.gif"
    metrics_port = free_port()
    prometheus_port = free_port()
    with tempfile.TemporaryDirectory() as folder:
        settings = os.path.join(folder, "corvane.ini")
        with open(settings, "w", newline="") as f:
            f.write("[Corvane]\r\nName=Shop\r\nURL=%s\r\nInterval=10\r\nStop=0\r\nChecking=1\r\n"
                    "MetricsAddress=127.0.0.1:%d\r\nMetricsLabels=location=test\r\nMonitors=api,later\r\n"
                    "[Monitor api]\r\nName=API\r\nURL=%s\r\nInterval=10\r\nStop=0\r\nChecking=1\r\n"
                    "[Monitor later]\r\nName=Later\r\nURL=%s\r\nChecking=0\r\n"
                    % (up_url, metrics_port, down_url, up_url))
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        environment["XDG_RUNTIME_DIR"] = "/nonexistent"
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        log = open(os.path.join(folder, "corvane.log"), "w")
        program = subprocess.Popen([corvane, "--headless", "--settings", settings], env=environment,
                                   stderr=log, stdin=subprocess.DEVNULL)
        config = os.path.join(folder, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "scrape_configs:\n  - job_name: corvane\n    honor_labels: true\n"
                    "    static_configs:\n      - targets: ['127.0.0.1:%d']\n" % metrics_port)
        prometheus = subprocess.Popen([PROMETHEUS, f"--config.file={config}",
                                       f"--storage.tsdb.path={os.path.join(folder, 'data')}",
                                       f"--web.listen-address=127.0.0.1:{prometheus_port}"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def both_in():
                results = query(prometheus_port, 'probe_success{job="corvane"}')
                return results if len(results) >= 2 else None
            results = wait_for("probe_success of both checked monitors", both_in)
            values = {r["metric"]["monitor"]: r["value"][1] for r in results}
            if values != {"Shop": "1", "API": "0"}:
                sys.exit(f"probe_success: {values!r}")
            for r in results:
                if r["metric"].get("location") != "test" or "url" not in r["metric"]:
                    sys.exit(f"labels: {r['metric']!r}")
            up = query(prometheus_port, 'up{job="corvane"}')
            if [r["value"][1] for r in up] != ["1"]:
                sys.exit(f"up: {up!r}")
            state = {r["metric"]["monitor"]: r["value"][1]
                     for r in query(prometheus_port, "corvane_monitor_state")}
            if state.get("Later") != "5":
                sys.exit(f"corvane_monitor_state: {state!r}")
            print("probe_success", values, "up", up[0]["value"][1], "states", state)
            if shots:
                print(f"prometheus at http://127.0.0.1:{prometheus_port}/", flush=True)
                sys.stdin.readline()
        finally:
            prometheus.terminate()
            program.terminate()
            prometheus.wait(20)
            program.wait(20)
            web.shutdown()
        if program.returncode != 0:
            sys.exit(f"corvane ended with {program.returncode}")


if __name__ == "__main__":
    main()
