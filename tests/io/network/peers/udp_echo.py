# A UDP echo peer on loopback: every datagram (also an empty one) goes back to its sender.
import threading
import os
import socket
import sys

# The test holds our standard input open; when it ends (even by a crash) we end too.
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()

family = socket.AF_INET6 if sys.argv[1] == "::1" else socket.AF_INET
peer = socket.socket(family, socket.SOCK_DGRAM)
peer.bind((sys.argv[1], 0))
print("PORT", peer.getsockname()[1], flush=True)
while True:
    data, sender = peer.recvfrom(65536)
    peer.sendto(data, sender)
