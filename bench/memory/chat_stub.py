#!/usr/bin/env python3
"""A local HTTPS stand-in for the AI service: reads the request body whole and answers every POST
with a short chat completion, or one of about ANSWER_KB kilobytes. Prints its port on the first line,
then serves until killed.
Usage: chat_stub.py CERT KEY [ANSWER_KB]"""
import http.server
import json
import ssl
import sys

ANSWER_KB = int(sys.argv[3]) if len(sys.argv) > 3 else 0
FILLER = ("Revenue for March rose by 12.4% to 1,284,500.00 while the cost of goods sold grew more slowly. "
          "صافي الربح ارتفع إلى 312,400.00 مقارنة بالفترة السابقة. ")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        received = self.rfile.read(length)
        content = f"Read {len(received)} bytes. " + FILLER * (ANSWER_KB * 1024 // len(FILLER.encode()))
        body = json.dumps({"choices": [{"message": {"content": content.strip()}}]}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
