# An FTP peer on 127.0.0.1 (pyftpdlib): anonymous read/write on argv[1], and the user
# "tester" with password "secret" on the same folder. Prints "PORT n". With argv[2] ==
# "badpasv" the passive reply names another host than the control peer.
import threading
import os
import logging
import warnings
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

# The test holds our standard input open; when it ends (even by a crash) we end too.
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()

logging.disable(logging.CRITICAL)
warnings.filterwarnings("ignore")
authorizer = DummyAuthorizer()
authorizer.add_anonymous(sys.argv[1], perm="elradfmw")
authorizer.add_user("tester", "secret", sys.argv[1], perm="elradfmw")


class Handler(FTPHandler):
    pass


Handler.authorizer = authorizer
if len(sys.argv) > 2 and sys.argv[2] == "badpasv":
    Handler.masquerade_address = "10.255.255.1"
server = FTPServer(("127.0.0.1", 0), Handler)
print("PORT", server.socket.getsockname()[1], flush=True)
server.serve_forever()
