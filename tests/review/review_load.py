"""Load on the review agent: many concurrent TLS WebSocket clients mixing
valid uploads (64 KB chunks, reordered, duplicated) with hostile ones. Bounded
in count and time. Prints one JSON summary line.

  review_load.py PORT CLIENTS IMAGE_FILE DEADLINE_S
  review_load.py steady PORT CLIENTS IMAGE_FILE SECONDS PROCESSES
  review_load.py hold PORT CLIENTS IMAGE_FILE RELEASE_FILE

The steady run keeps CLIENTS connections for SECONDS, spread over PROCESSES
client processes: pages that ask for the status every 0.1 s and upload the
image every 5 s, with never-reading, stalled and pipelining clients among
them (one in twenty of each). It reports the pages' failures and the status
replies' latency.

The hold run opens CLIENTS pages that each upload the image once and take its
reply, prints {"event": "ready"} once all have, and keeps them open and quiet
until RELEASE_FILE exists (at most HANG s).
"""
import asyncio
import base64
import json
import os
import random
import socket
import ssl
import struct
import sys
import time

import websockets


# How long a client waits for the agent (a TLS or WebSocket handshake, a reply,
# a close the agent owes it): a guard against a hang only, far past what a
# loaded machine takes. Where the agent answers at all it answers within its
# own limits, which the tests set well below this.
HANG = 120


def tls():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    return ctx


stats = {"uploads": 0, "replies": 0, "extra_replies": 0, "missing_replies": 0, "errors": 0,
         "latencies": [], "kinds": {}}


def frame(opcode, payload, mask=True, length=None):
    n = len(payload) if length is None else length
    head = bytes([0x80 | opcode])
    m = 0x80 if mask else 0
    if n < 126:
        head += bytes([m | n])
    elif n < 65536:
        head += bytes([m | 126]) + struct.pack(">H", n)
    else:
        head += bytes([m | 127]) + struct.pack(">Q", n)
    if mask:
        key = os.urandom(4)
        head += key
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
    return head + payload


async def raw_open(port, receive_buffer=0):
    sock = None
    if receive_buffer:
        # Set before the connection offers its window.
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        sock.setblocking(False)
        try:
            await asyncio.get_running_loop().sock_connect(sock, ("127.0.0.1", port))
        except BaseException:
            sock.close()
            raise
    if sock is None:
        reader, writer = await asyncio.open_connection("127.0.0.1", port, ssl=tls(), server_hostname="localhost",
                                                       ssl_handshake_timeout=HANG)
    else:
        reader, writer = await asyncio.open_connection(sock=sock, ssl=tls(), server_hostname="localhost",
                                                       ssl_handshake_timeout=HANG)
    key = base64.b64encode(os.urandom(16)).decode()
    writer.write((f"GET /SL HTTP/1.1\r\nHost: localhost:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    await writer.drain()
    await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), HANG)
    return reader, writer


async def until_closed(reader, limit=HANG):
    try:
        while True:
            data = await asyncio.wait_for(reader.read(65536), limit)
            if not data:
                return True
    except (asyncio.TimeoutError,):
        return False
    except (ConnectionError, ssl.SSLError, OSError):
        return True


async def valid_upload(port, text, seq):
    n = max(1, (len(text) + 65535) // 65536)
    pieces = {}
    for i in range(n):
        pieces[0 if i == n - 1 else i + 1] = text[i * 65536:(i + 1) * 65536]
    order = list(pieces)
    random.shuffle(order)
    order += random.sample(order, k=min(2, len(order)))  # duplicates
    async with websockets.connect(f"wss://localhost:{port}/SL", ssl=tls(), max_size=None, open_timeout=HANG,
                                  ping_interval=None) as w:
        await w.send(json.dumps({"request": "SendImageInfo", "viewId": seq, "sequence": seq, "totalNumber": n}))
        for k, i in enumerate(order):
            data = ("data:image/png;base64," if k == 0 else "") + pieces[i]
            await w.send(json.dumps({"request": "SendImageData", "sequence": seq, "sendId": i, "data": data}))
        sent = time.monotonic()
        stats["uploads"] += 1
        replies = 0
        end = time.monotonic() + HANG
        while time.monotonic() < end:
            try:
                m = json.loads(await asyncio.wait_for(w.recv(), max(0.1, end - time.monotonic() if replies == 0 else 1.0)))
            except asyncio.TimeoutError:
                break
            if m.get("sequence") == seq and (m["request"] == "SendImageData" or
                                             (m["request"] == "ResendImageData" and m["resendIds"] == [])):
                if replies == 0:
                    stats["latencies"].append(time.monotonic() - sent)
                replies += 1
                if replies == 1:
                    end = time.monotonic() + 0.5  # a second reply would come now
        if replies == 0:
            stats["missing_replies"] += 1
        stats["replies"] += min(replies, 1)
        stats["extra_replies"] += max(0, replies - 1)


async def bad_json(port):
    async with websockets.connect(f"wss://localhost:{port}/SL", ssl=tls(), open_timeout=HANG,
                                  ping_interval=None) as w:
        for t in ["{", "[]", "nope", '{"request":5}', '{"request":"SendImageData","sequence":"x"}']:
            await w.send(t)
        await w.send(json.dumps({"request": "GetCalibrationStatus"}))
        await w.ping()


async def bad_utf8(port):
    reader, writer = await raw_open(port)
    writer.write(frame(1, b'{"request":"\xff\xfe"}'))
    await writer.drain()
    await until_closed(reader)
    writer.close()


async def binary(port):
    async with websockets.connect(f"wss://localhost:{port}/SL", ssl=tls(), open_timeout=HANG,
                                  ping_interval=None) as w:
        await w.send(b"\x00\x01binary")
        await w.ping()


async def unmasked(port):
    reader, writer = await raw_open(port)
    writer.write(frame(1, b'{"request":"GetCalibrationStatus"}', mask=False))
    await writer.drain()
    await until_closed(reader)
    writer.close()


async def oversized(port):
    reader, writer = await raw_open(port)
    writer.write(frame(1, b"x" * (300 * 1024)))
    await writer.drain()
    await until_closed(reader)
    writer.close()


async def truncated_frame(port):
    reader, writer = await raw_open(port)
    writer.write(frame(1, b"0123456789", length=1000)[:20])
    await writer.drain()
    writer.close()


async def abrupt(port, text):
    reader, writer = await raw_open(port)
    writer.write(frame(1, json.dumps({"request": "SendImageInfo", "viewId": 1, "sequence": 1, "totalNumber": 3}).encode()))
    writer.write(frame(1, json.dumps({"request": "SendImageData", "sequence": 1, "sendId": 0, "data": text[:65536]}).encode()))
    await writer.drain()
    writer.transport.abort()


async def non_reader(port, limit):
    # Never reads: reading the replies here would drain the agent's queue and
    # hide the very backlog it must close on. It keeps sending until a write
    # fails on the closed connection: the agent closes once the replies it
    # holds for it pass its bound in bytes, however long the machine takes to
    # make that many. A small receive buffer keeps the replies held by the
    # two kernels few, so that the bound comes after few requests. limit is a
    # guard against an agent that never closes, not a time the agent has.
    reader, writer = await raw_open(port, receive_buffer=4096)
    writer.transport.pause_reading()
    one = frame(1, b'{"request":"GetCalibrationStatus"}')
    closed = False
    end = time.monotonic() + limit
    while not closed and time.monotonic() < end:
        writer.write(one * 1000)
        try:
            await asyncio.wait_for(writer.drain(), 2)
        except asyncio.TimeoutError:
            pass
        except (ConnectionError, OSError, ssl.SSLError):
            closed = True
        closed = closed or writer.transport.is_closing()
    writer.transport.abort()
    stats.setdefault("non_reader_closed", 0)
    stats["non_reader_closed"] += 1 if closed else 0


async def stalled_handshake(port):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(b"\x16\x03\x01")  # the start of a TLS record, then nothing
    await writer.drain()
    closed = await until_closed(reader)  # the agent's handshake limit is far below the guard
    writer.close()
    stats.setdefault("stalled_closed", 0)
    stats["stalled_closed"] += 1 if closed else 0


async def recv_request(w, name, limit):
    end = time.monotonic() + limit
    while True:
        m = json.loads(await asyncio.wait_for(w.recv(), max(0.01, end - time.monotonic())))
        if m.get("request") == name:
            return m


async def oversized_upload(port):
    async with websockets.connect(f"wss://localhost:{port}/SL", ssl=tls(), open_timeout=HANG,
                                  ping_interval=None) as w:
        await w.send(json.dumps({"request": "SendImageInfo", "viewId": 2, "sequence": 2, "totalNumber": 1000000}))
        m = await recv_request(w, "ResendImageData", HANG)
        assert m["resendIds"] == [], m


async def truncated_upload(port, text):
    async with websockets.connect(f"wss://localhost:{port}/SL", ssl=tls(), open_timeout=HANG,
                                  ping_interval=None) as w:
        await w.send(json.dumps({"request": "SendImageInfo", "viewId": 3, "sequence": 3, "totalNumber": 3}))
        await w.send(json.dumps({"request": "SendImageData", "sequence": 3, "sendId": 1, "data": text[:1000]}))
        await w.send(json.dumps({"request": "SendImageData", "sequence": 3, "sendId": 0, "data": text[-1000:]}))
        m = await recv_request(w, "ResendImageData", HANG)
        assert m["resendIds"] == [2], m


async def client(i, port, text, deadline):
    kinds = ["valid", "valid", "valid", "bad_json", "bad_utf8", "binary", "unmasked", "oversized",
             "truncated_frame", "abrupt", "non_reader", "stalled", "oversized_upload", "truncated_upload"]
    kind = kinds[i % len(kinds)]
    stats["kinds"][kind] = stats["kinds"].get(kind, 0) + 1
    try:
        if kind == "valid":
            await valid_upload(port, text, 100 + i)
        elif kind == "bad_json":
            await bad_json(port)
        elif kind == "bad_utf8":
            await bad_utf8(port)
        elif kind == "binary":
            await binary(port)
        elif kind == "unmasked":
            await unmasked(port)
        elif kind == "oversized":
            await oversized(port)
        elif kind == "truncated_frame":
            await truncated_frame(port)
        elif kind == "abrupt":
            await abrupt(port, text)
        elif kind == "non_reader":
            await non_reader(port, deadline)
        elif kind == "stalled":
            await stalled_handshake(port)
        elif kind == "oversized_upload":
            await oversized_upload(port)
        elif kind == "truncated_upload":
            await truncated_upload(port, text)
    except Exception as e:  # noqa: BLE001 - counted, reported
        stats["errors"] += 1
        stats.setdefault("error_texts", [])
        if len(stats["error_texts"]) < 10:
            stats["error_texts"].append(f"{kind}: {type(e).__name__}: {e}")


STATUS = json.dumps({"request": "GetCalibrationStatus"})


async def steady_page(port, text, seq, seconds, st):
    """A well-behaved page: status every 0.1 s (once the last is answered), an upload every 5 s."""
    size = 16 * 1024
    pieces = [text[i:i + size] for i in range(0, len(text), size)]
    n = len(pieces)
    start = time.monotonic()
    async with websockets.connect(f"wss://localhost:{port}/SL", ssl=tls(), max_size=None, open_timeout=HANG,
                                  ping_interval=None) as w:
        first = json.loads(await asyncio.wait_for(w.recv(), HANG))
        if first.get("request") != "GetCalibrationStatus":
            raise RuntimeError(f"first frame {first}")
        asked = []          # send times of unanswered status requests
        uploads = {}        # sequence: send time
        done = asyncio.Event()
        answered = asyncio.Event()  # no status request is waiting for its reply
        answered.set()

        async def reader():
            while not done.is_set() or asked or uploads:
                try:
                    m = json.loads(await asyncio.wait_for(w.recv(), 0.5))
                except asyncio.TimeoutError:
                    continue
                now = time.monotonic()
                if m.get("request") == "GetCalibrationStatus":
                    if asked:
                        st["status_latency"].append(now - asked.pop(0))
                    if not asked:
                        answered.set()
                elif m.get("request") == "SendImageData" and m.get("sequence") in uploads:
                    st["upload_latency"].append(now - uploads.pop(m["sequence"]))
                    st["uploads_answered"] += 1
                elif (m.get("request") == "ResendImageData" and m.get("resendIds") == [] and
                      m.get("sequence") in uploads):
                    uploads.pop(m["sequence"])  # refused: the agent's image budget is full
                    st["uploads_answered"] += 1
                    st["uploads_refused"] += 1
                else:
                    st["unexpected"] += 1
                    if len(st["error_texts"]) < 10:
                        st["error_texts"].append(f"unexpected {str(m)[:200]}")

        read = asyncio.create_task(reader())
        next_upload = start + random.uniform(0, 5)
        k = 0
        while time.monotonic() - start < seconds:
            # A page asks again once its last status is answered, as a page
            # does: the agent's answer is timed, not a queue of requests that
            # a slow machine serves more slowly than they come, which would
            # grow with the run.
            try:
                await asyncio.wait_for(answered.wait(), HANG)
            except asyncio.TimeoutError:
                break
            answered.clear()
            await w.send(STATUS)
            asked.append(time.monotonic())
            st["status_sent"] += 1
            if time.monotonic() >= next_upload:
                k += 1
                s = seq * 1000 + k
                uploads[s] = time.monotonic()
                st["uploads_sent"] += 1
                await w.send(json.dumps({"request": "SendImageInfo", "viewId": s, "sequence": s, "totalNumber": n}))
                for i, piece in enumerate(pieces):
                    data = ("data:image/png;base64," if i == 0 else "") + piece
                    await w.send(json.dumps({"request": "SendImageData", "sequence": s,
                                             "sendId": 0 if i == n - 1 else i + 1, "data": data}))
                next_upload += 5
            await asyncio.sleep(0.1)
            if read.done():
                break
        done.set()
        try:
            await asyncio.wait_for(read, HANG)
        except asyncio.TimeoutError:
            st["status_missing"] += len(asked)
            st["uploads_missing"] += len(uploads)
            read.cancel()
            raise RuntimeError(f"{len(asked)} status and {len(uploads)} uploads unanswered")


async def pipelining(port, seconds, st):
    """HTTP requests three to a write, each connection until it closes."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        reader, writer = await asyncio.open_connection("127.0.0.1", port, ssl=tls(), server_hostname="localhost",
                                                       ssl_handshake_timeout=HANG)
        head = f"GET /index.html HTTP/1.1\r\nHost: localhost:{port}\r\n"
        writer.write((head + "\r\n" + head + "\r\n" + head + "Connection: close\r\n\r\n").encode())
        await writer.drain()
        data = b""
        try:
            while True:
                chunk = await asyncio.wait_for(reader.read(65536), HANG)
                if not chunk:
                    break
                data += chunk
        except (ConnectionError, ssl.SSLError, OSError):
            pass
        writer.close()
        st["pipelined_answers"] += data.count(b"HTTP/1.1 200")
        st["pipelined_sent"] += 3
        await asyncio.sleep(1)


async def steady_client(i, port, text, seconds, st):
    kind = {17: "non_reader", 18: "stalled", 19: "pipelining"}.get(i % 20, "page")
    st["kinds"][kind] = st["kinds"].get(kind, 0) + 1
    await asyncio.sleep(random.uniform(0, 5))  # connections arrive over the first seconds
    try:
        if kind == "page":
            await steady_page(port, text, i, seconds, st)
        elif kind == "non_reader":
            await non_reader(port, seconds + 2 * HANG)
        elif kind == "stalled":
            await stalled_handshake(port)
        elif kind == "pipelining":
            await pipelining(port, seconds, st)
    except Exception as e:  # noqa: BLE001 - counted, reported
        if kind == "page":
            st["page_failures"] += 1
        else:
            st["hostile_errors"] += 1
        if len(st["error_texts"]) < 10:
            st["error_texts"].append(f"{kind}: {type(e).__name__}: {e}")


def steady_process(args):
    port, first, count, image, seconds = args
    st = {"status_sent": 0, "status_latency": [], "status_missing": 0, "uploads_sent": 0, "uploads_answered": 0, "uploads_refused": 0,
          "uploads_missing": 0, "upload_latency": [], "unexpected": 0, "page_failures": 0, "hostile_errors": 0,
          "pipelined_sent": 0, "pipelined_answers": 0, "kinds": {}, "error_texts": [], "loop_lag": []}
    text = base64.b64encode(open(image, "rb").read()).decode()
    random.seed(first)

    async def lag_probe():
        # How late this process's loop wakes: the share of every reply time
        # that is the machine's load on the client, not the agent.
        while True:
            t = time.monotonic()
            await asyncio.sleep(0.05)
            st["loop_lag"].append(time.monotonic() - t - 0.05)

    async def run():
        probe = asyncio.create_task(lag_probe())
        await asyncio.gather(*(steady_client(i, port, text, seconds, st) for i in range(first, first + count)))
        probe.cancel()

    asyncio.run(run())
    st["non_reader_closed"] = stats.get("non_reader_closed", 0)
    st["stalled_closed"] = stats.get("stalled_closed", 0)
    return st


def steady(port, clients, image, seconds, processes):
    import multiprocessing
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 8192)), hard))
    share = [(port, k * clients // processes, (k + 1) * clients // processes - k * clients // processes, image, seconds)
             for k in range(processes)]
    start = time.monotonic()
    with multiprocessing.Pool(processes) as pool:
        parts = pool.map(steady_process, share)
    total = {}
    for part in parts:
        for key, value in part.items():
            if isinstance(value, list):
                total.setdefault(key, []).extend(value)
            elif isinstance(value, dict):
                for k, v in value.items():
                    total.setdefault(key, {})[k] = total.get(key, {}).get(k, 0) + v
            else:
                total[key] = total.get(key, 0) + value

    def pct(values, p):
        values = sorted(values)
        return round(values[min(len(values) - 1, int(p * len(values)))], 4) if values else None

    for key in ("status_latency", "upload_latency"):
        values = total.pop(key, [])
        total[key.replace("latency", "replies")] = len(values)
        total[key.replace("latency", "p50_s")] = pct(values, 0.5)
        total[key.replace("latency", "p99_s")] = pct(values, 0.99)
        total[key.replace("latency", "max_s")] = pct(values, 1.0)
    total["loop_lag_p99_s"] = pct(total.pop("loop_lag", []), 0.99)
    total["error_texts"] = total.get("error_texts", [])[:10]
    total["seconds"] = round(time.monotonic() - start, 1)
    print(json.dumps(total), flush=True)


async def hold(port, clients, image, release):
    text = base64.b64encode(open(image, "rb").read()).decode()
    size = 16 * 1024
    pieces = [text[i:i + size] for i in range(0, len(text), size)]
    ready = asyncio.Event()
    replies = []
    end = time.monotonic() + HANG

    failed = []

    async def page(i):
        async with websockets.connect(f"wss://localhost:{port}/SL", ssl=tls(), max_size=None, open_timeout=HANG,
                                      ping_interval=None) as w:
            try:
                await recv_request(w, "GetCalibrationStatus", HANG)
                s = 1 + i
                await w.send(json.dumps({"request": "SendImageInfo", "viewId": s, "sequence": s,
                                         "totalNumber": len(pieces)}))
                for k, piece in enumerate(pieces):
                    data = ("data:image/png;base64," if k == 0 else "") + piece
                    await w.send(json.dumps({"request": "SendImageData", "sequence": s,
                                             "sendId": 0 if k == len(pieces) - 1 else k + 1, "data": data}))
                await recv_request(w, "SendImageData", HANG)
                replies.append(i)
            except Exception:
                failed.append(i)
                raise
            finally:
                if len(replies) + len(failed) == clients:
                    ready.set()
            await ready.wait()
            while not os.path.exists(release) and time.monotonic() < end:
                await asyncio.sleep(0.05)

    async def ready_line():
        await ready.wait()
        print(json.dumps({"event": "ready", "clients": len(replies)}), flush=True)

    announce = asyncio.create_task(ready_line())
    results = await asyncio.gather(*(page(i) for i in range(clients)), return_exceptions=True)
    announce.cancel()
    errors = [f"{type(r).__name__}: {r}" for r in results if isinstance(r, BaseException)]
    print(json.dumps({"replies": len(replies), "errors": len(errors), "error_texts": errors[:5]}), flush=True)


async def main():
    port, clients, image, deadline = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
    text = base64.b64encode(open(image, "rb").read()).decode()
    random.seed(7)
    start = time.monotonic()
    tasks = [asyncio.create_task(client(i, port, text, deadline)) for i in range(clients)]
    done, pending = await asyncio.wait(tasks, timeout=deadline)
    for t in pending:
        t.cancel()
    lat = sorted(stats["latencies"])
    stats["p95_latency_s"] = lat[int(0.95 * (len(lat) - 1))] if lat else None
    stats["unfinished"] = len(pending)
    stats["seconds"] = time.monotonic() - start
    del stats["latencies"]
    print(json.dumps(stats), flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "steady":
        steady(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], float(sys.argv[5]), int(sys.argv[6]))
    elif sys.argv[1] == "hold":
        asyncio.run(hold(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]))
    else:
        asyncio.run(main())
