"""Checks the DOS zip as a DOS sysop meets it.

Every name in it, and the zip's own, is an 8.3 name (what DOS keeps as it
is), and every text in it (*.TXT) is a DOS text: CR LF after every line, at
most 79 columns (an 80-column screen wraps an 80th character onto the next
line), code page 437 only (no control byte but CR and LF, nothing in
UTF-8), and nothing of Unix: no "$ " prompt, no cat, tail, ln and the like,
no path with "/" between its names, no manual page such as fbb-traffic(8).

  python3 tests/dos/check_texts.py build/dos/TRAFS110.ZIP
  python3 tests/dos/check_texts.py --self-test
"""
import io
import os
import re
import sys
import zipfile

COLUMNS = 79
# A name of at most eight characters and an extension of at most three,
# of the characters DOS allows in a name.
NAME_8_3 = re.compile(r"^[A-Z0-9_$~!#%&'()@^{}-]{1,8}(\.[A-Z0-9_$~!#%&'()@^{}-]{1,3})?$")
UNIX_COMMANDS = re.compile(r"(^\s*\$ )|\b(cat|tail|head|ln|ls|rm|grep|chmod|sudo|systemctl|apt-get|mklink)\b")
# A reference to a manual page, which DOS has not: tallyman(1), fbb-traffic(8).
MANUAL_PAGE = re.compile(r"\b[a-z][a-z0-9_-]*\([1-8]\)")
# Words with a "/" that are no path: DOS switches (/EX ends a board message),
# dates (15/06), and the fixed texts of the programs and the licence.
SLASH_WORDS = re.compile(r"^(/[A-Z0-9?]+|\d+/\d+|and/or|byte/mess|Info/statistic|input/output|/)$")


def name_problems(name):
    parts = name.rstrip("/").split("/")
    return ["%s: %s is no 8.3 name" % (name, part) for part in parts if not NAME_8_3.match(part)]


def text_problems(name, data):
    problems = []
    if data and not data.endswith(b"\r\n"):
        problems.append("%s: the last line has no CR LF" % name)
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for number, line in enumerate(lines, 1):
        where = "%s:%d" % (name, number)
        if b"\n" in line or b"\r" in line:
            problems.append("%s: a line end other than CR LF" % where)
            continue
        control = [b for b in line if b < 0x20 or b == 0x7F]
        if control:
            problems.append("%s: control byte 0x%02X" % (where, control[0]))
        if any(b >= 0x80 for b in line):
            try:
                line.decode("utf-8")
                problems.append("%s: UTF-8, not code page 437" % where)
            except UnicodeDecodeError:
                pass  # code page 437's own characters
        if len(line) > COLUMNS:
            problems.append("%s: %d columns" % (where, len(line)))
        text = line.decode("cp437")
        found = UNIX_COMMANDS.search(text)
        if found:
            problems.append("%s: a Unix command (%s): %s" % (where, found.group(0).strip(), text.strip()))
        found = MANUAL_PAGE.search(text)
        if found:
            problems.append("%s: a manual page (%s): %s" % (where, found.group(0), text.strip()))
        for word in text.split():
            word = word.strip("\"'(),.;:")
            if "/" in word and not SLASH_WORDS.match(word):
                problems.append("%s: a Unix path (%s): %s" % (where, word, text.strip()))
    return problems


def zip_problems(path, data=None):
    problems = name_problems(os.path.basename(path))
    with zipfile.ZipFile(io.BytesIO(data) if data is not None else path) as archive:
        for info in archive.infolist():
            problems += name_problems(info.filename)
            if not info.is_dir() and info.filename.upper().endswith(".TXT"):
                problems += text_problems(info.filename, archive.read(info))
    return problems


def self_test():
    """Each fault of a DOS text, in a zip of its own, must be found."""
    good = b"README.TXT: the programs, C:\\BBS>TYPE STAT.MSG, SP N7USR ... /EX, 15/06\r\n"

    def zipped(entries):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            for name, data in entries:
                archive.writestr(name, data)
        return buffer.getvalue()

    cases = [
        ("a DOS text", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", good)], False),
        ("a zip name DOS cuts", "traffic-statistics-1.1.0-dos.zip", [("TRAFSTAT/README.TXT", good)], True),
        ("a long name inside", "TRAFS110.ZIP", [("TRAFSTAT/BYTELOG-PAGE.TXT", good)], True),
        ("LF line ends", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", b"one\ntwo\n")], True),
        ("no CR LF at the end", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", b"one\r\ntwo")], True),
        ("80 columns", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", b"x" * 80 + b"\r\n")], True),
        ("79 columns", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", b"x" * 79 + b"\r\n")], False),
        ("overstriking", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", b"B\bBYTELOG\r\n")], True),
        ("UTF-8", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", "\u201cquoted\u201d\r\n".encode())], True),
        ("code page 437", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", b"caf\x82 \xc4\xc4\r\n")], False),
        ("a shell prompt", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", b"   $ BYTELOG.EXE\r\n")], True),
        ("tail", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", b"tail -n 1 BYTELOG.log\r\n")], True),
        ("cat", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", b"cat STAT.MSG\r\n")], True),
        ("a link", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", b"ln -s BYTELOG.log TRAFLOG.LOG\r\n")], True),
        ("a relative path", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", b"reads system/DirMes.SYS\r\n")], True),
        ("a manual page", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", b"see fbb-traffic(8)\r\n")], True),
        ("a page's own title", "TRAFS110.ZIP", [("TRAFSTAT/BYTELOG.TXT", b"BYTELOG(1)   tools   BYTELOG(1)\r\n")],
         False),
        ("an absolute path", "TRAFS110.ZIP", [("TRAFSTAT/README.TXT", b"(/var/lib/ax25/fbb)\r\n")], True),
    ]
    failed = 0
    for what, zip_name, entries, faulty in cases:
        problems = zip_problems(zip_name, zipped(entries))
        if bool(problems) != faulty:
            failed += 1
            print("FAIL: %s: %s" % (what, problems or "no problem found"))
    print("check_texts self-test: %d of %d cases right" % (len(cases) - failed, len(cases)))
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-2].strip(), file=sys.stderr)
        return 2
    problems = zip_problems(sys.argv[1])
    for problem in problems:
        print(problem)
    if problems:
        print("%s: %d problems for DOS" % (os.path.basename(sys.argv[1]), len(problems)))
        return 1
    print("%s: every name 8.3, every text CR LF, at most %d columns, code page 437, nothing of Unix" %
          (os.path.basename(sys.argv[1]), COLUMNS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
