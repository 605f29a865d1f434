#!/usr/bin/env python3
"""The three programs on the Linux board daemon, end to end.

A scratch board (xfbbd on 127.0.0.1) runs the installed adapters: m_filter
logs every message with BYTELOG.EXE, PG TALLYMAN shows the report of
TALLYMAN.EXE, and the server STAT answers with SIZESRV.EXE. A user logs in
over telnet, posts two bulletins (one a 7PLUS code part) and a private
message, asks PG TALLYMAN for today and sends today's date to STAT. The test
checks the traffic log's records, the report and the reply as the user gets
them, byte for byte, and that a logger that fails never changes what the
board does with a message.

    e2e_test.py --prefix DIR [--board DIR] [--keep]

DIR is where "cmake --install" put the programs (bin/) and the adapters
(.../fbb/filter, pg, server). Ends with the line "N passed, N failed".
"""
import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from board_user import PROMPT, BoardUser  # noqa: E402
from fbb_board import Board  # noqa: E402

CALL, PASSWORD = "N0USR", "secret"
CRLF = b"\r\n"

results = []


def check(name, ok, detail=""):
    results.append(bool(ok))
    print("%s  %s" % ("PASS" if ok else "FAIL", name))
    if not ok and detail:
        print("      " + str(detail)[:2000])


# --- the board's files ----------------------------------------------------------
def directory_records(board):
    """The daemon's message directory: 222-byte records (type, status, ...,
    title at 101), the first one the header."""
    data = open(os.path.join(board.data, "dirmes.sys"), "rb").read()
    records = []
    for at in range(222, len(data) - 221, 222):
        r = data[at:at + 222]
        records.append({"type": r[0:1], "status": r[1:2], "title": r[101:162].split(b"\0")[0]})
    return records


def traffic_log(board):
    return open(os.path.join(board.stats, "BYTELOG.log"), "rb").read()


def log_lines(log):
    return log.split(CRLF)[:-1]


def record_line(today, kind, type_letter, area, size):
    return b"%s%s%s%-6s%d" % (today, kind, type_letter, area, size)


def text_size(lines):
    """What the daemon's message file holds: the text, CR LF after each line."""
    return sum(len(line) + 2 for line in lines)


# --- the programs run directly, for what the board must pass on unchanged -----
def run_directly(program, files, args=(), prefix=None):
    """Runs an installed program in a fresh folder holding `files`; returns
    its standard output and the folder's files afterwards."""
    folder = tempfile.mkdtemp(prefix="direct-")
    try:
        for name, content in files.items():
            open(os.path.join(folder, name), "wb").write(content)
        done = subprocess.run([os.path.join(prefix, "bin", program), *args], cwd=folder, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, timeout=30)
        after = {name: open(os.path.join(folder, name), "rb").read() for name in os.listdir(folder)}
        return done.stdout, after
    finally:
        shutil.rmtree(folder)


def reply_text_lines(reply_file):
    """The message of a reply file: address line, title, text lines, /EX."""
    lines = log_lines(reply_file)
    assert lines[-1] == b"/EX", lines
    return lines[0], lines[1], lines[2:-1]


def read_message(user, number):
    """What the user sees of a message: its header fields and its text."""
    shown = user.command("R %d" % number)
    head, _, rest = shown.partition(b"times so far in this BBS).\r\n\r\n")
    text, footer, _ = rest.partition(b"\r\n         --- End of message#: %d " % number)
    fields = dict(re.findall(rb"(?m)^(\w[\w/ ()]*?) *: ([^\r]*)\r$", head))
    return fields, text if footer else None, shown


def wait_for_reply(user, known=()):
    """The number of a statistics reply in the user's mailbox that is not
    among `known`; the daemon imports it as soon as the server has ended."""
    deadline = time.time() + 15
    while True:
        listing = user.command("LM")
        numbers = [int(n) for n in re.findall(rb"(?m)^(\d+) +P\S* +\d+ +%s +N0BBS +\S+ Info/statistic report"
                                              % CALL.encode(), listing)]
        new = [n for n in numbers if n not in known]
        if new or time.time() > deadline:
            return (max(new) if new else None), listing
        time.sleep(0.5)


# --- the scenario ---------------------------------------------------------------
def run(board, prefix):
    today = time.strftime("%y%m%d").encode()
    bulletin_ww = [b"The first bulletin of the day, to all the world.", b"It carries no file."]
    bulletin_eu = [b" go_7+. 001 of 001 TRAFFIC.ZIP 0000420 1F2E (7PLUS v2.2) 4B1A",
                   b"a8sd7f6a9s8d7f6a9s8d7f6as9d8f7a6s9d8f7a6sd9f8a7s6df",
                   b"qw8e7r6q9w8e7r6q9w8e7r6qw9e8r7q6w9e8r7q6we9r8q7w6er",
                   b" stop_7+. (TRAFFIC.7PL/3C4D/1)"]
    private = [b"A private word for the sysop."]
    request_text = [b"Please send the figures."]

    board.create()
    board.start()
    flags = board.add_user(CALL, PASSWORD)
    check("the sysop creates a telnet user with paging off",
          re.search(r"%s -0 .* \.{6}F\.MUI" % CALL, flags), flags)

    user = BoardUser(board.telnet_port)
    try:
        user.log_in(CALL, PASSWORD)
        posts = [("SB ALL @ WW", b"Traffic to the world", bulletin_ww),
                 ("SB ALL @ EU", b"TRAFFIC.ZIP part 1 of 1", bulletin_eu),
                 ("SP N0SYS", b"For the sysop", private)]
        for command, title, lines in posts:
            said = user.post(command, title.decode(), lines)
            check("%s: the message is taken, and the sender sees nothing of the logger" % command,
                  re.match(rb"[BM]id: \d+_N0BBS ", said), said)

        # PG TALLYMAN for today, and the same report from TALLYMAN.EXE run directly
        shown = user.command("PG TALLYMAN " + today.decode())
        log_before_report = traffic_log(board)
        expected, _ = run_directly("TALLYMAN.EXE", {"BYTELOG.LOG": log_before_report},
                                   [CALL + "-0", "0", "0", "1", today.decode()], prefix)
        rest = shown[len(expected):]
        check("PG TALLYMAN: the user sees the report byte for byte, then the board's prompt",
              expected.startswith(b"Result from BYTELOG.LOG file, " + today + b".\r\n") and shown.startswith(expected)
              and re.fullmatch(rb"(\r\nYou have \d+ new \(unread\) message\(s\)\.\r\n\r\n)?" + PROMPT.pattern, rest),
              shown)
        ww, eu = text_size(bulletin_ww), text_size(bulletin_eu)
        check("PG TALLYMAN: the report shows the bulletins by area, and the 7PLUS part",
              b"\r\n 1       WW       1 %3d (%d)\r\n 2       EU       1 %3d (%d)\r\n" % (ww, ww, eu, eu) in shown
              and b"\r\n7PLUS information:\r\n   1 7PLUS : %d (%d)\r\n" % (eu, eu) in shown, shown)
        usage = log_lines(open(os.path.join(board.stats, "PG.LOG"), "rb").read())
        check("PG TALLYMAN: the run is in PG.LOG with the board's parameters and the date",
              re.fullmatch(rb"Tallyman:N0USR-0 +0 +\d+ +\d+ +%s \d\d/\d\d \d{4} \d\d:\d\d:\d\d" % today, usage[-1]),
              usage)

        # A message to the server STAT with today's date as its subject
        said = user.post("SP STAT", today.decode(), request_text)
        check("SP STAT: the request is taken", re.match(rb"Mid: \d+_N0BBS ", said), said)
        reply_number, listing = wait_for_reply(user)
        check("SP STAT: a reply reaches the user's mailbox", reply_number, listing)
        fields, text, shown = read_message(user, reply_number or 0)

        log = traffic_log(board)
        header, records = log_lines(log)[:4], log_lines(log)[4:]
        server_in = b"SP STAT < %s\r\n%s\r\n%s\r\n\r\n/EX\r\n" % (CALL.encode(), today, CRLF.join(request_text))
        _, after = run_directly("SIZESRV.EXE", {"SERVER.IN": server_in,
                                               "TRAFLOG.LOG": CRLF.join(header + records[:4]) + CRLF}, (), prefix)
        address, title, reply_lines = reply_text_lines(after["STAT.MSG"])
        reply_text = b"".join(line + CRLF for line in reply_lines)
        check("SP STAT: the reply is addressed and titled as SIZESRV.EXE writes it",
              address == b"SP " + CALL.encode() and fields.get(b"To") == CALL.encode()
              and fields.get(b"Subject") == title == b"Info/statistic report from STAT.", (fields, title))
        check("SP STAT: the user reads the reply's text byte for byte",
              text == reply_text and b"Today is %s." % today in reply_text, (text, reply_text))
        check("SP STAT: the server got the request as SERVER.IN with CR LF line ends",
              open(os.path.join(board.stats, "SERVER.IN"), "rb").read() == server_in)
        check("SP STAT: request file, reply file, import file and its lock are gone",
              not glob.glob(os.path.join(board.data, "l_serv*"))
              and not [n for n in os.listdir(board.stats) if n.upper().endswith(".MSG")]
              and not os.path.exists(board.import_file)
              and not os.path.exists(board.import_lock), os.listdir(board.stats))

        # The traffic log: one record per message, with its area and kind
        expected_records = [record_line(today, b"N", b"B", b"WW", text_size(bulletin_ww)),
                            record_line(today, b"P", b"B", b"EU", text_size(bulletin_eu)),
                            record_line(today, b"N", b"P", b"", text_size(private)),
                            record_line(today, b"N", b"P", b"", text_size(request_text)),
                            record_line(today, b"N", b"P", b"", len(text or b""))]
        check("traffic log: the logger's header", header[0] == b"Log file for BYTELOG for store total mess space on disk."
              and header[2:] == [b"BYTELOG.log", b""], header)
        check("traffic log: bulletin WW, 7PLUS part to EU, private mail, the request and the reply",
              records == expected_records, (records, expected_records))
        check("traffic log: the server reads it as TRAFLOG.LOG",
              os.readlink(os.path.join(board.stats, "TRAFLOG.LOG")) == "BYTELOG.log")
        check("the sysop's log holds no complaint of an adapter",
              not re.search(rb"(?m)^(m_filter|tallyman|sizesrv): ", board.sysop_log()), board.sysop_log()[-2000:])

        # While another program holds the import file's lock, the reply waits
        lock = board.import_lock
        open(lock, "w").close()
        while_locked = []

        def release():
            # the lock is still the test's, and nothing was put in the import file
            while_locked.append((os.path.exists(lock), os.path.exists(board.import_file)))
            if os.path.exists(lock):
                os.remove(lock)

        releaser = threading.Timer(2.0, release)
        releaser.start()
        try:
            user.post("SP STAT", today.decode(), request_text)
            later_number, listing = wait_for_reply(user, known=[reply_number])
        finally:
            releaser.join()
        check("SP STAT while the import file is locked: the reply goes in after the lock is released",
              while_locked == [(True, False)] and later_number and not os.path.exists(lock), (while_locked, listing))
        log = traffic_log(board)

        # The PG adapter takes the CR off the last word of a later call
        done = subprocess.run(["./tallyman", CALL + "-0", "1", "0", "1", today.decode() + "\r"],
                              cwd=os.path.join(board.fbb_dir, "pg"), env=board.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        usage = log_lines(open(os.path.join(board.stats, "PG.LOG"), "rb").read())
        check("tallyman with a CR after the date: the report, and the date without its CR in PG.LOG",
              done.returncode == 0 and done.stdout.startswith(b"Result from BYTELOG.LOG file, ")
              and b"Logg file have data logged from %s to %s." % (today, today) in done.stdout
              and re.fullmatch(rb"Tallyman:N0USR-0 +1 +0 +1 +%s \d\d/\d\d \d{4} \d\d:\d\d:\d\d" % today, usage[-1]),
              (done, usage[-1:]))

        # A logger that fails (its traffic log cannot be written) changes nothing
        # the board does with the message: with exit code 2 the daemon would
        # archive it, with 3 hold it.
        log_path = os.path.join(board.stats, "BYTELOG.log")
        os.rename(log_path, log_path + ".aside")
        try:
            for how, target, code in [("on a disk that is not mounted", board.root + "/unmounted/BYTELOG.LOG", 2),
                                      ("behind a file", board.conf + "/BYTELOG.LOG", 3)]:
                os.symlink(target, log_path)
                title = b"While the traffic log is " + how.encode()
                said = user.post("SB ALL @ WW", title.decode(), [b"Recorded all the same."])
                os.remove(log_path)
                stored = [r for r in directory_records(board) if r["title"] == title]
                sysop = board.sysop_log()
                check("traffic log %s: the logger fails with %d, the bulletin is recorded as any other" % (how, code),
                      re.match(rb"Bid: \d+_N0BBS ", said) and len(stored) == 1
                      and stored[0]["type"] == b"B" and stored[0]["status"] == b"$"
                      and b"Runtime error %d at " % code in sysop
                      and b"m_filter: BYTELOG.EXE ended with exit code %d;" % code in sysop,
                      (said, stored, sysop[-600:]))
        finally:
            os.rename(log_path + ".aside", log_path)
        check("traffic log: nothing was added while it could not be written", traffic_log(board) == log)

        # Whatever stops the filter adapter itself, it ends with 0 and tells the sender nothing
        message = os.path.join(board.root, "message.txt")
        open(message, "wb").write(b"A message.\r\n")
        for how, env, args, complaint in [
                ("the host's configuration cannot be read", dict(board.env, FBBCONF=board.root + "/none.conf"),
                 [message, "B", CALL, "ALL", "0"], b"m_filter: cannot read the host's configuration; nothing logged\n"),
                ("four arguments", board.env, [message, "B", CALL, "ALL"],
                 b"m_filter: called with 4 arguments, not 5; nothing logged\n")]:
            done = subprocess.run(["./m_filter", *args], cwd=os.path.join(board.fbb_dir, "filter"), env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
            check("m_filter with %s: exit code 0, nothing for the sender, the reason for the sysop" % how,
                  (done.returncode, done.stdout, done.stderr) == (0, b"", complaint), done)
        check("traffic log: nothing was added by those runs", traffic_log(board) == log)
    finally:
        user.close()
        open(os.path.join(board.root, "transcript.txt"), "wb").write(b"".join(user.transcript))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prefix", required=True, help="the install prefix of cmake --install")
    parser.add_argument("--board", help="the scratch board's folder (default: a temporary one)")
    parser.add_argument("--keep", action="store_true", help="keep the scratch board's folder")
    args = parser.parse_args()
    prefix = os.path.abspath(args.prefix)
    adapters = glob.glob(os.path.join(prefix, "**", "fbb", "filter", "m_filter"), recursive=True)
    if len(adapters) != 1:
        sys.exit("no single installed m_filter under %s: %s" % (prefix, adapters))
    fbb_dir = os.path.dirname(os.path.dirname(adapters[0]))
    root = args.board or tempfile.mkdtemp(prefix="fbb-board-")
    board = Board(root, prefix, fbb_dir)

    # a stop by signal still stops the daemon
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    started = time.time()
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
