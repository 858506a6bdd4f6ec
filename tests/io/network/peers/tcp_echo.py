# A TCP peer on loopback for the network tests. Prints "PORT n" once listening.
# Modes: echo (lines back, uppercased prefix "echo:"), send (argv[3] bytes then close),
# silent (accepts and never answers), flood (argv[3] bytes of "x", no line feed, then close).
import os
import socket
import sys
import threading

# The test holds our standard input open; when it ends (even by a crash) we end too.
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()

family = socket.AF_INET6 if sys.argv[2] == "::1" else socket.AF_INET
mode = sys.argv[1]
server = socket.socket(family, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind((sys.argv[2], 0))
server.listen(8)
print("PORT", server.getsockname()[1], flush=True)


def serve(conn):
    with conn:
        if mode == "send":
            conn.sendall(sys.argv[3].encode("latin-1"))
            return
        if mode == "flood":
            left = int(sys.argv[3])
            block = b"x" * (1 << 20)
            while left > 0:
                conn.sendall(block[:left])
                left -= len(block)
            return
        if mode == "silent":
            while conn.recv(65536):
                pass
            return
        data = b""
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                return
            data += chunk
            while b"\n" in data:
                line, data = data.split(b"\n", 1)
                conn.sendall(b"echo:" + line + b"\n")


while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
