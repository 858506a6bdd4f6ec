# A UDP echo peer on loopback: every datagram (also an empty one) goes back to its sender.
import socket
import sys

family = socket.AF_INET6 if sys.argv[1] == "::1" else socket.AF_INET
peer = socket.socket(family, socket.SOCK_DGRAM)
peer.bind((sys.argv[1], 0))
print("PORT", peer.getsockname()[1], flush=True)
while True:
    data, sender = peer.recvfrom(65536)
    peer.sendto(data, sender)
