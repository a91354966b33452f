"""A client of the review agent for the tests, on Debian's python3-websockets
and the standard library's TLS. Prints one JSON object per line.

  review_client.py http PORT METHOD TARGET [HEADERS_JSON]
  review_client.py raw PORT TEXT            (a request head sent as it is)
  review_client.py pipeline PORT TEXT LIMIT (TEXT in one write; every response
                                             until the server closes, then "end")
  review_client.py ws PORT PATH STEPS_JSON [ORIGIN]
  review_client.py load ...               (review_load.py with these arguments)
  review_client.py close PORT CODE         (opens "/SL", sends a close frame with
                                             CODE, prints the close code answered)
  review_client.py message PORT SIZE PIECE [BACKLOG]
                                            (opens "/SL", sends a text message of
                                             SIZE bytes in frames of at most PIECE
                                             bytes, then a close frame with 1000;
                                             prints the close code answered; with
                                             BACKLOG status requests ahead of it
                                             and a small receive buffer)
  review_client.py trickle PORT COUNT RELEASE LIMIT
                                            (COUNT connections to "/SL" that send
                                             the head of a message above the limit,
                                             then a byte every 0.25 s; a line per
                                             connection once the agent's FIN has
                                             come, then "ready"; they send on until
                                             the file RELEASE exists or LIMIT s)
  review_client.py images PORT FILE CONNECTIONS PER_CONNECTION LIMIT
                                            (each connection sends its images one
                                             after the other without waiting, then
                                             counts the answers: one JSON summary)

Steps: {"send": text}, {"sendbin": text}, {"wait": s}, {"recv": timeout_s},
{"quiet": s} (records any frame that arrives within s).
"""
import asyncio
import base64
import json
import socket
import ssl
import sys
import time

import websockets


# How long a client waits on the agent (a connection, a TLS or WebSocket
# handshake, a write the agent must take in, an answer, the pong of a
# session's closing ping): a guard against a hang only. An answer may come
# after the agent's answers to all that was sent before it, which a loaded
# machine may take long to make.
HANG = 60


def tls():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    return ctx


def out(**kw):
    print(json.dumps(kw), flush=True)


def exchange(port, text, limit, enough):
    """Sends text in one write; reads until enough(data), a close or the limit."""
    data, how = b"", "closed"
    with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
        with tls().wrap_socket(s, server_hostname="localhost") as t:
            t.sendall(text.encode("latin-1"))
            try:
                while not enough(data):
                    chunk = t.recv(65536)
                    if not chunk:
                        break
                    data += chunk
            except socket.timeout:
                how = "timeout"
            except (ssl.SSLError, ConnectionError):
                pass
    return data, how


def raw(port, text):
    def enough(data):
        head, found, rest = data.partition(b"\r\n\r\n")
        if not found:
            return False
        length = 0
        for line in head.split(b"\r\n")[1:]:
            k, _, v = line.partition(b":")
            if k.strip().lower() == b"content-length":
                length = int(v.strip())
        return len(rest) >= length or text.startswith("HEAD")

    data, _ = exchange(port, text, HANG, enough)
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1]) if lines and len(lines[0].split()) > 1 else 0
    headers = {}
    for line in lines[1:]:
        k, _, v = line.partition(":")
        headers[k.strip().lower()] = v.strip()
    out(status=status, headers=headers, body=body.decode("utf-8", "replace"))


def responses(data):
    """The complete responses at the start of data, and what follows them."""
    found = []
    while b"\r\n\r\n" in data:
        head, _, rest = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            k, _, v = line.partition(":")
            headers[k.strip().lower()] = v.strip()
        length = int(headers.get("content-length", "0"))
        if len(rest) < length:
            break
        found.append({"status": int(lines[0].split()[1]), "headers": headers,
                      "body": rest[:length].decode("utf-8", "replace")})
        data = rest[length:]
    return found, data


def pipeline(port, text, limit):
    start = time.monotonic()
    data, how = exchange(port, text, limit, lambda data: False)
    found, rest = responses(data)
    for r in found:
        out(**r)
    out(event="end", how=how, left=len(rest), t=time.monotonic() - start)


def masked_frame(first_byte, payload):
    """A client frame: the first byte, the shortest length form, a mask."""
    import os
    import struct
    n = len(payload)
    if n < 126:
        head = bytes([first_byte, 0x80 | n])
    elif n < 65536:
        head = bytes([first_byte, 0x80 | 126]) + struct.pack(">H", n)
    else:
        head = bytes([first_byte, 0x80 | 127]) + struct.pack(">Q", n)
    mask = os.urandom(4)
    key = (mask * (n // 4 + 1))[:n]
    body = (int.from_bytes(payload, "big") ^ int.from_bytes(key, "big")).to_bytes(n, "big") if n else b""
    return head + mask + body


def ws_upgrade(t, port):
    """Asks for "/SL" on the TLS socket t: what came after the answer's head,
    or None when the connection ended first."""
    import os
    key = base64.b64encode(os.urandom(16)).decode()
    t.sendall((f"GET /SL HTTP/1.1\r\nHost: localhost:{port}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
              .encode())
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = t.recv(4096)
        if not chunk:
            return None
        data += chunk
    return data.partition(b"\r\n\r\n")[2]


def close_code(data):
    """The code of the first close frame among the agent's frames at the start
    of data (1005 without one), or None when data holds none whole."""
    import struct
    while len(data) >= 2:
        n, at = data[1] & 0x7F, 2  # the agent's frames are unmasked
        if n == 126:
            n, at = (struct.unpack(">H", data[2:4])[0], 4) if len(data) >= 4 else (1 << 62, 4)
        elif n == 127:
            n, at = (struct.unpack(">Q", data[2:10])[0], 10) if len(data) >= 10 else (1 << 62, 10)
        if len(data) < at + n:
            return None
        op, body, data = data[0] & 0x0F, data[at:at + n], data[at + n:]
        if op == 8:
            return struct.unpack(">H", body[:2])[0] if len(body) >= 2 else 1005
    return None


def ws_session(port, send, receive_buffer=0):
    """Opens "/SL" over a plain TLS socket (with receive_buffer bytes of
    receive buffer where given), hands it and what came after the upgrade's
    answer to send, which returns what it left unread; then reads the agent's
    frames until its close frame: the code it carries (1005 without one), or
    None when the connection ended without a close frame."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if receive_buffer:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)  # before the window is offered
    s.settimeout(HANG)
    s.connect(("127.0.0.1", port))
    with s:
        with tls().wrap_socket(s, server_hostname="localhost") as t:
            data = ws_upgrade(t, port)
            if data is None:
                return None
            try:
                data = send(t, data)
            except (socket.timeout, ssl.SSLError, ConnectionError):
                pass  # the agent may close before all is sent: its answer is read all the same
            try:
                while True:
                    code = close_code(data)
                    if code is not None:
                        return code
                    chunk = t.recv(65536)
                    if not chunk:
                        return None
                    data += chunk
            except (socket.timeout, ssl.SSLError, ConnectionError):
                return None


def close(port, code):
    import struct

    def send(t, data):
        t.sendall(masked_frame(0x88, struct.pack(">H", code)))
        return data

    out(event="close", sent=code, answered=ws_session(port, send))


def message(port, size, piece, backlog):
    """One text message of size bytes in frames of at most piece bytes, then
    a close frame with 1000 (normal closure). With a backlog, a small receive
    buffer (4 KB), and once the agent's first frame has come, as many status
    requests ahead of the message: their answers fill the receive window, and
    the rest wait at the agent while the message is sent."""
    import struct

    def send(t, data):
        if backlog:
            while len(data) < 2 or len(data) < 2 + (data[1] & 0x7F):  # a status frame is below 126 bytes
                chunk = t.recv(4096)
                if not chunk:
                    return data
                data += chunk
            data = data[2 + (data[1] & 0x7F):]
            t.sendall(masked_frame(0x81, b'{"request":"GetCalibrationStatus"}') * backlog)
        left, opcode = size, 0x1
        while True:
            n = min(piece, left)
            left -= n
            t.sendall(masked_frame((0x80 if left == 0 else 0) | opcode, b"x" * n))
            opcode = 0x0
            if left == 0:
                break
        t.sendall(masked_frame(0x88, struct.pack(">H", 1000)))
        return data

    answered = ws_session(port, send, 4096 if backlog else 0)
    out(event="close", size=size, piece=piece, backlog=backlog, answered=answered)


def trickle(port, count, release, limit):
    """count connections at once, each sending the head of a text message of
    2 MiB (above the agent's limit) and then a byte every 0.25 s: through TLS
    until the agent's close frame and close_notify have come, then on the bare
    TCP connection until its FIN (the agent drains what comes after it). A
    line per connection once its FIN has come or it ended ("code": the close
    code, or None without a close frame), then "ready"; all send on until the
    file release exists, limit seconds have passed or the agent closes."""
    import os
    import struct
    import threading
    end = time.monotonic() + limit
    lock = threading.Lock()
    results = []

    def one():
        code, fin, sock, held = None, False, None, []
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=HANG)
            held.append(s)
            t = tls().wrap_socket(s, server_hostname="localhost")
            held.append(t)
            data = ws_upgrade(t, port)
            if data is not None:
                sock = t
                t.sendall(bytes([0x81, 0x80 | 127]) + struct.pack(">Q", 2 << 20) + os.urandom(4))
                t.settimeout(0.25)
                while time.monotonic() < end:
                    try:
                        chunk = t.recv(65536)
                    except socket.timeout:
                        t.sendall(b"x")
                        continue
                    if not chunk:
                        break  # close_notify
                    data += chunk
                    code = close_code(data) if code is None else code
                sock = socket.socket(fileno=os.dup(t.fileno()))
                held.append(sock)
                sock.settimeout(0.25)
                while time.monotonic() < end:
                    try:
                        if not sock.recv(65536, socket.MSG_PEEK):
                            fin = True
                            break
                        sock.recv(65536)
                    except socket.timeout:
                        sock.sendall(b"x")
        except (OSError, ssl.SSLError):
            sock = None  # reset or refused
        with lock:
            results.append(code)
            out(event="answered", code=code, fin=fin)
        while sock is not None and time.monotonic() < end and not os.path.exists(release):
            try:
                sock.sendall(b"x")
                time.sleep(0.25)
            except OSError:
                break
        for h in reversed(held):
            h.close()

    threads = [threading.Thread(target=one) for _ in range(count)]
    for thread in threads:
        thread.start()
    while time.monotonic() < end:
        with lock:
            if len(results) == count:
                break
        time.sleep(0.05)
    out(event="ready")
    for thread in threads:
        thread.join()


def http(port, method, target, headers):
    lines = [f"{method} {target} HTTP/1.1"]
    if "Host" not in headers:
        headers = dict(headers, Host=f"localhost:{port}")
    for k, v in headers.items():
        if v is not None:
            lines.append(f"{k}: {v}")
    lines.append("Connection: close")
    raw(port, "\r\n".join(lines) + "\r\n\r\n")


async def ws(port, path, steps, origin):
    start = time.monotonic()
    try:
        # No keep-alive pings: the session's own ping below is the check, and
        # the library's would fail a session whose pong waits behind work.
        async with websockets.connect(f"wss://localhost:{port}{path}", ssl=tls(), origin=origin,
                                      max_size=None, open_timeout=HANG, ping_interval=None) as w:
            out(event="open", t=time.monotonic() - start)
            for step in steps:
                if "send" in step:
                    await w.send(step["send"])
                elif "sendbin" in step:
                    await w.send(step["sendbin"].encode())
                elif "wait" in step:
                    await asyncio.sleep(step["wait"])
                elif "recv" in step or "quiet" in step:
                    limit = step.get("recv", step.get("quiet"))
                    end = time.monotonic() + limit
                    while True:
                        left = end - time.monotonic()
                        if left <= 0:
                            if "recv" in step:
                                out(event="timeout", t=time.monotonic() - start)
                            break
                        try:
                            frame = await asyncio.wait_for(w.recv(), left)
                        except asyncio.TimeoutError:
                            continue
                        out(event="frame", t=time.monotonic() - start, frame=frame)
                        if "recv" in step:
                            break
            # Still open: a ping is answered.
            pong = await w.ping()
            await asyncio.wait_for(pong, HANG)
            out(event="alive")
    except websockets.exceptions.InvalidStatusCode as e:
        out(event="refused", status=e.status_code)
    except websockets.exceptions.ConnectionClosed as e:
        out(event="closed", code=e.code)
    except (OSError, asyncio.TimeoutError) as e:
        out(event="error", text=str(e))


async def images(port, path, connections, each, limit):
    text = base64.b64encode(open(path, "rb").read()).decode()
    size = 512 * 1024
    pieces = [text[i:i + size] for i in range(0, len(text), size)]
    n = len(pieces)
    summary = {"converted": 0, "refused": 0, "other": 0, "missing": 0, "alive": 0, "errors": []}

    async def one(c):
        try:
            # Pings would wait behind the megabytes sent ahead of them.
            async with websockets.connect(f"wss://localhost:{port}/SL", ssl=tls(), max_size=None,
                                          open_timeout=60, ping_interval=None) as w:
                for k in range(each):
                    seq = c * each + k + 1
                    await w.send(json.dumps({"request": "SendImageInfo", "viewId": seq, "sequence": seq,
                                             "totalNumber": n}))
                    for i, piece in enumerate(pieces):
                        send_id = 0 if i == n - 1 else i + 1
                        data = ("data:image/png;base64," if i == 0 else "") + piece
                        await w.send(json.dumps({"request": "SendImageData", "sequence": seq, "sendId": send_id,
                                                 "data": data}))
                answered = set()
                end = time.monotonic() + limit
                while len(answered) < each and time.monotonic() < end:
                    try:
                        m = json.loads(await asyncio.wait_for(w.recv(), end - time.monotonic()))
                    except asyncio.TimeoutError:
                        break
                    if m.get("request") == "SendImageData":
                        summary["converted"] += 1
                    elif m.get("request") == "ResendImageData" and m.get("resendIds") == []:
                        summary["refused"] += 1
                    elif m.get("request") == "GetCalibrationStatus":
                        continue
                    else:
                        summary["other"] += 1
                    answered.add(m.get("sequence"))
                summary["missing"] += each - len(answered)
                pong = await w.ping()
                await asyncio.wait_for(pong, 60)
                summary["alive"] += 1
        except Exception as e:  # noqa: BLE001 - reported
            summary["errors"].append(f"{type(e).__name__}: {e}")

    await asyncio.gather(*(one(c) for c in range(connections)))
    out(**summary)


def main():
    if sys.argv[1] == "load":
        import runpy
        sys.argv = [sys.argv[0]] + sys.argv[2:]
        runpy.run_path(__file__.replace("review_client.py", "review_load.py"), run_name="__main__")
        return
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode == "http":
        http(port, sys.argv[3], sys.argv[4], json.loads(sys.argv[5]) if len(sys.argv) > 5 else {})
    elif mode == "raw":
        raw(port, sys.argv[3])
    elif mode == "pipeline":
        pipeline(port, sys.argv[3], float(sys.argv[4]))
    elif mode == "close":
        close(port, int(sys.argv[3]))
    elif mode == "message":
        message(port, int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]) if len(sys.argv) > 5 else 0)
    elif mode == "trickle":
        trickle(port, int(sys.argv[3]), sys.argv[4], float(sys.argv[5]))
    elif mode == "images":
        asyncio.run(images(port, sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6])))
    elif mode == "ws":
        asyncio.run(ws(port, sys.argv[3], json.loads(sys.argv[4]), sys.argv[5] if len(sys.argv) > 5 else None))


if __name__ == "__main__":
    main()
