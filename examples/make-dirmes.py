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
    b"WW",             # 0: bulletin to all the world
    b"AMSAT",          # 1: satellite news, 7PLUS part 1 of 2
    b"AMSAT",          # 2: 7PLUS part 2 of 2
    b"\0",             # 3: private mail has no area
    b"",               # 4: acknowledgement
    b"SWE.EU",         # 5: 7PLUS info file; the area stops at the "."
    b"ALL",            # 6: 7PLUS correction file
    b"ALL",            # 7: 7PLUS error report
    b"INTERNATIONAL",  # 8: long area names are cut to six characters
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
