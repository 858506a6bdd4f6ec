# A small HTTP/1.1 peer on loopback for the network tests (stdlib only). Serves files of the
# folder argv[1] sized, unsized or chunked, any status, redirects, broken bodies, and echoes
# the raw request back so that tests can check what went over the wire. Prints "PORT n".
import threading
import os
import socket
import socketserver
import sys

# The test holds our standard input open; when it ends (even by a crash) we end too.
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()

ROOT = sys.argv[1]
HOST = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"


class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return None
            data += chunk
        head, body = data.split(b"\r\n\r\n", 1)
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(body) < length:
            chunk = self.request.recv(65536)
            if not chunk:
                break
            body += chunk
        # The client sends "\r\n" behind a POST body, not counted.
        return head, body

    def send(self, status, body=b"", headers=(), length=True):
        out = b"HTTP/1.1 %d X\r\n" % status
        for h in headers:
            out += h.encode("latin-1") + b"\r\n"
        if length:
            out += b"Content-Length: %d\r\n" % len(body)
        out += b"Connection: close\r\n\r\n" + body
        self.request.sendall(out)

    def send_file(self, path, mode):
        name = os.path.join(ROOT, os.path.basename(path))
        if not os.path.isfile(name):
            self.send(404, b"no such file")
            return
        size = os.path.getsize(name)
        if mode == "file":
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size)
        elif mode == "nolength":
            self.request.sendall(b"HTTP/1.1 200 OK\r\n\r\n")
        else:
            self.request.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        with open(name, "rb") as f:
            sizes = [1, 7, 100, 5000, 70000]
            i = 0
            while True:
                if mode == "chunked":
                    block = f.read(sizes[i % len(sizes)])
                    i += 1
                    if not block:
                        self.request.sendall(b"0\r\n\r\n")
                        break
                    self.request.sendall(b"%x\r\n" % len(block) + block + b"\r\n")
                else:
                    block = f.read(1 << 20)
                    if not block:
                        break
                    self.request.sendall(block)

    def handle(self):
        request = self.read_request()
        if request is None:
            return
        head, body = request
        line = head.split(b"\r\n")[0].decode("latin-1")
        target = line.split(" ")[1]
        path = target.split("://", 1)[-1]
        if "://" in target:
            path = "/" + path.split("/", 1)[1] if "/" in path else "/"
        parts = path.strip("/").split("/")
        kind = parts[0]
        raw = head + b"\r\n\r\n" + body
        if kind in ("file", "nolength", "chunkedfile"):
            self.send_file(parts[-1], {"file": "file", "nolength": "nolength"}.get(kind, "chunked"))
        elif kind == "capture":
            self.send(200, raw)
        elif kind == "status":
            self.send(int(parts[1]), b"status " + parts[1].encode())
        elif kind == "s204":
            self.request.sendall(b"HTTP/1.1 204 No Content\r\n\r\n")
        elif kind == "redirect":
            n = int(parts[1])
            if n == 0:
                self.send(200, b"landed")
            else:
                self.send(302, b"moving", ["Location: /redirect/%d" % (n - 1)])
        elif kind == "redirectloop":
            self.send(301, b"loop body", ["Location: /redirectloop"])
        elif kind == "redirectto":
            self.send(302, b"", ["Location: " + bytes.fromhex(parts[1]).decode("latin-1")])
        elif kind == "hello":
            self.request.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
        elif kind == "brokenchunk":
            self.request.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n")
        elif kind == "hugechunk":
            self.request.sendall(
                b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\nhello\r\n")
        elif kind == "shortchunk":
            self.request.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\nhello")
        elif kind == "biglength":
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nhello")
        elif kind == "hugelength":
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\nhello")
        elif kind == "bigchunks":
            # Two chunks that together pass a gigabyte.
            self.request.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 b"5\r\nhello\r\n40000000\r\nhello")
        elif kind == "shortlength":
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\nhello")
        elif kind == "bigheader":
            self.request.sendall(b"HTTP/1.1 200 OK\r\nX-Long: " + b"a" * 40000 + b"\r\n\r\nhi")
        elif kind == "badstatus":
            self.request.sendall(b"HTTX/1.1 200 OK\r\n\r\n")
        elif kind == "gzipte":
            self.request.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx")
        elif kind == "auth":
            if b"authorization: basic" in head.lower():
                self.send(200, raw)
            else:
                self.send(401, b"who are you")
        else:
            self.send(404, b"unknown")


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True
    address_family = socket.AF_INET6 if HOST == "::1" else socket.AF_INET


server = Server((HOST, 0), Handler)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
