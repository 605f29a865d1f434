"""The board's programs under DOS and on Linux, side by side, byte for byte.

Every case lays out the same board twice, runs the same steps on both (the
DOS programs in dosbox, the Linux programs under faketime) and compares each
step's output bytes, exit code and kept files, then every file of the two
boards. Where a case holds what the DOS pages (the manual pages' text for
DOS) or the sample board show, the Linux side is also held against that.
Under DOS alone run the full disks, the run-time helpers and the message
filter batch file that README.TXT gives. Last under DOS, as what holds the
memory stays resident, the long log's reports run once more with all of
DOS's memory held but TALLYMAN's own, against the same reports on Linux.

Where DOS differs by its nature, the table says so and adapts the case the
same way on both sides:
  - 8.3 names: DOS shows a longer name as a short alias (LONG-A~1.TXT), so the
    sample board's correction.txt and long-area.txt run as CORRECT.TXT and
    LONGAREA.TXT; DOS writes new names in capitals (BYTELOG.LOG for the
    logger's BYTELOG.log), so board files are matched ignoring case.
  - No links: the board runs the logger twice per message, once as BYTELOG.EXE
    and once as its copy TRAFLOG.EXE, where Linux links TRAFLOG.LOG to the
    one log; both sides run the same pair here.
  - A command tail of at most 126 characters: longer command lines are not
    run under DOS.

  python3 tests/dos/dos_table.py DOS_BUILD_DIR LINUX_BIN_DIR
"""
import datetime
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import dos_runner  # noqa: E402
import fat_image  # noqa: E402

PROGRAMS = ("BYTELOG.EXE", "TALLYMAN.EXE", "SIZESRV.EXE")


def crlf(*lines):
    return b"".join(line.encode("latin-1") + b"\r\n" for line in lines)


def at(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")


def write(board, name, data):
    path = os.path.join(board, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def message_directory(board, *areas):
    """The board's message directory: 194-byte records, the area in the 41
    bytes at offset 21."""
    data = b"".join(b" " * 21 + area.encode().ljust(41) + b" " * 132 for area in areas)
    write(board, "system/DirMes.SYS", data)


def message_file(board, name, size, first_line):
    lines = [first_line] + ["Text of the message, line %d of the sample." % i for i in range(size // 40 + 1)]
    write(board, name, crlf(*lines)[:size])


def log_header(name, init):
    return crlf("Log file for BYTELOG for store total mess space on disk.", "Log init: " + init, name, "")


class Case:
    """A board, its steps, and what the Linux side must show besides."""

    def __init__(self, name, setup, steps, expect=None, note=None):
        self.name = name
        self.setup = setup  # board -> None
        self.steps = steps  # [(program, args, clock, put, keep)]
        self.expect = expect or {}  # step index -> (output or None, {kept name: bytes})
        self.note = note


def step(program, args, clock, put=None, keep=None):
    return (program, list(args), at(clock) if isinstance(clock, str) else clock, put or {}, keep or [])


# --- The sample board (examples/) --------------------------------------------
SHORT_NAMES = {"msg/correction.txt": "msg/CORRECT.TXT", "msg/long-area.txt": "msg/LONGAREA.TXT"}


def sample_case():
    today = datetime.date(1996, 6, 15)
    stamp = lambda d: d.strftime("%y%m%d")  # noqa: E731
    messages = []
    with open(os.path.join(ROOT, "examples/board/messages.txt")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            file, type_, from_, to, record = line.split()[:5]
            messages.append([SHORT_NAMES.get(file, file), type_, from_, to, record])
    earlier = []
    with open(os.path.join(ROOT, "examples/earlier-days.txt")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            ago, record = line.rstrip("\n").split(" ", 1)
            earlier.append(stamp(today - datetime.timedelta(days=int(ago))) + record)

    def setup(board):
        shutil.copytree(os.path.join(ROOT, "examples/board"), board, dirs_exist_ok=True)
        for long_name, short_name in SHORT_NAMES.items():
            os.rename(os.path.join(board, long_name), os.path.join(board, short_name))
        init = stamp(today - datetime.timedelta(days=4))
        for name in ("BYTELOG.log", "TRAFLOG.log"):
            write(board, name, log_header(name, init) + crlf(*earlier))

    steps = []
    for i, message in enumerate(messages):
        clock = datetime.datetime(1996, 6, 15, 9, 0, 0) + datetime.timedelta(minutes=7 * i)
        steps.append(step("BYTELOG.EXE", message, clock))
        steps.append(step("TRAFLOG.EXE", message, clock))
    steps.append(step("TALLYMAN.EXE", ["N7USR", "0", "0", "12", stamp(today)], "1996-06-15 14:03:27"))
    steps.append(step("TALLYMAN.EXE", [], "1996-06-15 14:03:30"))
    request = crlf("SP STAT < N7USR", stamp(today), "Please send the statistics for today.", "/EX")
    steps.append(step("SIZESRV.EXE", [], "1996-06-15 14:05:00", put={"SERVER.IN": request}, keep=["STAT.MSG"]))
    return Case("the sample board's day", setup, steps,
                note="8.3 names: correction.txt and long-area.txt run as CORRECT.TXT and LONGAREA.TXT; "
                     "no links: TRAFLOG.EXE, a copy of the logger, writes the server's log")


# --- The DOS pages' examples --------------------------------------------------
def example_blocks(page):
    """The example blocks of a DOS page (the manual page's text for DOS),
    roff escapes undone, as lists of lines."""
    text = subprocess.run(["awk", "-v", "platform=dos", "-f", os.path.join(ROOT, "tests/docs/page-for.awk"),
                           os.path.join(ROOT, "docs/man", page + ".1")],
                          stdout=subprocess.PIPE, check=True).stdout.decode("latin-1")
    section = re.search(r"^\.SH EXAMPLES\n(.*?)(?=^\.SH |\Z)", text, re.S | re.M).group(1)
    blocks = []
    for block in re.findall(r"^\.(?:nf|Xb)\n(.*?)^\.(?:fi|Xe)\n", section, re.S | re.M):
        lines = block.split("\n")[:-1]
        blocks.append([line.replace("\\-", "-").replace("\\e", "\\").replace("\\(aq", "'") for line in lines])
    return blocks


PROMPT = "C:\\BBS>"


def commands_of(block):
    """The command lines of a block (after the prompt C:\\BBS>), each with the
    lines it shows."""
    commands = []
    for line in block:
        if line.startswith(PROMPT):
            commands.append((line[len(PROMPT):], []))
        elif commands:
            commands[-1][1].append(line)
    return commands


DOS_PAGES = ("bytelog", "tallyman", "sizesrv")


def pages_case():
    # Every page with examples is either one of the three programs' or one of
    # a tool of the Linux board's, which has no DOS form.
    for name in sorted(os.listdir(os.path.join(ROOT, "docs/man"))):
        page = name.rsplit(".", 1)[0]
        if page not in DOS_PAGES and page not in ("trafficstat", "fbb-traffic"):
            raise SystemExit("docs/man/%s: a page the DOS table does not know" % name)

    def setup(board):
        message_directory(board, "WW", "AMSAT", "ALL", "ALL", "", "")
        message_file(board, "msg/news", 1000, "The news of the week.")
        message_file(board, "msg/mail", 640, "Hello Bob.")
        message_file(board, "msg/ack", 210, "Your message was received.")
        message_file(board, "msg/info", 744, " go_info. PICTURE.ZIP")
        message_file(board, "msg/sale", 980, "For sale: a 2 m transceiver.")
        message_file(board, "mail/m12345", 5120, " go_7+. 001 of 002 PICTURE.ZIP 0005120 1234 7PLUS v2.1")

    steps = []
    expect = {}

    def log(args, clock):
        steps.append(step("BYTELOG.EXE", args, clock))
        steps.append(step("TRAFLOG.EXE", args, clock))

    log("msg/news B N0SYS ALL 0".split(), "1996-06-01 09:00:00")
    for run in ("msg/mail P N2ANN N3BOB 4", "msg/ack A N3BOB N2ANN 5", "msg/info B N4MAP ALL 2",
                "msg/sale B N5ABC ALL 3"):
        log(run.split(), "1996-06-02 10:00:00")

    def run_examples(page, clock, extra_put=None):
        put = dict(extra_put or {})
        for command, shown in commands_of(example_blocks(page)[0]):
            words = command.split()
            if words[0] in ("BYTELOG", "TALLYMAN", "SIZESRV"):
                if words[0] == "BYTELOG":
                    log(words[1:], clock)
                    expect[len(steps) - 2] = (crlf(*shown), {})
                else:
                    steps.append(step(words[0] + ".EXE", words[1:], clock, put=put))
                    expect[len(steps) - 1] = (crlf(*shown), {})
                put = {}
            elif words == ["TYPE", "SERVER.IN"]:
                put["SERVER.IN"] = crlf(*shown)
            elif words[:1] == ["TYPE"] and len(words) == 2:
                # What the file holds after the step before.
                name = words[1]
                index = len(steps) - 2 if steps[-1][0] == "TRAFLOG.EXE" else len(steps) - 1
                steps[index][4].append(name)
                output, kept = expect.get(index, (None, {}))
                kept[name] = (crlf(*shown), False)
                expect[index] = (output, kept)
            else:
                raise SystemExit("%s.TXT: an example command the DOS table cannot run: %s" % (page.upper(), command))

    run_examples("bytelog", "1996-06-02 11:00:00")
    run_examples("tallyman", "1996-06-15 14:03:27")
    help_screen = example_blocks("tallyman")[1]
    steps.append(step("TALLYMAN.EXE", [], "1996-06-15 14:03:27"))
    expect[len(steps) - 1] = (crlf(*help_screen[1:]), {})
    run_examples("sizesrv", "1996-06-15 14:03:27")
    reply = crlf(*example_blocks("sizesrv")[1])
    steps.append(step("SIZESRV.EXE", [], "1996-06-15 14:03:27", put={"SERVER.IN": crlf("SP STAT < N7USR", "help", "/EX")},
                      keep=["STAT.MSG"]))
    expect[len(steps) - 1] = (b"", {"STAT.MSG": (reply, "tail-bytes")})
    return Case("the DOS pages' examples (%s)" % ", ".join(p.upper() + ".TXT" for p in DOS_PAGES), setup, steps,
                expect, note="paths with a backslash run with \"/\" on Linux; "
                             "trafficstat(1) and fbb-traffic(8) are the Linux board's tools, with no DOS form")


# --- A report over a few thousand records ------------------------------------
def big_log(count):
    rng = random.Random(1996)
    areas = ["WW", "ALL", "AMSAT", "SWE", "EU", "INTERN", "", "FBB", "7PLUS"]
    lines = []
    day = datetime.date(1996, 5, 20)
    for i in range(count):
        if rng.random() < 0.004:
            day += datetime.timedelta(days=1)
        kind = rng.choice("NNNNNNPPIC E")
        kind = "N" if kind == " " else kind
        type_ = rng.choice("BBBBPPAT")
        area = rng.choice(areas) if type_ == "B" else ""
        lines.append(day.strftime("%y%m%d") + kind + type_ + area.ljust(6) + str(rng.randint(0, 99999)))
    return lines


def report_case():
    lines = big_log(3000)

    def setup(board):
        for name in ("BYTELOG.log", "TRAFLOG.log"):
            write(board, name, log_header(name, "960520") + crlf(*lines))

    steps = [step("TALLYMAN.EXE", ["N7USR", "0", "0", "12", period], "1996-06-30 20:00:00")
             for period in ("96", "9606", "960601", "9605", "9607", "x")]
    for subject in ("9606", "96", "960525", "help", "961"):
        steps.append(step("SIZESRV.EXE", [], "1996-06-30 20:10:00",
                          put={"SERVER.IN": crlf("SP STAT < N7USR", subject + " please", "/EX")}))
    return Case("reports over 3000 records", setup, steps)


# --- A log of several of DOS's 64 KB reads, with the reading rules' hazards --
def long_log_case():
    """A log of some 300 KB: the DOS reader takes it in reads of 64 KB less
    16 bytes, so lines lie across the edges of those reads and of the
    reader's own blocks. Between the records stand lines longer than 255
    characters, lone LFs, lines ended by a CR alone and a run of empty lines;
    one log ends at a Ctrl-Z far from its start, the other at its end."""
    rng = random.Random(26)
    records = [line.encode("latin-1") for line in big_log(15000)]
    parts = []
    for i, record in enumerate(records):
        end = b"\r\n"
        hazard = rng.random()
        if hazard < 0.01:
            record += b"7" * rng.randint(240, 700)  # longer than a line holds
        elif hazard < 0.02:
            record += b"\n" + record[:6] + b"NBLF    12"  # a lone LF inside the line
        elif hazard < 0.03:
            end = b"\r"  # a CR alone
        elif hazard < 0.035:
            end = b"\r\n\r\n\r\n"
        parts.append(record + end)
    body = b"".join(parts)
    cut = len(body) * 2 // 3

    def setup(board):
        write(board, "BYTELOG.log", log_header("BYTELOG.log", "960520") + body[:cut] + b"\x1a" + body[cut:])
        write(board, "TRAFLOG.log", log_header("TRAFLOG.log", "960520") + body)

    steps = [step("TALLYMAN.EXE", ["N7USR", "0", "0", "12", period], "1996-08-30 20:00:00")
             for period in ("96", "9606", "960601", "9")]
    steps.append(step("TALLYMAN.EXE", [], "1996-08-30 20:00:00"))
    for subject in ("96", "9607"):
        steps.append(step("SIZESRV.EXE", [], "1996-08-30 20:10:00",
                          put={"SERVER.IN": crlf("SP STAT < N7USR", subject, "/EX")}, keep=["STAT.MSG"]))
    return Case("reports over a log of %d KB with long lines, lone LFs and a Ctrl-Z" % (len(body) // 1024),
                setup, steps)


# --- A reading that DOS gives no memory beyond the program's own -----------
# The reader asks DOS for at least 4 KB outside the program's segment
# (core/platform/dos/read_ahead.cpp): 256 paragraphs.
READ_AHEAD_LEAST = 256


def memory_paragraphs(dos_build, program):
    """The paragraphs a DOS program keeps when it starts: the linker's
    __dos_paragraphs in its image (build/dos/elf)."""
    symbols = subprocess.run(["nm", os.path.join(dos_build, "elf", program + ".elf")], check=True,
                             capture_output=True, text=True).stdout
    return int(re.search(r"^([0-9a-fA-F]+) A __dos_paragraphs$", symbols, re.M).group(1), 16)


def held_memory_case(dos_build):
    """The long log's reports when HOLDMEM.COM (tests/dos/tools/holdmem.cpp)
    holds all of DOS's memory but TALLYMAN's own and 2 KB: DOS refuses the
    reader its block outside the program's segment, and the reader takes the
    log from the file in its own blocks; the reports must be the same. Under
    DOS it runs after every other step, as HOLDMEM.COM stays resident. Gives
    the case and the paragraphs HOLDMEM.COM leaves."""
    need = memory_paragraphs(dos_build, "TALLYMAN")
    log = long_log_case()
    steps = [s for s in log.steps if s[0] == "TALLYMAN.EXE"]
    return Case("reports over the long log when DOS gives no memory beyond TALLYMAN's own", log.setup,
                steps), need + 128


# --- Banners, help screens, failures -----------------------------------------
def failure_cases():
    cases = []

    def board_with(directory=True, messages=True, logs=True):
        def setup(board):
            if directory:
                message_directory(board, "WW", "ALL")
            if messages:
                message_file(board, "msg/news", 1000, "The news of the week.")
            if logs:
                for name in ("BYTELOG.log", "TRAFLOG.log"):
                    write(board, name, log_header(name, "960601") + crlf("960601NBWW    1000"))
        return setup

    clock = "1996-06-02 12:00:00"
    request = {"SERVER.IN": crlf("SP STAT < N7USR", "9606", "/EX")}
    cases.append(Case("banner and help screens", board_with(), [
        step("BYTELOG.EXE", [], clock),
        step("BYTELOG.EXE", "msg/news B N0SYS ALL".split(), clock),
        step("BYTELOG.EXE", "msg/news B N0SYS ALL 0 extra".split(), clock),
        step("TALLYMAN.EXE", [], clock),
        step("TALLYMAN.EXE", "N7USR 0 0 12".split(), clock),
        step("TALLYMAN.EXE", "N7USR 0 0 12 9606 x".split(), clock),
    ]))
    cases.append(Case("a missing message file (102)", board_with(), [
        step("BYTELOG.EXE", "msg/none B N0SYS ALL 0".split(), clock),
        step("BYTELOG.EXE", "nodir/news B N0SYS ALL 0".split(), clock),
    ]))
    cases.append(Case("a missing message directory", board_with(directory=False), [
        step("BYTELOG.EXE", "msg/news B N0SYS ALL 0".split(), clock),
    ]))
    cases.append(Case("a record past the directory's end (100)", board_with(), [
        step("BYTELOG.EXE", "msg/news B N0SYS ALL 2".split(), clock),
        step("BYTELOG.EXE", "msg/news B N0SYS ALL 1".split(), clock),
        step("BYTELOG.EXE", "msg/news B N0SYS ALL -1".split(), clock),
    ]))
    cases.append(Case("missing logs and requests (2)", board_with(logs=False), [
        step("TALLYMAN.EXE", "N7USR 0 0 12 9606".split(), clock),
        step("SIZESRV.EXE", [], clock),
        step("SIZESRV.EXE", [], clock, put=request),
        step("BYTELOG.EXE", "msg/news B N0SYS ALL 0".split(), clock),
    ]))

    def log_is_a_directory(board):
        board_with(logs=False)(board)
        os.makedirs(os.path.join(board, "BYTELOG.LOG"))
        os.makedirs(os.path.join(board, "PG.LOG"))

    cases.append(Case("files that are directories (5)", log_is_a_directory, [
        step("BYTELOG.EXE", "msg/news B N0SYS ALL 0".split(), clock),
        step("TALLYMAN.EXE", "N7USR 0 0 12 9606".split(), clock),
    ]))

    def ctrl_z_tail(board):
        board_with()(board)
        for name in ("BYTELOG.log", "TRAFLOG.log"):
            write(board, name, log_header(name, "960601") + crlf("960601NBWW    1000") + b"\x1a\x1a junk")

    cases.append(Case("a Ctrl-Z at the log's end", ctrl_z_tail, [
        step("BYTELOG.EXE", "msg/news B N0SYS ALL 1".split(), clock),
        step("TALLYMAN.EXE", "N7USR 0 0 12 9606".split(), clock),
        step("SIZESRV.EXE", [], clock, put=request),
    ]))
    # Files whose last line has no line end (a torn record, a sysop's notes
    # saved so): each append ends that line first, so that the new line is
    # one of its own, where the reporters and the board find it.
    unended_log = log_header("BYTELOG.log", "960601") + b"960601NBWW    1000"
    unended_reply = crlf("SP OH2ABC", "Info from STAT", "") + b"/EX"

    def unended_lines(board):
        board_with(logs=False)(board)
        write(board, "BYTELOG.log", unended_log)
        write(board, "TRAFLOG.log", log_header("TRAFLOG.log", "960601") + b"960601NBWW    1000\x1a junk")
        write(board, "PG.LOG", b"sysop's notes\n")
        # The Ctrl-Z as the first of the last 128 bytes: the line before it
        # is unended all the same.
        write(board, "STAT.MSG", unended_reply + b"\x1a" + b"j" * 127)

    records = crlf("960601NBWW    1000", "960602NBALL   1000")
    help_reply = crlf("SP N7USR", "Info from STAT", "",
                      "Used to look at received byte/mess for a period to check local FWD transfer.", "",
                      "Use subject for command. Example: <date> for interesting period.",
                      "For date, use 2-6 character as 96, 9605 or 960502.",
                      "Invalid date give this info. Nothing in body is used.", "", "9605   for stat abt may.",
                      "960502 for day 2 in may.", "", "Logged data to use from 960601 to 960602.", "",
                      "Thank's for using this STAT, server, version 960625 by OSPREY.", "", "/EX")
    usage_line = crlf("Tallyman:N7USR".ljust(19) + "0".rjust(4) + "0".rjust(6) + "12".rjust(6) + "9606".rjust(12) +
                      " 02/06 1996 12:00:00")
    cases.append(Case("last lines left without their line end", unended_lines, [
        step("BYTELOG.EXE", "msg/news B N0SYS ALL 1".split(), clock, keep=["BYTELOG.LOG"]),
        step("TRAFLOG.EXE", "msg/news B N0SYS ALL 1".split(), clock, keep=["TRAFLOG.LOG"]),
        step("TALLYMAN.EXE", "N7USR 0 0 12 9606".split(), clock, keep=["PG.LOG"]),
        step("SIZESRV.EXE", [], clock, put={"SERVER.IN": crlf("SP STAT < N7USR", "help", "/EX")}, keep=["STAT.MSG"]),
    ], expect={
        0: (b"", {"BYTELOG.LOG": (log_header("BYTELOG.log", "960601") + records, False)}),
        1: (b"", {"TRAFLOG.LOG": (log_header("TRAFLOG.log", "960601") + records, False)}),
        2: (None, {"PG.LOG": (b"sysop's notes\n\r\n" + usage_line, False)}),
        3: (b"", {"STAT.MSG": (unended_reply + b"\r\n" + help_reply, False)}),
    }))
    # The longest command line both sides can take: DOS hands a program at
    # most 126 characters, the blank after the program's name among them.
    long_call = "N" * 57
    cases.append(Case("the longest command line", board_with(), [
        step("TALLYMAN.EXE", [long_call, "0" * 20, "1" * 20, "2" * 20, "9606"], clock),
    ], note="a command tail holds at most 126 characters; this one is the longest, and longer ones are not run"))
    return cases


# --- A full disk, under DOS alone ---------------------------------------------
# A floppy image whose every cluster is taken: the traffic log's last cluster
# has 5 bytes of room, and the logger's record needs 20. DOS would take what
# fits; the logger must leave the log as it was, Ctrl-Z and all, and fail
# with error 101. (dosbox's FAT images ignore the 0-byte write that cuts a
# file, so the logger measures the room before it writes. The Linux
# programs meet a full disk in tests/reliability/full_disk_test.cpp.)
FULL_DISK_OUTPUT = crlf("kan inte finna DIRMESS.SYS!!!", "Runtime error 101 at AppendTrafficRecord.")


def full_log(tail, room=5, line_end=b"\r\n"):
    """A traffic log whose length leaves `room` bytes of its last 512-byte
    cluster; its last record ends with `line_end`."""
    header = log_header("BYTELOG.log", "960601")
    for count in range(20, 160):
        for digits in range(1, 9):
            last = ("960601NBALL   " + "7" * digits).encode()
            log = header + crlf(*["960601NBWW    1000"] * count) + last + line_end + tail
            if len(log) % fat_image.SECTOR == fat_image.SECTOR - room:
                return log
    raise AssertionError("no log length leaves %d bytes" % room)


def full_disk_cases(work):
    cases = []
    record = crlf("960602NB      1000")
    for letter, what, tail, room, line_end in (
            ("E", "a full disk: the record that does not fit is not written", b"", 5, b"\r\n"),
            ("F", "a full disk after the Ctrl-Z cut: the cut bytes are put back", b"\x1a", 5, b"\r\n"),
            # A byte more than the record needs: dosbox's FAT images fail a
            # write that fills a full disk's last cluster to its last byte.
            ("G", "a full disk with room for the record", b"\x1a", len(record), b"\r\n"),
            # An unended last record: the CR LF before the new one needs room
            # too, and the two go in one write or not at all.
            ("H", "a full disk with room for the record but not the line end before it", b"", len(record) + 1, b""),
            ("I", "a full disk with room for the line end and the record", b"", len(record) + 3, b"")):
        log = full_log(tail, room, line_end)
        image = os.path.join(work, "DISK%s.IMG" % letter)
        fat_image.make_image(image, [("MSG.TXT", b"x" * 1000), ("BYTELOG.LOG", log)])
        added = (b"\r\n" if not line_end else b"") + record
        fits = room + len(tail) >= len(added)
        after = log[:len(log) - len(tail)] + added if fits else log
        output = crlf("kan inte finna DIRMESS.SYS!!!") if fits else FULL_DISK_OUTPUT
        cases.append((what, letter, image, after, output, 0 if fits else 101))
    return cases


# --- The README's message filter, under DOS alone -----------------------------
def filter_batch():
    """FILTER.BAT as README.TXT gives it: the block of lines indented by four
    that begins with @ECHO OFF."""
    with open(os.path.join(ROOT, "docs/dos/README.TXT"), encoding="ascii") as f:
        lines = f.read().split("\n")
    start = lines.index("    @ECHO OFF")
    end = lines.index("", start)
    return crlf(*(line[4:] for line in lines[start:end]))


def filter_cases(dos_programs):
    """Boards that run the README's FILTER.BAT, with BYTELOG.EXE and its copy
    TRAFLOG.EXE beside it, for one message: (what, board name, put, its
    exit code, the two logs after it, None where there is none)."""
    batch = filter_batch()
    with open(os.path.join(dos_programs, "BYTELOG.EXE"), "rb") as f:
        logger = f.read()
    news = crlf("The news of the week.", *["Text of the message, line %d of the sample." % i for i in range(26)])[:1000]
    record = crlf("960602NBWW    1000")
    logs = {name: log_header(name, "960602") + record for name in ("BYTELOG.log", "TRAFLOG.log")}
    directory = b" " * 21 + b"WW".ljust(41) + b" " * 132
    board = {"FILTER.BAT": batch, "BYTELOG.EXE": logger, "TRAFLOG.EXE": logger, "SYSTEM/DIRMES.SYS": directory,
             "MSG/NEWS": news}
    return [
        ("the README's filter batch: both loggers log the message", "F00", board, "msg/news", 0,
         (logs["BYTELOG.log"], logs["TRAFLOG.log"])),
        ("the filter batch with a failing BYTELOG (its log a directory): the board gets its 5", "F01", board,
         "msg/news", 5, (None, logs["TRAFLOG.log"])),
        ("the filter batch with a failing TRAFLOG: the board gets BYTELOG's 0", "F02", board, "msg/news", 0,
         (logs["BYTELOG.log"], None)),
        ("the filter batch without the message file: 102", "F03", board, "msg/none", 102, (None, None)),
    ]


# --- The run-time helpers in real mode ---------------------------------------
RTCHECK_VALUES = [0, 1, 7, 10, 0xFFFFFFFF, 0x100000000, 0x123456789ABCDEF, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000,
                  0xFFFFFFFFFFFFFFFF, 10000000000000000000, 0xDEADBEEF00000001]


def rtcheck_expected():
    """What RTCHECK.COM (tests/dos/tools/rtcheck.cpp) must write: for each
    pair, the unsigned quotient and remainder, the signed ones (rounded toward
    zero), the divisor's trailing and leading zero bits and the dividend's one
    bits, in hexadecimal."""
    mask = (1 << 64) - 1
    signed = lambda v: v - (1 << 64) if v >> 63 else v  # noqa: E731
    lines = []
    for n in RTCHECK_VALUES:
        for d in RTCHECK_VALUES:
            if d == 0:
                continue
            sn, sd = signed(n), signed(d)
            if sn == -(1 << 63) and sd == -1:
                sq = sr = 0
            else:
                sq = abs(sn) // abs(sd) * (1 if (sn < 0) == (sd < 0) else -1)
                sr = sn - sq * sd
            ctz = (d & -d).bit_length() - 1
            values = [n // d, n % d, sq & mask, sr & mask, ctz, 64 - d.bit_length(), bin(n).count("1")]
            lines.append(" ".join("%016X" % v for v in values))
    return crlf(*lines)


# --- Running and comparing ---------------------------------------------------
def board_files(board):
    files = {}
    for dirpath, _, names in os.walk(board):
        for name in names:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, board).lower()] = f.read()
    return files


def show(data):
    return repr(data[:600]) + ("..." if data is not None and len(data) > 600 else "")


def main():
    dos_build, linux_bin = sys.argv[1], sys.argv[2]
    cases = [sample_case(), pages_case(), report_case(), long_log_case()] + failure_cases()
    work = tempfile.mkdtemp(prefix="dos-table-")
    try:
        programs = {}
        for side, source in (("dos", os.path.join(dos_build, "bin")), ("linux", linux_bin)):
            programs[side] = os.path.join(work, side + "-programs")
            os.makedirs(programs[side])
            for program in PROGRAMS:
                shutil.copy(os.path.join(source, program), programs[side])
            # The logger under the server's log name.
            shutil.copy(os.path.join(source, "BYTELOG.EXE"), os.path.join(programs[side], "TRAFLOG.EXE"))
        dos_root = os.path.join(work, "dos")
        steps = {"dos": [], "linux": []}
        owners = []
        for n, case in enumerate(cases):
            for side in ("dos", "linux"):
                board = os.path.join(dos_root if side == "dos" else os.path.join(work, "linux"), "B%02d" % n)
                os.makedirs(board)
                case.setup(board)
                for program, args, clock, put, keep in case.steps:
                    if side == "linux":
                        # A DOS page's path (MAIL\M12345) as Linux names it.
                        args = [arg.replace("\\", "/") for arg in args]
                    steps[side].append(dos_runner.Step(board, program, args, clock, dict(put), list(keep)))
            owners.extend((n, i) for i in range(len(case.steps)))
        disks = full_disk_cases(work)
        shutil.copy(os.path.join(dos_build, "tools", "RTCHECK.COM"), programs["dos"])
        os.makedirs(os.path.join(dos_root, "RT"))
        disk_steps = [dos_runner.Step(os.path.join(dos_root, "RT"), "RTCHECK.COM", [], at("1996-06-02 12:00:00"))]
        disk_steps += [dos_runner.Step("", "BYTELOG.EXE", "MSG.TXT B N0SYS ALL 0".split(), at("1996-06-02 12:00:00"),
                                      dos_drive=letter + ":") for _, letter, _, _, _, _ in disks]
        filters = filter_cases(programs["dos"])
        filter_steps = []
        for what, name, put, message, _, _ in filters:
            board = os.path.join(dos_root, name)
            for file, data in put.items():
                write(board, file, data)
            if "failing BYTELOG" in what:
                os.makedirs(os.path.join(board, "BYTELOG.LOG"))
            if "failing TRAFLOG" in what:
                os.makedirs(os.path.join(board, "TRAFLOG.LOG"))
            filter_steps.append(dos_runner.Step(board, "FILTER.BAT", [message, "B", "N0SYS", "ALL", "0"],
                                                at("1996-06-02 12:00:00")))
        held, leave = held_memory_case(dos_build)
        shutil.copy(os.path.join(dos_build, "tools", "HOLDMEM.COM"), programs["dos"])
        held_boards = {"dos": os.path.join(dos_root, "HELD"), "linux": os.path.join(work, "linux", "HELD")}
        held_steps = {}
        for side, board in held_boards.items():
            os.makedirs(board)
            held.setup(board)
            held_steps[side] = [dos_runner.Step(board, program, args, clock, dict(put), list(keep))
                                for program, args, clock, put, keep in held.steps]
        holdmem = dos_runner.Step(held_boards["dos"], "HOLDMEM.COM", [str(leave)], at("1996-08-30 20:00:00"))
        dos_results = dos_runner.run_dos(steps["dos"] + disk_steps + filter_steps + [holdmem] + held_steps["dos"],
                                         programs["dos"], os.path.join(dos_build, "tools"), dos_root,
                                         images=[(letter, image) for _, letter, image, _, _, _ in disks])
        held_results = dos_results[len(dos_results) - len(held_steps["dos"]) - 1:]
        dos_results = dos_results[:len(dos_results) - len(held_results)]
        filter_results = dos_results[len(steps["dos"]) + len(disk_steps):]
        rtcheck_result = dos_results[len(steps["dos"])]
        disk_results = dos_results[len(steps["dos"]) + 1:len(steps["dos"]) + len(disk_steps)]
        dos_results = dos_results[:len(steps["dos"])]
        linux_results = dos_runner.run_linux(steps["linux"], programs["linux"])

        failures = 0
        for n, case in enumerate(cases):
            problems = []
            for k, ((c, i), d, lx, st) in enumerate(zip(owners, dos_results, linux_results, steps["dos"])):
                if c != n:
                    continue
                what = "step %d (%s %s)" % (i + 1, st.program, " ".join(st.args))
                if d.output != lx.output:
                    problems.append("%s: output differs\n  DOS:   %s\n  Linux: %s" % (what, show(d.output),
                                                                                     show(lx.output)))
                if d.exit_code != lx.exit_code:
                    problems.append("%s: exit code %d under DOS, %d on Linux" % (what, d.exit_code, lx.exit_code))
                for name in st.keep:
                    if d.kept[name] != lx.kept[name]:
                        problems.append("%s: %s differs\n  DOS:   %s\n  Linux: %s" % (what, name, show(d.kept[name]),
                                                                                    show(lx.kept[name])))
                output, kept = case.expect.get(i, (None, {}))
                if output is not None and lx.output != output:
                    problems.append("%s: the output is not the one shown\n  shown: %s\n  Linux: %s" %
                                    (what, show(output), show(lx.output)))
                for name, (shown, how) in kept.items():
                    got = lx.kept.get(name) or b""
                    if how == "tail-bytes":
                        got = got[-len(shown):]
                    elif how is True:
                        got = b"\r\n".join(got.split(b"\r\n")[-2:])
                    if got != shown:
                        problems.append("%s: %s is not what is shown\n  shown: %s\n  Linux: %s" %
                                        (what, name, show(shown), show(got)))
            dos_files = board_files(os.path.join(dos_root, "B%02d" % n))
            linux_files = board_files(os.path.join(work, "linux", "B%02d" % n))
            for name in sorted(set(dos_files) | set(linux_files)):
                if dos_files.get(name) != linux_files.get(name):
                    problems.append("board file %s differs\n  DOS:   %s\n  Linux: %s" %
                                    (name, show(dos_files.get(name)), show(linux_files.get(name))))
            status = "ok" if not problems else "FAIL"
            print("%s: %s (%d steps)%s" % (status, case.name, len(case.steps),
                                            "; DOS differs: " + case.note if case.note else ""))
            for problem in problems:
                print("  " + problem)
            failures += bool(problems)
        for (what, _, image, log, output, code), result in zip(disks, disk_results):
            problems = []
            if result.output != output or result.exit_code != code:
                problems.append("exit code %d, output %s" % (result.exit_code, show(result.output)))
            after = fat_image.read_file(image, "BYTELOG.LOG")
            if after != log:
                problems.append("the log is not what it should be:\n  wanted: %s\n  got:    %s" %
                                (show(log[-60:]), show((after or b"")[-60:])))
            print("%s: %s (under DOS only)" % ("ok" if not problems else "FAIL", what))
            for problem in problems:
                print("  " + problem)
            failures += bool(problems)
        for (what, name, _, _, code, (bytelog, traflog)), result in zip(filters, filter_results):
            problems = []
            if result.exit_code != code:
                problems.append("the board gets exit code %d, not %d" % (result.exit_code, code))
            for log, wanted in (("BYTELOG.LOG", bytelog), ("TRAFLOG.LOG", traflog)):
                got = dos_runner.read_board_file(os.path.join(dos_root, name), log)
                if got != wanted:
                    problems.append("%s: %s, not %s" % (log, show(got), show(wanted)))
            print("%s: %s (under DOS only)" % ("ok" if not problems else "FAIL", what))
            for problem in problems:
                print("  " + problem)
            failures += bool(problems)
        problems = []
        left = held_results[0].output.strip()
        need = leave - 128
        if not left.isdigit() or not need <= int(left) < need + READ_AHEAD_LEAST:
            problems.append("HOLDMEM.COM %d left %s paragraphs free, not between TALLYMAN's %d and %d" %
                            (leave, show(held_results[0].output), need, need + READ_AHEAD_LEAST))
        for d, lx, st in zip(held_results[1:], dos_runner.run_linux(held_steps["linux"], programs["linux"]),
                             held_steps["dos"]):
            what = "%s %s" % (st.program, " ".join(st.args))
            if d.output != lx.output or d.exit_code != lx.exit_code:
                problems.append("%s: exit code %d under DOS, %d on Linux; output\n  DOS:   %s\n  Linux: %s" %
                                (what, d.exit_code, lx.exit_code, show(d.output), show(lx.output)))
        print("%s: %s (%d steps)" % ("ok" if not problems else "FAIL", held.name, len(held.steps)))
        for problem in problems:
            print("  " + problem)
        failures += bool(problems)
        wanted = rtcheck_expected()
        rtcheck_ok = rtcheck_result.output == wanted and rtcheck_result.exit_code == 0
        print("%s: the run-time helpers' 64-bit arithmetic in real mode, %d pairs (under DOS only)" %
              ("ok" if rtcheck_ok else "FAIL", wanted.count(b"\n")))
        if not rtcheck_ok:
            for got, want in zip(rtcheck_result.output.split(b"\r\n"), wanted.split(b"\r\n")):
                if got != want:
                    print("  got    %s\n  wanted %s" % (got.decode("latin-1"), want.decode("latin-1")))
                    break
        failures += not rtcheck_ok
        total = len(cases) + len(disks) + len(filters) + 2
        print("DOS table: %d of %d cases %s, %d program runs under DOS and on Linux, %d under DOS alone" %
              (total - failures, total, "agree" if not failures else "agree; the rest FAIL",
               len(dos_results) + len(held_steps["dos"]), len(disk_results) + len(filter_results) + 2))
        return 1 if failures else 0
    finally:
        if os.environ.get("TRAFFIC_KEEP_DOS_WORK"):
            print("work directory kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
