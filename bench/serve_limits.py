"""What slow and oversized clients cost `phonebk serve`, on loopback:

- the drip: 16 connections that send one header line every 2 s, then a whole
  request; its response time, and how long the slow ones stay connected;
- the headers: 4 requests of a million headers each; their answers, and the
  server's peak memory (VmHWM) before and after;
- a long address (20,000 bytes): its answer and whether it carries the
  security headers;
- where the token travels: the printed address, and any cookie of the page.

    serve_limits.py PHONEBK

Linux only (the peak memory comes from /proc). Every request goes to
127.0.0.1 and every loop is bounded.
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

TOOL = sys.argv[1]


def peak_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def read_status(s, wait=40):
    """The status of the response on socket s, or None."""
    s.settimeout(wait)
    data = b""
    try:
        while b"\r\n\r\n" not in data and len(data) < 65536:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    head = data.split(b"\r\n\r\n")[0].decode("latin-1")
    if not head.startswith("HTTP/"):
        return None, {}
    lines = head.split("\r\n")
    headers = {k.strip().lower(): v.strip() for k, _, v in (l.partition(":") for l in lines[1:])}
    return int(lines[0].split()[1]), headers


def main():
    work = tempfile.mkdtemp(prefix="phonebk-limits-")
    book = os.path.join(work, "book.pb")
    subprocess.run([TOOL, "create", book], check=True, capture_output=True)
    subprocess.run([TOOL, "add", book, "-n", "Ann", "-N", "1"], check=True, capture_output=True)
    server = subprocess.Popen([TOOL, "serve", book], stdout=subprocess.PIPE, text=True)
    try:
        url = next(l for l in server.stdout if "http://" in l).split(" at ")[1].split()[0]
        port = int(url.split(":")[2].split("/")[0])
        token = url.split("token=")[1]
        # The cookie is how tools before the token header took it; sent too,
        # so that the same trial measures them.
        auth = f"X-Phonebk-Token: {token}\r\nCookie: phonebk_token={token}\r\n"
        host = f"Host: 127.0.0.1:{port}\r\n"

        def connect():
            return socket.create_connection(("127.0.0.1", port), timeout=40)

        print(f"token: printed as {url.replace(token, 'TOKEN')}")
        s = connect()
        s.sendall(f"GET / HTTP/1.1\r\n{host}Connection: close\r\n\r\n".encode())
        status, headers = read_status(s)
        print(f"token: GET / without it answers {status}; Set-Cookie: {headers.get('set-cookie', '(none)')}")
        s.close()

        s = connect()
        s.sendall(f"GET /{'a' * 20000} HTTP/1.1\r\n{host}Connection: close\r\n\r\n".encode())
        status, headers = read_status(s)
        print(f"long address: {status}, Content-Security-Policy {'present' if 'content-security-policy' in headers else 'MISSING'}, "
              f"X-Frame-Options {headers.get('x-frame-options', 'MISSING')}")
        s.close()

        drip(connect, host, auth)

        before = peak_mb(server.pid)
        one = b"X-Many: 1\r\n" * 1000000
        for k in range(4):
            s = connect()
            started = time.monotonic()
            try:
                s.sendall(f"GET /api/state HTTP/1.1\r\n{host}{auth}".encode())
                s.sendall(one)
                s.sendall(b"\r\n")
            except OSError:
                pass  # refused before it was all sent
            status, _ = read_status(s)
            print(f"a million headers ({len(one) // 1000000} MB), request {k + 1}: {status} after "
                  f"{(time.monotonic() - started) * 1000:.0f} ms")
            s.close()
        print(f"peak memory: {before:.1f} MB before the headers, {peak_mb(server.pid):.1f} MB after")
    finally:
        server.terminate()
        server.wait(timeout=10)


def drip(connect, host, auth):
    drips = []
    for _ in range(16):
        s = connect()
        s.sendall(f"GET /api/state HTTP/1.1\r\n{host}".encode())
        drips.append(s)
    closed = {}
    started = time.monotonic()
    stop = threading.Event()

    def feed():
        tick = 0
        while not stop.is_set() and len(closed) < len(drips) and tick < 20:
            stop.wait(2)
            tick += 1
            for i, s in enumerate(drips):
                if i in closed:
                    continue
                try:
                    s.sendall(f"X-Drip-{tick}: 1\r\n".encode())
                    s.settimeout(0.01)
                    if s.recv(1) == b"":
                        closed[i] = time.monotonic() - started
                except socket.timeout:
                    pass
                except OSError:
                    closed[i] = time.monotonic() - started

    feeder = threading.Thread(target=feed)
    feeder.start()
    time.sleep(1)
    s = connect()
    asked = time.monotonic()
    s.sendall(f"GET /api/state HTTP/1.1\r\n{host}{auth}Connection: close\r\n\r\n".encode())
    status, _ = read_status(s)
    took = (time.monotonic() - asked) * 1000
    s.close()
    print(f"drip: 16 slow connections; a whole request after 1 s answered {status} in {took:.0f} ms")
    feeder.join(timeout=45)
    stop.set()
    if closed:
        print(f"drip: slow connections dropped after {min(closed.values()):.1f} to {max(closed.values()):.1f} s "
              f"({len(closed)} of {len(drips)})")
    else:
        print("drip: no slow connection was dropped in 40 s")
    for d in drips:
        d.close()


if __name__ == "__main__":
    main()
