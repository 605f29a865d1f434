#!/usr/bin/env python3
"""Writes the sample board's message directory, system/DirMes.SYS.

The board keeps one 194-byte record per message; the logger reads only the
41-byte area field at offset 21 of the record it is told. Every other byte
here is filler. Run from the examples/ folder: python3 make-dirmes.py
"""
import pathlib

RECORD_SIZE = 194
AREA_OFFSET = 21
AREA_SIZE = 41

# Record number -> area field, in the order the sample messages arrive.
AREAS = [
    b"WW",          # 0: bulletin to all the world
    b"AMSAT",       # 1: satellite news with a 7PLUS part
    b"\0",          # 2: private mail has no area
    b"",            # 3: acknowledgement
    b"SWE.EU",      # 4: 7PLUS info file; the area stops at the "."
    b"ALL",         # 5: 7PLUS correction file
    b"ALL",         # 6: 7PLUS error report
    b"INTERNATIONAL",  # 7: long area names are cut to six characters
]


def record(area: bytes) -> bytes:
    data = bytearray(b"\x01" * RECORD_SIZE)
    field = area[:AREA_SIZE].ljust(AREA_SIZE, b"\0")
    data[AREA_OFFSET:AREA_OFFSET + AREA_SIZE] = field
    return bytes(data)


def main() -> None:
    target = pathlib.Path(__file__).resolve().parent / "board" / "system" / "DirMes.SYS"
    target.write_bytes(b"".join(record(a) for a in AREAS))
    print(f"{target}: {len(AREAS)} records")


if __name__ == "__main__":
    main()
