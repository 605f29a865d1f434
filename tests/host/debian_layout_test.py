#!/usr/bin/env python3
"""The Debian package on Debian's own board layout, as a sysop sets it up.

Debian's fbb keeps the board in /var/lib/ax25/fbb (a data path of four
parts) and its configuration in /etc/ax25/fbb. The package is installed
with apt-get; /etc/ax25/fbb/fbb.conf is written as README.Debian says (it
names the board's directories and declares the server STAT; no pg or sdir
line, as the adapters lie in the daemon's own default directories); xfbbd
runs from that layout on 127.0.0.1 without FBBCONF; the companion service
runs under the init script /etc/init.d/fbb-traffic, its settings as they
come. A telnet user's bulletin is logged in /var/lib/ax25/fbb/stat, a
request to STAT is answered in the user's mailbox, and PG TALLYMAN shows
the figures. Then the service and the daemon stop and the package is
purged. What this writes under /var/lib/ax25/fbb and /etc/ax25/fbb is the
caller's to put back (.ci/debian-layout.sh saves and restores both).

    debian_layout_test.py --deb PACKAGE.deb --work DIR

Runs as root only. Ends with the line "N passed, N failed".
"""
import argparse
import datetime
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from board_user import BoardUser  # noqa: E402
from e2e_test import (CALL, PASSWORD, check, log_records, read_message, record_line, results,  # noqa: E402
                      text_size, traffic_log, wait_for_reply, wait_until)
from fbb_board import HERE, Board  # noqa: E402

DATA = "/var/lib/ax25/fbb"
CONFIG = "/etc/ax25/fbb"
FBB_DIR = "/usr/lib/%s/fbb" % subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], stdout=subprocess.PIPE,
                                             text=True, check=True).stdout.strip()
INIT_SCRIPT = "/etc/init.d/fbb-traffic"
PIDFILE = "/run/fbb-traffic.pid"
SERVICE_LOG = "/var/log/fbb-traffic.log"
LINE_DATE = rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} "


class DebianBoard(Board):
    """The board in Debian's layout; only the daemon's own output and the
    answers to its first run lie in `work`."""

    def __init__(self, work):
        super().__init__(work, "/usr", FBB_DIR)
        self.data = DATA
        self.conf = os.path.join(CONFIG, "fbb.conf")
        self.stats = os.path.join(DATA, "stat")
        self.import_file = os.path.join(DATA, "mail", "mail.in")
        self.import_lock = os.path.join(DATA, "mail", "mail.lck")
        # The daemon and the service read /etc/ax25/fbb/fbb.conf by default.
        self.env = {k: v for k, v in os.environ.items() if k != "FBBCONF"}
        self.env["PATH"] = self.env.get("PATH", "/usr/bin:/bin") + ":/usr/sbin:/sbin"

    def create(self):
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.root)
        values = {"HOUSEKEEPING": str((datetime.datetime.now().hour + 12) % 24),
                  "TELNET_PORT_HEX": "%04X" % self.telnet_port}
        conf = []
        for line in open(os.path.join(HERE, "board", "fbb.conf.in")):
            key = line.split("=")[0].strip()
            # The daemon's defaults: the adapters' pg and server directories,
            # an empty filter directory, its own docs and tools.
            if key in ("fdir", "pg", "sdir", "docs", "tdir"):
                continue
            if key == "data":
                line = "data = %s\n" % DATA
            elif key == "config":
                line = "config = %s\n" % CONFIG
            line = line.replace("@BOARD@", DATA)
            for name, value in values.items():
                line = line.replace("@%s@" % name, value)
            conf.append(line)
        open(self.conf, "w").write("".join(conf).replace("every path lies in the scratch folder " + DATA,
                                                         "Debian's layout"))
        text = open(os.path.join(HERE, "board", "port.sys.in")).read()
        for name, value in values.items():
            text = text.replace("@%s@" % name, value)
        open(os.path.join(CONFIG, "port.sys"), "w").write(text)
        shutil.copy(os.path.join(HERE, "board", "passwd.sys"), CONFIG)
        self._edit(os.path.join(CONFIG, "reject.sys"), lambda t: re.sub(r"(?m)^L B ", "#L B ", t))
        self._edit(os.path.join(CONFIG, "protect.sys"),
                   lambda t: t.replace("/var/ax25/fbb/fbbdos/readonly", DATA + "/fbbdos/readonly"))
        self._create_data_files()


def run_logged(argv, env=None, timeout=120):
    process = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=timeout)
    return process.returncode, process.stdout.decode("latin-1", "replace")


def apt_get(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run_logged(["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", *args], env, 600)


def service_pid():
    try:
        pid = int(open(PIDFILE).read())
        state = re.search(r"(?m)^State:\s*(\S)", open("/proc/%d/status" % pid).read()).group(1)
        return pid if open("/proc/%d/comm" % pid).read().strip() == "fbb-traffic" and state != "Z" else None
    except (OSError, ValueError, AttributeError):
        return None


def service_log():
    return open(SERVICE_LOG, "rb").read() if os.path.exists(SERVICE_LOG) else b""


def run(board, deb):
    today = time.strftime("%y%m%d").encode()
    code, said = apt_get("install", deb)
    check("apt-get install of the package", code == 0, said[-2000:])
    check("the adapters lie in the daemon's default pg and server directories",
          os.path.exists(FBB_DIR + "/pg/tallyman") and os.path.exists(FBB_DIR + "/server/sizesrv"))
    board.create()
    board.start()
    flags = board.add_user(CALL, PASSWORD)
    check("the sysop creates the telnet user %s" % CALL, re.search(r"%s -0 .* \.{6}F\.MUI" % CALL, flags), flags)
    code, said = run_logged([INIT_SCRIPT, "start"], board.env)
    check("the init script starts the service on the daemon's own configuration", code == 0 and service_pid(),
          said + service_log()[-1000:].decode("latin-1"))
    user = BoardUser(board.telnet_port)
    try:
        user.log_in(CALL, PASSWORD)
        lines = [b"A bulletin on Debian's own board.", b"Logged under /var/lib/ax25/fbb/stat."]
        said = user.post("SB ALL @ WW", "Debian's layout", lines)
        check("SB ALL @ WW: stored", re.search(rb"Bid: \d+_N0BBS ", said), said)
        expected = [record_line(today, b"N", b"B", b"WW", text_size(lines))]
        got = wait_until(lambda: log_records(board) or None, 15)
        check("the bulletin is logged in %s/stat/BYTELOG.log" % DATA, got == expected,
              (got, expected, service_log()[-2000:]))
        check("the service's log names no failure to start a program",
              b"cannot start" not in service_log() and b"Not a directory" not in service_log(), service_log()[-2000:])

        said = user.post("SP STAT", today.decode(), [b"Please send the figures."])
        check("SP STAT: taken", re.search(rb"Mid: \d+_N0BBS ", said), said)
        reply = wait_for_reply(user, CALL, [], 100)
        check("SP STAT: the reply reaches the user's mailbox", reply, service_log()[-2000:])
        fields, text, shown = read_message(user, reply or 0)
        check("SP STAT: the reply comes from STAT with the report on today's bulletin",
              fields.get(b"From") == b"STAT" and fields.get(b"To") == CALL.encode() and text
              and b"Today is %s." % today in text, shown)

        shown = user.command("PG TALLYMAN " + today.decode())
        check("PG TALLYMAN: the report on today's traffic",
              b"Result from BYTELOG.LOG file, " + today + b"." in shown, shown)
    finally:
        user.close()

    # The files as README.Debian lists them, with the modes it gives for
    # what the service writes.
    names = sorted(os.listdir(board.stats))
    check("the statistics directory holds what README.Debian lists",
          set(names) <= {"BYTELOG.log", "TRAFLOG.LOG", "PG.LOG", "SERVER.IN", "fbb-traffic.state", "fbb-traffic.lock",
                         ".adapters.lock", "spool", "outbox", "system"}
          and {"BYTELOG.log", "TRAFLOG.LOG", "fbb-traffic.state", "spool", "outbox", "system"} <= set(names), names)
    modes = {name: oct(stat.S_IMODE(os.lstat(os.path.join(board.stats, name)).st_mode)) for name in names}
    modes["."] = oct(stat.S_IMODE(os.stat(board.stats).st_mode))
    print("      modes: " + ", ".join("%s %s" % (name, mode[2:]) for name, mode in sorted(modes.items())), flush=True)
    check("the directory is 0750 and the traffic log 0640 (the service's umask 0027)",
          modes["."] == "0o750" and modes.get("BYTELOG.log") == "0o640", modes)
    check("each line of the service's own log starts with its date",
          all(re.match(LINE_DATE, line) for line in service_log().splitlines()) and service_log(),
          service_log()[-1000:])


def stop(board):
    code, said = run_logged([INIT_SCRIPT, "stop"], board.env) if os.path.exists(INIT_SCRIPT) else (0, "")
    check("the init script stops the service", code == 0 and not service_pid(), said)
    board.stop()
    code, said = apt_get("purge", "traffic-statistics")
    check("apt-get purge of the package", code == 0 and not os.path.exists(INIT_SCRIPT)
          and not os.path.exists(SERVICE_LOG), said[-2000:])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--deb", required=True, help="the package to install")
    parser.add_argument("--work", required=True, help="a folder for the daemon's output")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("debian_layout_test.py installs a package and writes %s: run it as root" % DATA)
    board = DebianBoard(os.path.abspath(args.work))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    started = time.time()
    try:
        run(board, os.path.abspath(args.deb))
    except Exception as error:  # a broken step fails the test; the service, daemon and package go all the same
        check("the scenario runs to its end", False, "%s: %s" % (type(error).__name__, error))
    finally:
        stop(board)
    failed = results.count(False)
    print("Debian's layout: %.1f s" % (time.time() - started))
    print("%d passed, %d failed" % (results.count(True), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
