# An FTP server (pyftpdlib) on 127.0.0.1 serving a folder to one account, in
# which three more files exist that no disk holds: endless.zip sends without
# end and tells no size, huge.zip tells a size of 100 GiB and sends without
# end, slow.zip sends a kilobyte every 50 ms. Each connection is served for
# at most two minutes.
import argparse
import os
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

# name: (bytes per read, pause before each read in seconds, size told)
HOSTILE = {
    "endless.zip": (65536, 0, None),
    "huge.zip": (65536, 0, 100 << 30),
    "slow.zip": (1024, 0.05, None),
}


class EndlessFile:
    def __init__(self, name, chunk, pause):
        self.name = name
        self.closed = False
        self._chunk = b"\0" * chunk
        self._pause = pause
        self._until = time.monotonic() + 120

    def read(self, size):
        if self._pause:
            time.sleep(self._pause)
        if time.monotonic() > self._until:
            return b""
        return self._chunk[:size]

    def close(self):
        self.closed = True


class HostileFS(AbstractedFS):
    def open(self, filename, mode):
        spec = HOSTILE.get(os.path.basename(filename))
        if spec:
            return EndlessFile(filename, spec[0], spec[1])
        return super().open(filename, mode)

    def isfile(self, path):
        return os.path.basename(path) in HOSTILE or super().isfile(path)

    def getsize(self, path):
        spec = HOSTILE.get(os.path.basename(path))
        return spec[2] if spec else super().getsize(path)


class HostileHandler(FTPHandler):
    def ftp_SIZE(self, path):
        # No size told (a 550 would mean there is no such file).
        spec = HOSTILE.get(os.path.basename(path))
        if spec and spec[2] is None:
            self.respond("502 Size not known.")
            return
        FTPHandler.ftp_SIZE(self, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-p", type=int, required=True)
    parser.add_argument("-u", required=True)
    parser.add_argument("-P", required=True)
    parser.add_argument("-d", required=True)
    args = parser.parse_args()
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.u, args.P, args.d, perm="elr")
    handler = HostileHandler
    handler.authorizer = authorizer
    handler.abstracted_fs = HostileFS
    handler.use_sendfile = False
    server = FTPServer(("127.0.0.1", args.p), handler)
    server.serve_forever()


main()
