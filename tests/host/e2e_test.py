#!/usr/bin/env python3
"""The suite on the Linux board daemon, end to end.

A scratch board (xfbbd on 127.0.0.1) with what "cmake --install" puts in
place: the companion service fbb-traffic logs every message the daemon
stores with BYTELOG.EXE and answers the requests that the server adapter
sizesrv spools with SIZESRV.EXE; PG TALLYMAN shows the report of
TALLYMAN.EXE. Nothing of the suite is in the daemon's filter directory.

A user logs in over telnet and posts bulletins to several areas (one a
7PLUS code part) and a private message; messages whose "to" fields are
shell text arrive through the import file; a request to STAT is answered
from STAT; a held mail.lck delays nobody; and a burst of 200 messages is
logged exactly once although the service is killed again and again.

    e2e_test.py --prefix DIR [--board DIR] [--keep]

DIR is where "cmake --install" put the programs. Ends with the line
"N passed, N failed".
"""
import argparse
import glob
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from board_user import PROMPT, BoardUser  # noqa: E402
from fbb_board import Board, stop_process  # noqa: E402

CALL, PASSWORD = "N0USR", "secret"
OTHER_CALL, OTHER_PASSWORD = "N1USR", "secret"
CRLF = b"\r\n"
RECORD = 222

results = []


def check(name, ok, detail=""):
    results.append(bool(ok))
    print("%s  %s" % ("PASS" if ok else "FAIL", name), flush=True)
    if not ok and detail:
        print("      " + str(detail)[:2000], flush=True)


def wait_until(condition, timeout, step=0.1):
    """condition()'s first true value, or its last false one after `timeout` s."""
    deadline = time.time() + timeout
    while True:
        value = condition()
        if value or time.time() > deadline:
            return value
        time.sleep(step)


# --- the board's files ----------------------------------------------------------
def directory_records(board):
    """The daemon's message directory: 222-byte records, the first the header."""
    data = open(os.path.join(board.data, "dirmes.sys"), "rb").read()
    return [{"type": r[0:1], "number": int.from_bytes(r[2:10], "little"), "to": r[81:88].split(b"\0")[0],
             "area": r[33:74].split(b"\0")[0], "title": r[101:162].split(b"\0")[0]}
            for r in (data[at:at + RECORD] for at in range(RECORD, len(data) - RECORD + 1, RECORD)) if r[0]]


def traffic_log(board):
    path = os.path.join(board.stats, "BYTELOG.log")
    return open(path, "rb").read() if os.path.exists(path) else b""


# The date that starts each of the service's lines in a log file of its own.
LINE_DATE = re.compile(rb"(?m)^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} ")


def log_records(board):
    return traffic_log(board).split(CRLF)[4:-1]


def record_line(today, kind, type_letter, area, size):
    return b"%s%s%s%-6s%d" % (today, kind, type_letter, area, size)


def text_size(lines):
    """What the daemon's message file holds: the text, CR LF after each line."""
    return sum(len(line) + 2 for line in lines)


def put_into_import_file(board, messages):
    """Appends messages to the daemon's import file as another program
    would: under mail.lck, created exclusively, held for one write."""
    text = b"".join(b"%s\n%s\n%s\n/EX\n" % (command, title, b"\n".join(lines)) for command, title, lines in messages)
    taken = wait_until(lambda: _take_lock(board.import_lock), 10, 0.05)
    if not taken:
        raise RuntimeError("mail.lck stays taken")
    try:
        with open(board.import_file, "ab") as f:
            f.write(text)
    finally:
        os.remove(board.import_lock)


def _take_lock(path):
    try:
        os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
        return True
    except FileExistsError:
        return False


# --- the companion service ------------------------------------------------------
class Service:
    """fbb-traffic as systemd would run it, its messages in one file."""

    def __init__(self, prefix, board):
        self.program = os.path.join(prefix, "sbin", "fbb-traffic")
        self.board = board
        self.err_path = os.path.join(board.root, "fbb-traffic.stderr")
        self.process = None

    def start(self):
        with open(self.err_path, "ab") as err:
            self.process = subprocess.Popen([self.program, "--conf", self.board.conf], stdin=subprocess.DEVNULL,
                                            stdout=err, stderr=err, start_new_session=True)

    def kill(self):
        os.kill(self.process.pid, signal.SIGKILL)
        self.process.wait(10)

    def stop(self):
        """SIGTERM; the exit code."""
        if self.process is None or self.process.poll() is not None:
            return self.process.returncode if self.process else None
        os.kill(self.process.pid, signal.SIGTERM)
        try:
            return self.process.wait(10)
        except subprocess.TimeoutExpired:
            stop_process(self.process)
            return None

    def messages(self):
        """What the service told the sysop, without the date that starts each
        line in a log file of its own."""
        text = open(self.err_path, "rb").read() if os.path.exists(self.err_path) else b""
        return LINE_DATE.sub(b"", text)


# --- what the user sees -----------------------------------------------------------
def read_message(user, number):
    """A message's header fields and its text as the user reads it."""
    shown = user.command("R %d" % number)
    head, _, rest = shown.partition(b"times so far in this BBS).\r\n\r\n")
    text, footer, _ = rest.partition(b"\r\n         --- End of message#: %d " % number)
    fields = dict(re.findall(rb"(?m)^(\w[\w/ ()]*?) *: ([^\r]*)\r$", head))
    return fields, text if footer else None, shown


def replies_in_mailbox(user, call):
    listing = user.command("LM")
    return [int(n) for n in re.findall(rb"(?m)^(\d+) +P\S* +\d+ +%s +STAT +\S+ Info" % call.encode(), listing)]


def wait_for_reply(user, call, known, timeout=90):
    """A new reply from STAT in the mailbox; the daemon imports replies about
    once a minute."""
    found = wait_until(lambda: [n for n in replies_in_mailbox(user, call) if n not in known], timeout, 1.0)
    return max(found) if found else None


def run_bounded(argv, cwd, env, timeout=30):
    """Runs a program in its own process group; on a timeout the whole group
    is killed, so nothing it started is left running."""
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
    return subprocess.CompletedProcess(argv, process.returncode, out, err)


def run_directly(program, files, args, prefix):
    """Runs an installed program in a fresh folder holding `files`; returns
    its standard output."""
    folder = tempfile.mkdtemp(prefix="direct-")
    try:
        for name, content in files.items():
            open(os.path.join(folder, name), "wb").write(content)
        return subprocess.run([os.path.join(prefix, "bin", program), *args], cwd=folder, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, timeout=30).stdout
    finally:
        shutil.rmtree(folder)


# --- the scenario ---------------------------------------------------------------
def check_installation(prefix, fbb_dir):
    installed = sorted(os.path.relpath(p, prefix) for p in glob.glob(os.path.join(prefix, "**"), recursive=True)
                       if os.path.isfile(p) or os.path.islink(p))
    check("install: nothing under the daemon's filter directory",
          not [p for p in installed if "/fbb/filter/" in "/" + p] and not os.path.exists(fbb_dir + "/filter"), installed)
    expected = ["sbin/fbb-traffic", "lib/systemd/system/fbb-traffic.service", "share/man/man8/fbb-traffic.8",
                "share/traffic-statistics/m_filter", os.path.relpath(fbb_dir, prefix) + "/server/sizesrv",
                os.path.relpath(fbb_dir, prefix) + "/pg/tallyman"]
    check("install: the service, its unit and manual page, the server and PG adapters, m_filter kept aside",
          all(p in installed for p in expected), installed)


def run(board, prefix):
    today = time.strftime("%y%m%d").encode()
    board.create()
    board.start()
    for call, password in ((CALL, PASSWORD), (OTHER_CALL, OTHER_PASSWORD)):
        flags = board.add_user(call, password)
        check("the sysop creates the telnet user %s" % call, re.search(r"%s -0 .* \.{6}F\.MUI" % call, flags), flags)
    service = Service(prefix, board)
    user = BoardUser(board.telnet_port)
    other = None
    try:
        user.log_in(CALL, PASSWORD)
        # The daemon tries its filter line once per start, with the first
        # message: a harmless one, before the service has ever run.
        said = user.post("SB ALL @ WW", "Before the statistics service", [b"Not logged: the board's history."])
        check("the first message is stored", re.match(rb"Bid: \d+_N0BBS ", said), said)
        service.start()
        check("the service starts after the board's last message",
              wait_until(lambda: b"first start: the messages after number 101 are logged" in service.messages(), 10),
              service.messages())

        # Bulletins to several areas, a 7PLUS code part, a private message.
        bulletin_ww = [b"The first bulletin of the day, to all the world.", b"It carries no file."]
        bulletin_eu = [b" go_7+. 001 of 001 TRAFFIC.ZIP 0000420 1F2E (7PLUS v2.2) 4B1A",
                       b"a8sd7f6a9s8d7f6a9s8d7f6as9d8f7a6s9d8f7a6sd9f8a7s6df",
                       b" stop_7+. (TRAFFIC.7PL/3C4D/1)"]
        bulletin_amsat = [b"Keplerian elements follow next week."]
        private = [b"A private word for the sysop."]
        posts = [("SB ALL @ WW", b"Traffic to the world", bulletin_ww),
                 ("SB ALL @ EU", b"TRAFFIC.ZIP part 1 of 1", bulletin_eu),
                 ("SB KEPS @ AMSAT", b"Elements", bulletin_amsat),
                 ("SP N0SYS", b"For the sysop", private)]
        for command, title, lines in posts:
            said = user.post(command, title.decode(), lines)
            check("%s: stored, and the sender sees nothing of the suite" % command,
                  re.fullmatch(rb"(Message # \d+ is sent @ \w+  )?[BM]id: \d+_N0BBS  Size: \d+ bytes\r\n"
                               + PROMPT.pattern, said), said)
        expected = [record_line(today, b"N", b"B", b"WW", text_size(bulletin_ww)),
                    record_line(today, b"P", b"B", b"EU", text_size(bulletin_eu)),
                    record_line(today, b"N", b"B", b"AMSAT", text_size(bulletin_amsat)),
                    record_line(today, b"N", b"P", b"", text_size(private))]
        got = wait_until(lambda: log_records(board) if len(log_records(board)) >= 4 else None, 10)
        check("traffic log: WW, the 7PLUS part to EU, AMSAT and the private message, in order, within seconds",
              got == expected, (got, expected))
        check("traffic log: the logger's header, and the server's link to it",
              traffic_log(board).startswith(b"Log file for BYTELOG for store total mess space on disk.\r\n")
              and os.readlink(os.path.join(board.stats, "TRAFLOG.LOG")) == "BYTELOG.log")

        # PG TALLYMAN for today, as TALLYMAN.EXE reports on the same log
        shown = user.command("PG TALLYMAN " + today.decode())
        report = run_directly("TALLYMAN.EXE", {"BYTELOG.LOG": traffic_log(board)},
                              [CALL + "-0", "0", "0", "1", today.decode()], prefix)
        check("PG TALLYMAN: the user sees the report byte for byte",
              report.startswith(b"Result from BYTELOG.LOG file, " + today + b".\r\n") and shown.startswith(report),
              shown)

        # Messages from a neighbour board whose "to" fields are shell text.
        # Each has its own area and size; a shell that parsed the daemon's
        # filter line would have run `id`, or made a file "x". The import
        # path upper-cases the "to" field, so the file would be "X".
        hostile = [b"`id`", b"$(id)", b"|sh", b"&", b">x", b"*", b"abcdef"]
        areas = [b"WW", b"EU", b"AMSAT", b"ARL", b"DX", b"TECH", b"LOCAL"]
        imported = []
        for i, (to, area) in enumerate(zip(hostile, areas)):
            imported.append((b"SB %s @ %s < N9NBR" % (to, area), b"From a neighbour %d" % i,
                             [b"Imported bulletin number %d." % i + b"." * i]))
        put_into_import_file(board, imported)

        # A request to STAT; the daemon reads the import file right after
        # the server ends, and once a minute.
        started = time.time()
        said = user.post("SP STAT", today.decode(), [b"Please send the figures."])
        check("SP STAT: taken at once (%.2f s)" % (time.time() - started),
              re.match(rb"Mid: \d+_N0BBS ", said) and time.time() - started < 1.0, said)
        stored = wait_until(lambda: [r for r in directory_records(board) if r["title"].startswith(b"From a neighbour")]
                            if len([r for r in directory_records(board) if r["title"].startswith(b"From a neighbour")])
                            == len(hostile) else None, 70, 0.5)
        check("import: the daemon stores every message with its shell-text \"to\" field",
              stored and [r["to"] for r in stored] == [to.upper() for to in hostile], stored)
        for i, (to, area) in enumerate(zip(hostile, areas)):
            line = record_line(today, b"N", b"B", area, text_size(imported[i][2]))
            got = wait_until(lambda: log_records(board).count(line) == 1, 10)
            check("import: the bulletin to %s is logged once, with area %s" % (to.decode(), area.decode()),
                  got, log_records(board))
        made = [p for d in (board.root, board.data, os.path.join(board.root, "filter"), board.fbb_dir + "/server",
                            board.fbb_dir + "/pg") for p in [os.path.join(d, "x"), os.path.join(d, "X")]
                if os.path.exists(p)]
        check("import: no file that a to-field tried to make, the filter directory empty",
              not made and os.listdir(os.path.join(board.root, "filter")) == [], made)

        reply = wait_for_reply(user, CALL, [], 90)
        check("SP STAT: the reply reaches the user's mailbox at the daemon's next import", reply, user.transcript[-1:])
        fields, text, shown = read_message(user, reply or 0)
        check("SP STAT: the reply comes from STAT, to the sender, with the report",
              fields.get(b"From") == b"STAT" and fields.get(b"To") == CALL.encode()
              and fields.get(b"Subject") == b"Info/statistic report from STAT."
              and text and b"Today is %s." % today in text, shown)
        check("SP STAT: no request, SERVER.IN, reply, spool or outbox file is left",
              not glob.glob(os.path.join(board.data, "l_serv*"))
              and not [n for n in os.listdir(board.stats) if n.upper() in ("SERVER.IN", "STAT.MSG")]
              and os.listdir(os.path.join(board.stats, "spool")) == []
              and os.listdir(os.path.join(board.stats, "outbox")) == [], os.listdir(board.stats))
        mode = stat.S_IMODE(os.stat(board.stats).st_mode)
        check("the statistics directory is 0750", mode == 0o750, oct(mode))

        # mail.lck held for 20 s by another program: nobody waits, and the
        # reply goes in once it is released.
        other = BoardUser(board.telnet_port)
        other.log_in(OTHER_CALL, OTHER_PASSWORD)
        if not wait_until(lambda: _take_lock(board.import_lock), 10, 0.05):
            raise RuntimeError("mail.lck stays taken")
        held = time.time()
        try:
            started = time.time()
            other.post("SP STAT", today.decode(), [b"Figures, please."])
            delays = [time.time() - started]
            while time.time() - held < 20:
                started = time.time()
                user.command("LM")
                delays.append(time.time() - started)
                time.sleep(0.5)
            waiting = os.listdir(os.path.join(board.stats, "outbox"))
            in_import = os.path.exists(board.import_file) and b"SP N1USR" in open(board.import_file, "rb").read()
        finally:
            os.remove(board.import_lock)
        released = time.time()
        check("mail.lck held 20 s: the request and %d commands each answered within 1 s (slowest %.2f s)"
              % (len(delays) - 1, max(delays)), max(delays) < 1.0, delays)
        check("mail.lck held: the reply waits beside the service, not in the import file",
              len(waiting) == 1 and not in_import, (waiting, in_import))
        reply = wait_for_reply(other, OTHER_CALL, [], 90)
        check("mail.lck released: the reply arrives after it (%.0f s later)" % (time.time() - released),
              reply and time.time() > released, other.transcript[-1:])
        other.close()
        other = None

        burst(board, service, user, today)
        code = service.stop()
        check("SIGTERM: the service stops with exit code 0", code == 0 and b"fbb-traffic stopped" in
              service.messages(), (code, service.messages()[-500:]))
        check("the service's messages hold no complaint",
              not re.search(rb"(?m)^(fbb-traffic: |.*refused|.*cannot)", service.messages()),
              service.messages()[-3000:])

        # m_filter, kept aside for a daemon patched to start it without a
        # shell, logs from its first, second and last arguments whatever
        # the count between them.
        message = os.path.join(board.root, "message.txt")
        open(message, "wb").write(b"A message.\r\n")
        before = log_records(board)
        done = run_bounded([os.path.join(prefix, "share", "traffic-statistics", "m_filter"), message, "B", "N0USR",
                            "$(id)", "split", "0"], os.path.join(board.root, "filter"), board.env)
        added = log_records(board)[len(before):]
        check("m_filter with six arguments: exit code 0, nothing for the sender, one record",
              (done.returncode, done.stdout) == (0, b"") and len(added) == 1
              and re.fullmatch(rb"%sNB.{6}12" % today, added[0]), (done, added))
    finally:
        service.stop()
        user.close()
        if other:
            other.close()
        open(os.path.join(board.root, "transcript.txt"), "wb").write(b"".join(user.transcript))


def burst(board, service, user, today):
    """200 messages through the import file while the service is killed
    (SIGKILL) at random moments and started again, as systemd would."""
    count = 200
    messages = [(b"SB ALL @ BURST < N9NBR", b"Burst %d" % i, [b"x" * (10 + i)]) for i in range(count)]
    sizes = [text_size(m[2]) for m in messages]
    put_into_import_file(board, messages)
    user.post("SP STAT", "help", [b"Read the import file now."])

    def burst_records():
        return [r for r in log_records(board) if r[6:14] == b"NBBURST "]

    kills = during = 0
    rng = random.Random(int(time.time()))
    deadline = time.time() + 120
    while time.time() < deadline and len(burst_records()) < count:
        time.sleep(rng.uniform(0.01, 0.25))
        logged = len(burst_records())
        service.kill()
        kills += 1
        during += 0 < logged < count
        service.start()
    time.sleep(2)  # a record logged twice would show now
    got = sorted(int(r[14:]) for r in burst_records())
    check("burst: %d messages, the service killed %d times (%d while it was logging them): each logged once"
          % (count, kills, during), got == sorted(sizes) and during >= 3,
          (len(got), [s for s in sizes if got.count(s) != 1][:20]))
    check("burst: the logged records carry today's date", all(r.startswith(today) for r in burst_records()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prefix", required=True, help="the install prefix of cmake --install")
    parser.add_argument("--board", help="the scratch board's folder (default: a temporary one)")
    parser.add_argument("--keep", action="store_true", help="keep the scratch board's folder")
    args = parser.parse_args()
    prefix = os.path.abspath(args.prefix)
    servers = glob.glob(os.path.join(prefix, "**", "fbb", "server", "sizesrv"), recursive=True)
    if len(servers) != 1:
        sys.exit("no single installed sizesrv under %s: %s" % (prefix, servers))
    fbb_dir = os.path.dirname(os.path.dirname(servers[0]))
    root = args.board or tempfile.mkdtemp(prefix="fbb-board-")
    board = Board(root, prefix, fbb_dir)

    # a stop by signal still stops the daemon
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    started = time.time()
    check_installation(prefix, fbb_dir)
    try:
        run(board, prefix)
    except Exception as error:  # a broken step fails the test, and the board is stopped all the same
        check("the scenario runs to its end", False, "%s: %s" % (type(error).__name__, error))
    finally:
        board.stop()
    print("board: %s; %.1f s" % (board.root, time.time() - started))
    failed = results.count(False)
    if not args.keep and not failed:
        shutil.rmtree(board.root, ignore_errors=True)
    print("%d passed, %d failed" % (results.count(True), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
