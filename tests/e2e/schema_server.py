"""A loopback HTTP(S) origin for the schema link tests.

Usage: schema_server.py <dir> [<certificate> <key>]

Serves the files of <dir> under /b/<name> with an ETag of their content (a
matching If-None-Match gets 304), /r/<n>/<name> as n redirects in a row
ending at /b/<name>, /big as a body one byte over 16 MiB, /slow as headers
followed by silence, and /gone as 404. It binds 127.0.0.1 on a free port,
writes the port to <dir>/port, and appends one line per request to
<dir>/requests so the tests can count what reached it. It stops on SIGTERM.
"""
import hashlib
import http.server
import os
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        root = self.server.root
        with open(os.path.join(root, "requests"), "a") as log:
            log.write(self.path + "\n")
        parts = self.path.split("/")
        if len(parts) == 4 and parts[1] == "r":
            left = int(parts[2])
            target = "/b/" + parts[3] if left == 0 else "/r/%d/%s" % (left - 1, parts[3])
            self.send_body(302, b"", [("Location", target)])
        elif len(parts) == 3 and parts[1] == "b":
            path = os.path.join(root, "files", parts[2])
            if not os.path.isfile(path):
                self.send_body(404, b"")
                return
            with open(path, "rb") as f:
                body = f.read()
            etag = '"%s"' % hashlib.sha256(body).hexdigest()[:16]
            if self.headers.get("If-None-Match") == etag:
                self.send_body(304, b"", [("ETag", etag)])
            else:
                self.send_body(200, body, [("ETag", etag)])
        elif self.path == "/big":
            self.send_body(200, b" " * (16 * 1024 * 1024 + 1))
        elif self.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            time.sleep(40)
        else:
            self.send_body(404, b"")


def main():
    root = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = root
    if len(sys.argv) == 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    port_file = os.path.join(root, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
