#!/usr/bin/python3
"""A site that answers its Nth request with the Nth word of its script.

   sequence_site.py WORDS [COUNT_FILE]

WORDS is a comma-separated list of statuses ("200", "503") or "stall" (accept
and say nothing); the last word repeats. With COUNT_FILE, the number of
requests so far is written there after each one. Prints its port first.
"""
import socket
import sys

answers = sys.argv[1].split(",")
count_file = sys.argv[2] if len(sys.argv) > 2 else None
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
print(server.getsockname()[1], flush=True)
held, n = [], 0
while True:
    conn, _ = server.accept()
    answer = answers[min(n, len(answers) - 1)]
    n += 1
    if count_file:
        open(count_file, "w").write(str(n))
    if answer == "stall":
        held.append(conn)
        continue
    conn.settimeout(5)
    try:
        conn.recv(65536)
        conn.sendall(b"HTTP/1.0 %s X\r\nContent-Length: 2\r\n\r\nok" % answer.encode())
    except OSError:
        pass
    conn.close()
