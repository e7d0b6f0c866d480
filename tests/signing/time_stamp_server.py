#!/usr/bin/python3
"""A local RFC 3161 time-stamping service for tests/signing_test.sh: answers
each POSTed request with `openssl ts -reply` under the test's own TSA
certificate. Writes the port it listens on to PORT_FILE, then serves until
it is killed.
    time_stamp_server.py OPENSSL_TS_CONFIG WORK_DIR PORT_FILE"""

import http.server
import os
import subprocess
import sys


def main(config, work, port_file):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = os.path.join(work, "request.tsq")
            reply = os.path.join(work, "reply.tsr")
            with open(query, "wb") as file:
                file.write(self.rfile.read(int(self.headers["Content-Length"])))
            made = subprocess.run(["openssl", "ts", "-reply", "-config", config,
                                   "-queryfile", query, "-out", reply],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if made.returncode != 0:
                sys.stderr.write(made.stderr.decode("utf-8", "replace"))
                self.send_error(500)
                return
            with open(reply, "rb") as file:
                body = file.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file + ".part", "w") as file:
        file.write(str(server.server_address[1]))
    os.rename(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main(*sys.argv[1:4])
