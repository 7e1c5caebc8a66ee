"""Clients of a capture service, for service_bench.sh: one request at a time,
several at once, the time from a start to the first answer, and a soak that
watches the service's memory. Prints one line of JSON per measure.
  service_load.py latency URL PAGE COUNT
  service_load.py throughput URL PAGE CLIENTS COUNT
  service_load.py firstanswer URL PAGE STARTED_NS   (a time.time_ns() taken before the start)
  service_load.py soak URL GOOD FAILING SILENT CLIENTS COUNT PID"""
import http.client
import json
import statistics
import sys
import threading
import time
import urllib.parse

from process_tree import tree_pss_mb


def snapshot(connection, page, timeout=30):
    body = json.dumps({"url": page, "quality": 90, "timeout": timeout})
    connection.request("POST", "/snapshot", body, {"Content-Type": "application/json"})
    answer = connection.getresponse()
    answer.read()
    return answer.status


def connect(url):
    parts = urllib.parse.urlsplit(url)
    return http.client.HTTPConnection(parts.hostname, parts.port, timeout=120)


def latency(url, page, count):
    connection = connect(url)
    times = []
    for _ in range(count):
        start = time.perf_counter()
        assert snapshot(connection, page) == 200
        times.append((time.perf_counter() - start) * 1000)
    times.sort()
    print(json.dumps({"median_ms": statistics.median(times), "p95_ms": times[int(0.95 * len(times)) - 1]}))


def run_clients(url, pages, clients, count, on_answer):
    left = iter(range(count))
    lock = threading.Lock()

    def client():
        connection = connect(url)
        while True:
            with lock:
                index = next(left, None)
            if index is None:
                return
            page, expected, timeout = pages[index % len(pages)]
            status = snapshot(connection, page, timeout)
            on_answer(index, expected, status)

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def throughput(url, page, clients, count):
    start = time.perf_counter()
    run_clients(url, [(page, 200, 30)], clients, count, lambda i, expected, status: None)
    print(json.dumps({"requests_per_s": count / (time.perf_counter() - start)}))


def first_answer(url, page, started_ns):
    while True:
        try:
            if snapshot(connect(url), page) == 200:
                break
        except OSError:
            time.sleep(0.02)
    print(json.dumps({"first_answer_ms": (time.time_ns() - started_ns) / 1e6}))


def soak(url, good, failing, silent, clients, count, pid):
    pages = [(good, 200, 30)] * 8 + [(failing, 502, 30), (silent, 504, 2)]
    unexpected = []
    memory = {}

    def on_answer(index, expected, status):
        if status != expected:
            unexpected.append((index, expected, status))
        if index + 1 in (100, count):
            memory[index + 1] = tree_pss_mb(pid)

    run_clients(url, pages, clients, count, on_answer)
    health = connect(url)
    health.request("GET", "/healthz")
    print(json.dumps({"unexpected": len(unexpected), "healthz": health.getresponse().status,
                      "pss_mb_after_100": memory.get(100), f"pss_mb_after_{count}": memory.get(count)}))


if __name__ == "__main__":
    what, args = sys.argv[1], sys.argv[2:]
    if what == "latency":
        latency(args[0], args[1], int(args[2]))
    elif what == "throughput":
        throughput(args[0], args[1], int(args[2]), int(args[3]))
    elif what == "firstanswer":
        first_answer(args[0], args[1], int(args[2]))
    elif what == "soak":
        soak(args[0], args[1], args[2], args[3], int(args[4]), int(args[5]), int(args[6]))
