"""Runs the board's programs under DOS (in dosbox) and on Linux, step by step.

A step runs one program on a board directory at a fixed clock, with its
command line; it may put files on the board first and keep copies of files
after it. Its result is the program's standard output as bytes, its exit
code and the kept files.

Under DOS, every step of a batch runs in one dosbox start (a start costs most
of a second): the [autoexec] section mounts the work directory as C: and the
programs as D:, and for each step changes to the step's board, sets the DOS
clock with SETCLOCK.COM (date by int 21h, time of day by the BIOS tick count,
to the start of the exact second), runs the program with its output
redirected to a file, and writes its exit code with ERRLEVEL.COM, which asks
DOS for the exit code of the program before it (int 21h AH=4Dh). On Linux the
same step runs the Linux build under faketime, its clock stopped at the
step's second, TZ=UTC.
"""
import dataclasses
import datetime
import os
import shutil
import subprocess
import tempfile

# Characters a batch line would take for its own: redirection, pipes, batch
# variables. A command line holding them cannot be handed on unchanged.
BATCH_RESERVED = set('<>|%"')
# DOS hands a program at most 126 characters of command line.
TAIL_LIMIT = 126


@dataclasses.dataclass
class Step:
    board: str  # the board directory, on the host
    # the program's file name in the programs directory, BYTELOG.EXE; under
    # DOS also a batch file on the board, FILTER.BAT
    program: str
    args: list
    clock: datetime.datetime
    put: dict = dataclasses.field(default_factory=dict)  # name -> bytes, written before the run
    keep: list = dataclasses.field(default_factory=list)  # names whose bytes are kept after the run
    # Under DOS only: the drive of a disk image to run on (E:) in place of
    # the board directory; see run_dos's images.
    dos_drive: str = ""


@dataclasses.dataclass
class Result:
    output: bytes
    exit_code: int
    kept: dict


def _put_files(board, put):
    for name, data in put.items():
        path = os.path.join(board, name)
        os.makedirs(os.path.dirname(path) or board, exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def _find_ignoring_case(board, name):
    """The host path of a board file whose name matches ignoring case."""
    path = board
    for part in name.replace("\\", "/").split("/"):
        entries = os.listdir(path) if os.path.isdir(path) else []
        match = [e for e in entries if e.lower() == part.lower()]
        if not match:
            return None
        path = os.path.join(path, sorted(match)[0])
    return path


def read_board_file(board, name):
    path = _find_ignoring_case(board, name)
    if path is None or not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def run_linux(steps, bin_dir, timeout=60):
    """Runs the steps one after the other with the Linux programs."""
    results = []
    env = dict(os.environ, TZ="UTC")
    for step in steps:
        _put_files(step.board, step.put)
        # A clock stopped at the second (-f with an absolute time), so that a
        # slow start on a busy machine cannot pass into the next one.
        command = ["faketime", "-f", step.clock.strftime("%Y-%m-%d %H:%M:%S"), os.path.join(bin_dir, step.program)]
        done = subprocess.run(command + list(step.args), cwd=step.board, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, env=env, timeout=timeout)
        kept = {name: read_board_file(step.board, name) for name in step.keep}
        results.append(Result(done.stdout, done.returncode, kept))
    return results


class DosboxError(Exception):
    pass


def _dos_name(index, ending):
    return "R%05d.%s" % (index, ending)


def run_dos(steps, programs_dir, tools_dir, work_dir, timeout=300, conf_extra="", images=()):
    """Runs the steps in one dosbox start; the boards must lie in work_dir.

    The programs directory is mounted as it is, so a copy there under another
    name (TRAFLOG.EXE) runs under that name. `images` are (drive letter,
    floppy image) pairs, mounted for the steps that name their drive.
    """
    work_dir = os.path.abspath(work_dir)
    out_dir = os.path.join(work_dir, "OUT")
    in_dir = os.path.join(work_dir, "IN")
    for d in (out_dir, in_dir):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    tools = os.path.join(work_dir, "TOOLS")
    shutil.rmtree(tools, ignore_errors=True)
    shutil.copytree(tools_dir, tools)

    lines = ["@echo off"]
    for i, step in enumerate(steps):
        tail = " ".join(step.args)
        if BATCH_RESERVED & set(tail) or len(tail) + 1 > TAIL_LIMIT:
            raise DosboxError("%s %s: a command line DOS cannot hand on" % (step.program, tail))
        if step.dos_drive:
            lines += [step.dos_drive, "cd \\"]
        else:
            board = os.path.relpath(os.path.abspath(step.board), work_dir)
            if board.startswith("..") or any(len(p) > 8 for p in board.split(os.sep)):
                raise DosboxError("board %s: not an 8.3 directory in %s" % (step.board, work_dir))
            lines += ["C:", "cd \\%s" % board.replace(os.sep, "\\")]
        for k, (name, data) in enumerate(step.put.items()):
            staged = _dos_name(i, "I%02d" % k)
            with open(os.path.join(in_dir, staged), "wb") as f:
                f.write(data)
            lines.append("copy C:\\IN\\%s %s > NUL" % (staged, name.replace("/", "\\")))
        lines.append("C:\\TOOLS\\SETCLOCK.COM %s" % step.clock.strftime("%Y%m%d %H%M%S"))
        if step.program.upper().endswith(".BAT"):
            # A batch file of the board's own, called in its directory, as
            # the board would run it; what its programs write goes to the
            # console, and the exit code is that of the program it ran last.
            lines.append("call %s %s > C:\\OUT\\%s" % (step.program, tail, _dos_name(i, "OUT")))
        else:
            lines.append("D:\\%s %s > C:\\OUT\\%s" % (step.program, tail, _dos_name(i, "OUT")))
        lines.append("C:\\TOOLS\\ERRLEVEL.COM > C:\\OUT\\%s" % _dos_name(i, "COD"))
        for k, name in enumerate(step.keep):
            lines.append("if exist %s copy %s C:\\OUT\\%s > NUL" % (name, name.replace("/", "\\"),
                                                                   _dos_name(i, "K%02d" % k)))
    lines.append("exit")
    # The steps go into a batch file of their own: dosbox holds only a short
    # [autoexec] section.
    with open(os.path.join(work_dir, "STEPS.BAT"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))
    autoexec = ["mount c \"%s\"" % work_dir, "mount d \"%s\"" % os.path.abspath(programs_dir)]
    autoexec += ["imgmount %s \"%s\" -t floppy" % (letter, os.path.abspath(image)) for letter, image in images]
    autoexec += ["c:", "C:\\STEPS.BAT"]

    conf = os.path.join(work_dir, "DOSBOX.CNF")
    with open(conf, "w") as f:
        f.write("[sdl]\nfullscreen=false\n[dosbox]\nmemsize=16\n[cpu]\ncore=dynamic\ncycles=max\n"
                "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n" +
                conf_extra + "[autoexec]\n" + "\n".join(autoexec) + "\n")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    log = os.path.join(work_dir, "DOSBOX.TXT")
    with open(log, "wb") as f:
        try:
            subprocess.run(["dosbox", "-conf", conf, "-noconsole"], cwd=work_dir, stdin=subprocess.DEVNULL,
                           stdout=f, stderr=subprocess.STDOUT, env=env, timeout=timeout, check=False)
        except subprocess.TimeoutExpired as e:
            raise DosboxError("dosbox did not finish within %d s (log: %s)" % (timeout, log)) from e

    results = []
    for i, step in enumerate(steps):
        output = read_board_file(out_dir, _dos_name(i, "OUT"))
        code = read_board_file(out_dir, _dos_name(i, "COD"))
        if output is None or code is None:
            raise DosboxError("step %d (%s %s) left no output under DOS (log: %s)" % (i, step.program,
                                                                                   " ".join(step.args), log))
        kept = {name: read_board_file(out_dir, _dos_name(i, "K%02d" % k)) for k, name in enumerate(step.keep)}
        results.append(Result(output, int(code.decode().strip()), kept))
    return results


def new_work_dir(prefix="dos-"):
    return tempfile.mkdtemp(prefix=prefix)
