"""A user on the board's telnet port: sends lines, waits for what the board
sends back, with a bound on every wait. Connects to 127.0.0.1 only."""
import re
import socket
import time

PROMPT = re.compile(rb"\(\d+\) N0BBS BBS \(H for help\) >\r\n")
# Telnet option negotiation (IAC WILL/WONT/DO/DONT option); IAC IAC is a 0xFF.
NEGOTIATION = re.compile(rb"\xff[\xfb-\xfe].|\xff(\xff)", re.S)


class BoardUser:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.pending = b""
        self.transcript = []

    def close(self):
        try:
            self.send("B")
            self.socket.settimeout(2)
            while self.socket.recv(65536):
                pass
        except OSError:
            pass
        self.socket.close()

    def send(self, line):
        self.transcript.append(b">>> " + line.encode("latin-1") + b"\n")
        self.socket.sendall(line.encode("latin-1") + b"\r")

    def expect(self, pattern, timeout=20):
        """Everything the board sent up to and including the first match."""
        pattern = re.compile(pattern) if isinstance(pattern, bytes) else pattern
        deadline = time.time() + timeout
        while True:
            found = pattern.search(self.pending)
            if found:
                text, self.pending = self.pending[:found.end()], self.pending[found.end():]
                self.transcript.append(text)
                return text
            left = deadline - time.time()
            if left <= 0:
                raise TimeoutError("waiting for %r; the board sent %r" % (pattern.pattern, self.pending[-400:]))
            self.socket.settimeout(min(left, 1.0))
            try:
                chunk = self.socket.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise EOFError("the board closed the connection; it sent %r" % self.pending[-400:])
            self.pending += NEGOTIATION.sub(lambda m: m.group(1) or b"", chunk)

    def command(self, line, timeout=20):
        """A board command and all it answers, up to the next prompt."""
        self.send(line)
        return self.expect(PROMPT, timeout)

    def log_in(self, call, password):
        self.expect(rb"Callsign : ")
        self.send(call)
        self.expect(rb"Password : ")
        self.send(password)
        return self.expect(PROMPT)

    def post(self, command, title, lines):
        """SB/SP: the command, the title, the text, /EX. Returns what the board
        said after the text was sent (the filter's output, the Bid/Mid line)."""
        self.send(command)
        self.expect(rb"Enter the title for this message to [^\r\n]*: \r\n")
        self.send(title)
        self.expect(rb"end with Ctrl-Z or /EX on a blank line\) : \r\n")
        for line in lines:
            self.send(line.decode("latin-1") if isinstance(line, bytes) else line)
        self.send("/EX")
        return self.expect(PROMPT, 30)
