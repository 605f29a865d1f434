"""A scratch board of the Linux board daemon (xfbbd), all of it in one folder.

The daemon reads its whole configuration from FBBCONF, so nothing outside the
folder is written. It listens on 0.0.0.0 (it has no option to bind one
address); the test connects to 127.0.0.1 only. Every process started here is
stopped by its PID, with bounded waits.
"""
import datetime
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
XFBBD = "/usr/sbin/xfbbd"
XFBBC = "/usr/sbin/xfbbC"
SHIPPED_CONFIG = "/etc/ax25/fbb"
SYSOP, SYSOP_PASSWORD = "N0SYS", "sysoppw"
CONSOLE_PROMPT = re.compile(rb"\(\d+\) N0BBS BBS \(H for help\) >")


def free_port():
    """A TCP port that nothing listens on (the daemon binds 0.0.0.0)."""
    with socket.socket() as s:
        s.bind(("0.0.0.0", 0))
        return s.getsockname()[1]


def stop_process(process, timeout=10):
    """SIGTERM to the process by its PID, then SIGKILL if it does not end."""
    if process is None or process.poll() is not None:
        return
    try:
        os.kill(process.pid, signal.SIGTERM)
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        os.kill(process.pid, signal.SIGKILL)
        process.wait(timeout)
    except ProcessLookupError:
        pass


class Board:
    def __init__(self, root, prefix, fbb_dir):
        self.root = os.path.abspath(root)
        self.prefix = prefix
        self.fbb_dir = fbb_dir
        self.data = os.path.join(self.root, "data")
        self.conf = os.path.join(self.root, "conf", "fbb.conf")
        self.stats = os.path.join(self.data, "stat")
        self.import_file = os.path.join(self.root, "mail", "mail.in")
        # while it exists, nobody but its maker touches the import file
        self.import_lock = os.path.join(self.root, "mail", "mail.lck")
        self.stderr_path = os.path.join(self.root, "daemon.stderr")
        self.telnet_port = free_port()
        self.console_port = free_port()
        self.daemon = None
        self.env = dict(os.environ, FBBCONF=self.conf)
        self.env["PATH"] = self.env.get("PATH", "/usr/bin:/bin") + ":/usr/sbin:/sbin"

    # --- setting up ---------------------------------------------------------
    def create(self):
        shutil.rmtree(self.root, ignore_errors=True)
        for d in ("conf", "data/wp", "data/log", "data/sat", "oldmail", "docs", "tool", "fbbdos/yapp",
                  "fbbdos/readonly", "filter"):
            os.makedirs(os.path.join(self.root, d))
        for i in range(10):
            os.makedirs(os.path.join(self.root, "mail", "mail%d" % i))
            os.makedirs(os.path.join(self.root, "binmail", "mail%d" % i))
        conf_dir = os.path.dirname(self.conf)
        shutil.copytree(SHIPPED_CONFIG, conf_dir, dirs_exist_ok=True)
        values = {
            "BOARD": self.root,
            "PREFIX": self.prefix,
            "FBB_DIR": self.fbb_dir,
            "HOUSEKEEPING": str((datetime.datetime.now().hour + 12) % 24),
            "TELNET_PORT_HEX": "%04X" % self.telnet_port,
        }
        for name in ("fbb.conf", "port.sys"):
            text = open(os.path.join(HERE, "board", name + ".in")).read()
            for key, value in values.items():
                text = text.replace("@%s@" % key, value)
            open(os.path.join(conf_dir, name), "w").write(text)
        shutil.copy(os.path.join(HERE, "board", "passwd.sys"), conf_dir)
        # The shipped rules hold every bulletin written locally ("L B ...") and
        # protect a folder outside the board.
        self._edit(os.path.join(conf_dir, "reject.sys"), lambda t: re.sub(r"(?m)^L B ", "#L B ", t))
        self._edit(os.path.join(conf_dir, "protect.sys"),
                   lambda t: t.replace("/var/ax25/fbb/fbbdos/readonly", self.root + "/fbbdos/readonly"))
        self._create_data_files()

    @staticmethod
    def _edit(path, change):
        text = open(path).read()
        open(path, "w").write(change(text))

    def _create_data_files(self):
        """The daemon's first run asks "Creating file ... (Y/N) ?" for each data
        file, one read() per answer; at the end of its input it asks again for
        ever, so it gets a bounded supply of answers, a bounded time and a
        bounded share of its output."""
        answers = os.path.join(self.root, "answers")
        open(answers, "wb").write(b"Y\n" * 32768)
        with open(answers, "rb") as stdin:
            process = subprocess.Popen([XFBBD, "-v", "-i", "-n"], cwd=self.data, env=self.env, stdin=stdin,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output, deadline = b"", time.time() + 30
        try:
            while time.time() < deadline and len(output) < 2000000:
                ready, _, _ = select.select([process.stdout], [], [], deadline - time.time())
                chunk = os.read(process.stdout.fileno(), 65536) if ready else b""
                if not chunk:
                    break
                output += chunk
        finally:
            stop_process(process)
            process.stdout.close()
        open(os.path.join(self.root, "init.log"), "wb").write(output[:200000])
        if not os.path.exists(os.path.join(self.data, "dirmes.sys")):
            raise RuntimeError("the daemon created no data files, see %s/init.log" % self.root)

    # --- running --------------------------------------------------------------
    def start(self):
        stderr = open(self.stderr_path, "wb")
        self.daemon = subprocess.Popen([XFBBD, "-v", "-p", str(self.console_port)], cwd=self.data, env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=open(os.path.join(self.root, "daemon.stdout"), "wb"),
                                       stderr=stderr, start_new_session=True)
        deadline = time.time() + 15
        while b"ready and running" not in self.sysop_log():
            if self.daemon.poll() is not None or time.time() > deadline:
                raise RuntimeError("the daemon did not get ready, see " + self.stderr_path)
            time.sleep(0.05)

    def stop(self):
        stop_process(self.daemon)

    def sysop_log(self):
        """The daemon's standard error, where the adapters and programs tell
        the sysop what went wrong."""
        return open(self.stderr_path, "rb").read()

    def add_user(self, call, password):
        """Creates a user who may log in by telnet, through the sysop's console:
        EU creates the call, W sets the password, P turns paging off."""
        console = subprocess.Popen([XFBBC, "-c", "-r", "-h", "127.0.0.1", "-p", str(self.console_port),
                                    "-i", SYSOP, "-w", SYSOP_PASSWORD],
                                   env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        seen = b""

        def expect(pattern, timeout=10):
            nonlocal seen
            deadline = time.time() + timeout
            while not re.search(pattern, seen):
                ready, _, _ = select.select([console.stdout], [], [], max(0, deadline - time.time()))
                chunk = os.read(console.stdout.fileno(), 65536) if ready else b""
                if not chunk:
                    raise RuntimeError("console: waiting for %r, got %r" % (pattern, seen[-300:]))
                seen += chunk
            found = re.search(pattern, seen)
            text, seen = seen[:found.end()], seen[found.end():]
            return text

        def send(line):
            console.stdin.write(line.encode() + b"\n")
            console.stdin.flush()

        editor = rb"zip code\. >"
        try:
            expect(CONSOLE_PROMPT)
            send("EU " + call)
            expect(rb"Create it \(Y/N\) \?")
            send("Y")
            expect(editor)
            send("W " + password)
            expect(editor)
            send("P")
            flags = expect(editor)
            send("")
            expect(CONSOLE_PROMPT)
            send("B")
            console.wait(10)
        finally:
            stop_process(console)
            console.stdin.close()
            console.stdout.close()
        return flags.decode("latin-1")
