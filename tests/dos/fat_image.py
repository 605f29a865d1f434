"""A 1.44 MB FAT12 floppy image with given files in its root directory, and
the files read back from it: a DOS disk that can be made full, for what the
programs do when a write finds no room.
"""
import struct

SECTOR = 512
SECTORS = 2880
FAT_SECTORS = 9
ROOT_ENTRIES = 224
ROOT_SECTORS = ROOT_ENTRIES * 32 // SECTOR
FIRST_DATA = 1 + 2 * FAT_SECTORS + ROOT_SECTORS
CLUSTERS = SECTORS - FIRST_DATA  # clusters 2 .. CLUSTERS + 1, one sector each
END_OF_CHAIN = 0xFFF


def _short_name(name):
    base, _, ext = name.upper().partition(".")
    if not (0 < len(base) <= 8 and len(ext) <= 3):
        raise ValueError("not an 8.3 name: " + name)
    return base.ljust(8).encode() + ext.ljust(3).encode()


def _set_fat(fat, cluster, value):
    at = cluster * 3 // 2
    if cluster % 2 == 0:
        fat[at] = value & 0xFF
        fat[at + 1] = (fat[at + 1] & 0xF0) | (value >> 8)
    else:
        fat[at] = (fat[at] & 0x0F) | ((value & 0x0F) << 4)
        fat[at + 1] = value >> 4


def _get_fat(fat, cluster):
    at = cluster * 3 // 2
    pair = fat[at] | (fat[at + 1] << 8)
    return (pair >> 4) if cluster % 2 else (pair & 0xFFF)


def make_image(path, files, fill=True):
    """Writes the image: `files` is a list of (8.3 name, bytes); with `fill`, a
    file FILLER.DAT takes every cluster left, so the disk has no room but the
    slack at the end of each file's last cluster."""
    files = list(files)
    used = sum((len(data) + SECTOR - 1) // SECTOR for _, data in files)
    if fill and used < CLUSTERS:
        files.append(("FILLER.DAT", b"\0" * ((CLUSTERS - used) * SECTOR)))
    image = bytearray(SECTORS * SECTOR)
    boot = struct.pack("<3s8sHBHBHHBHHHIIBBBI11s8s", b"\xEB\x3C\x90", b"MSDOS5.0", SECTOR, 1, 1, 2, ROOT_ENTRIES,
                       SECTORS, 0xF0, FAT_SECTORS, 18, 2, 0, 0, 0, 0, 0x29, 0x19960625, b"NO NAME    ", b"FAT12   ")
    image[0:len(boot)] = boot
    image[510:512] = b"\x55\xAA"
    fat = bytearray(FAT_SECTORS * SECTOR)
    _set_fat(fat, 0, 0xFF0)
    _set_fat(fat, 1, 0xFFF)
    root = bytearray(ROOT_SECTORS * SECTOR)
    cluster = 2
    for index, (name, data) in enumerate(files):
        count = (len(data) + SECTOR - 1) // SECTOR
        if cluster + count > CLUSTERS + 2:
            raise ValueError("the files do not fit the disk")
        first = cluster if count else 0
        for k in range(count):
            _set_fat(fat, cluster + k, cluster + k + 1 if k + 1 < count else END_OF_CHAIN)
            start = (FIRST_DATA + cluster + k - 2) * SECTOR
            piece = data[k * SECTOR:(k + 1) * SECTOR]
            image[start:start + len(piece)] = piece
        cluster += count
        # 25 June 1996, 12:00.
        entry = _short_name(name) + struct.pack("<B10sHHHI", 0x20, b"\0" * 10, 12 << 11, (16 << 9) | (6 << 5) | 25,
                                                first, len(data))
        root[index * 32:(index + 1) * 32] = entry
    for copy in range(2):
        start = (1 + copy * FAT_SECTORS) * SECTOR
        image[start:start + len(fat)] = fat
    image[(1 + 2 * FAT_SECTORS) * SECTOR:FIRST_DATA * SECTOR] = root
    with open(path, "wb") as f:
        f.write(image)


def read_file(path, name):
    """The bytes of a file in the image's root directory; None without it."""
    with open(path, "rb") as f:
        image = f.read()
    fat = image[SECTOR:(1 + FAT_SECTORS) * SECTOR]
    root = image[(1 + 2 * FAT_SECTORS) * SECTOR:FIRST_DATA * SECTOR]
    wanted = _short_name(name)
    for at in range(0, len(root), 32):
        entry = root[at:at + 32]
        if entry[0] in (0, 0xE5) or entry[:11] != wanted:
            continue
        cluster, size = struct.unpack("<HI", entry[26:32])
        data = bytearray()
        while 2 <= cluster < 0xFF8 and len(data) < size:
            start = (FIRST_DATA + cluster - 2) * SECTOR
            data += image[start:start + SECTOR]
            cluster = _get_fat(fat, cluster)
        return bytes(data[:size])
    return None
