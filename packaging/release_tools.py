"""The release script's helpers (scripts/release.sh), each one subcommand:

  guid TEXT...            a GUID derived from the words given (UUID version 5
                          in the upgrade code's namespace), upper case in braces
  pe-stamp EXE            the PE header's TimeDateStamp of a Windows program
  pad-exe EXE OUT         EXE padded to a multiple of 8 bytes, its checksum
                          made anew, written to OUT
  zip OUT EPOCH TOP DIR   a zip of every file under DIR, named TOP/<path>, in
                          sorted order, each dated EPOCH (seconds, UTC), with
                          no owner, permission or extra fields: the same files
                          give the same bytes on every run

Everything here is deterministic: the same input gives the same output.
"""

import os
import struct
import sys
import time
import uuid
import zipfile

# The MSI's upgrade code (packaging/quillon.wxs): the namespace of every code
# derived here, so no other product's derivation can meet ours.
UPGRADE_CODE = uuid.UUID("563664DF-9798-49A7-A46E-B463CB18B4FC")


def derived_guid(words):
    return "{%s}" % str(uuid.uuid5(UPGRADE_CODE, " ".join(words))).upper()


def pe_stamp(path):
    with open(path, "rb") as exe:
        data = exe.read(4096)
    if data[:2] != b"MZ":
        raise SystemExit("%s: not a Windows program" % path)
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise SystemExit("%s: no PE header" % path)
    return struct.unpack_from("<I", data, header + 8)[0]


def pe_checksum(data, field):
    # The PE image checksum: 16-bit one's-complement sum of the file with its
    # own field taken as zero, plus the file's length.
    total = 0
    for offset in range(0, len(data) - 1, 2):
        if field <= offset < field + 4:
            continue
        total += data[offset] | (data[offset + 1] << 8)
        total = (total & 0xFFFF) + (total >> 16)
    if len(data) % 2:
        total += data[-1]
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + len(data)) & 0xFFFFFFFF


def pad_exe(source, out):
    # A signature is appended at an 8-byte boundary, and removing it leaves
    # the padding in place: an exe already a multiple of 8 bytes long, with
    # its checksum made over that length, is given back byte for byte.
    with open(source, "rb") as exe:
        data = bytearray(exe.read())
    if data[:2] != b"MZ":
        raise SystemExit("%s: not a Windows program" % source)
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise SystemExit("%s: no PE header" % source)
    data.extend(b"\0" * (-len(data) % 8))
    field = header + 24 + 64  # the optional header's CheckSum
    struct.pack_into("<I", data, field, pe_checksum(data, field))
    with open(out, "wb") as exe:
        exe.write(data)


def write_zip(out, epoch, top, folder):
    # A zip's dates are local times with two-second steps, and none before 1980.
    stamp = time.gmtime(max(int(epoch), 315532800))
    date_time = (stamp.tm_year, stamp.tm_mon, stamp.tm_mday, stamp.tm_hour, stamp.tm_min, stamp.tm_sec & ~1)
    names = []
    for base, dirs, files in os.walk(folder):
        dirs.sort()
        for name in files:
            names.append(os.path.relpath(os.path.join(base, name), folder).replace(os.sep, "/"))
    with zipfile.ZipFile(out, "w") as archive:
        for name in sorted(names):
            info = zipfile.ZipInfo("%s/%s" % (top, name), date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS: no Unix owner or mode
            info.external_attr = 0x20  # the archive attribute, as Windows writes
            with open(os.path.join(folder, name), "rb") as source:
                archive.writestr(info, source.read(), compresslevel=9)


def main(args):
    if args[:1] == ["guid"] and len(args) > 1:
        print(derived_guid(args[1:]))
    elif args[:1] == ["pe-stamp"] and len(args) == 2:
        print(pe_stamp(args[1]))
    elif args[:1] == ["pad-exe"] and len(args) == 3:
        pad_exe(args[1], args[2])
    elif args[:1] == ["zip"] and len(args) == 5:
        write_zip(args[1], args[2], args[3], args[4])
    else:
        raise SystemExit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
