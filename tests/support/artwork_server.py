#!/usr/bin/python3
"""A small artwork service on 127.0.0.1 for the title maker's tests and benchmark.

    artwork_server.py ROOT

Serves GET /steam/apps/<appid>/<file> from ROOT/<appid>/<file>. Beside a name, these files
change the answer:
    <file>.redirect   a 302 to the path the file holds
    <file>.cut        announces the whole file's length, sends half of it, then the server stops
    <file>.stall      sends the headers, then waits 60 s before sending anything
Anything else is a 404 with an HTML page of about 2 KB. Prints "port N" once listening, then
"GET <path> <status>" for every request. Ends when its standard input closes.
"""
import http.server
import os
import sys
import threading
import time

ROOT = sys.argv[1]
NOT_FOUND = ("<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1>"
             + "<p>" + "The requested artwork does not exist on this server. " * 40 + "</p></body></html>").encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def note(self, status):
        print("GET %s %d" % (self.path, status), flush=True)

    def send(self, status, body, content_type):
        self.note(status)
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.split("/")
        # ["", "steam", "apps", appid, file]
        if len(parts) != 5 or parts[1] != "steam" or parts[2] != "apps" or ".." in parts:
            return self.send(404, NOT_FOUND, "text/html")
        path = os.path.join(ROOT, parts[3], parts[4])
        if os.path.isfile(path + ".redirect"):
            with open(path + ".redirect") as f:
                target = f.read().strip()
            self.note(302)
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if os.path.isfile(path + ".cut"):
            with open(path + ".cut", "rb") as f:
                body = f.read()
            self.note(200)
            self.send_response(200)
            self.send_header("Content-Type", "image/jpeg")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            os._exit(0)
        if os.path.isfile(path + ".stall"):
            self.note(200)
            self.send_response(200)
            self.send_header("Content-Type", "image/jpeg")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.flush()
            time.sleep(60)
            return
        if os.path.isfile(path):
            with open(path, "rb") as f:
                return self.send(200, f.read(), "image/jpeg")
        return self.send(404, NOT_FOUND, "text/html")


def stop_when_input_closes():
    sys.stdin.read()
    os._exit(0)


class Server(http.server.ThreadingHTTPServer):
    # The downloader hangs up on purpose (an error page or a file over its size limit), so a
    # broken connection while a body is sent is no error; the log holds request lines only.
    def handle_error(self, request, client_address):
        pass


threading.Thread(target=stop_when_input_closes, daemon=True).start()
server = Server(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("port %d" % server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
