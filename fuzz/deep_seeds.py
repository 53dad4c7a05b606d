#!/usr/bin/env python3
"""Writes inputs nested tens of thousands of levels deep for the harnesses
that read nested data, one folder per harness under the folder given:

    fuzz/deep_seeds.py OUT_DIR            (scripts/fuzz does this)
    fuzz/deep_seeds.py --kept OUT_DIR     (the small ones kept in fuzz/corpus)

They are made on the spot rather than kept: the deep property lists are
hundreds of kilobytes. The kept ones are small enough to replay under ctest:
a binary property list whose arrays each hold the one below twice (2^60
elements unfolded), one that holds itself, and 8,000 nested arrays in 40 KB,
which exhaust a 512 KB stack wherever a reader recurses once per level;
files as Python's plistlib writes them, sharing a dictionary used many
times, which are read; and small files whose shared objects unfold into
more elements, or more text, than any real property list holds.
"""
import plistlib
import struct
import sys
from pathlib import Path


def binary_plist(objects, root, ref_size=4, offset_size=4):
    """objects: list of (marker byte, [refs]), refs following the marker, or
    of bytes, an object written as it stands."""
    out = bytearray(b"bplist00")
    offsets = []
    for obj in objects:
        offsets.append(len(out))
        if isinstance(obj, bytes):
            out += obj
            continue
        marker, refs = obj
        count = len(refs) if (marker >> 4) != 0xD else len(refs) // 2
        if count < 15:
            out.append(marker | count)
        else:
            out.append(marker | 0x0F)
            out += b"\x12" + struct.pack(">I", count)
        for r in refs:
            out += r.to_bytes(ref_size, "big")
    table = len(out)
    for o in offsets:
        out += o.to_bytes(offset_size, "big")
    out += bytes(6) + bytes([offset_size, ref_size]) + struct.pack(">QQQ", len(objects), root, table)
    return bytes(out)


def nested_binary(levels, ref_size=4, offset_size=4):
    # Object i holds object i + 1; the last is empty.
    objects = [(0xA0, [i + 1]) for i in range(levels - 1)] + [(0xA0, [])]
    return binary_plist(objects, 0, ref_size, offset_size)


def unfolding_binary(doublings):
    objects = [(0xA0, [])]
    for i in range(doublings):
        objects.append((0xA0, [i, i]))
    return binary_plist(objects, len(objects) - 1)


def fanned_out_binary(uses, levels):
    """An array holding the one below `uses` times, `levels` deep, over one
    true value: uses ** levels elements in a few bytes a use."""
    objects = [b"\x09"]
    for i in range(levels):
        objects.append((0xA0, [i] * uses))
    return binary_plist(objects, len(objects) - 1, ref_size=1 if levels < 255 else 2)


def shared_text_binary(length, uses):
    """One ASCII text of `length` bytes used `uses` times."""
    text = b"\x5f\x12" + struct.pack(">I", length) + b"x" * length
    return binary_plist([text, (0xA0, [0] * uses)], 1, ref_size=1)


def plistlib_shared():
    """A launch agent whose calendar repeats one dictionary 5,000 times and
    an Info.plist whose document types share one, as plistlib writes them."""
    when = {"Hour": 9, "Minute": 0}
    agent = {"Label": "com.example.backup", "RunAtLoad": True,
             "ProgramArguments": ["/Applications/Backup Helper.app/Contents/MacOS/backupd"],
             "StartCalendarInterval": [when] * 5000}
    doc = {"CFBundleTypeRole": "Editor", "LSItemContentTypes": ["com.example.type%d" % i for i in range(20)]}
    info = {"CFBundleIdentifier": "com.example.editor", "CFBundleName": "Text Editor",
            "CFBundleDocumentTypes": [doc] * 40}
    return (plistlib.dumps(agent, fmt=plistlib.FMT_BINARY, sort_keys=True),
            plistlib.dumps(info, fmt=plistlib.FMT_BINARY, sort_keys=True))


def looping_binary():
    return binary_plist([(0xA0, [1]), (0xA0, [0])], 0)


def xml_plist(body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n' + body + "\n</plist>\n").encode()


def agent(deep):
    return xml_plist("<dict><key>Label</key><string>com.deep</string><key>RunAtLoad</key><true/>"
                     "<key>CFBundleName</key><string>Deep</string><key>Deep</key>" + deep + "</dict>")


def kept():
    return {
        "plist": {
            "seed-deep-binary-8000": nested_binary(8000, ref_size=2, offset_size=2),
            "seed-binary-unfolding": unfolding_binary(60),
            "seed-binary-looping": looping_binary(),
            "seed-binary-shared-agent": plistlib_shared()[0],
            "seed-binary-shared-info": plistlib_shared()[1],
            # 1,200 x 1,200 elements in 2.4 KB, and 34 MB of text in 19 KB.
            "seed-binary-fanned-out": fanned_out_binary(1200, 2),
            "seed-binary-shared-text": shared_text_binary(16 << 10, 2100),
        },
    }


def generated():
    levels = 60_000
    flow = "[" * 400_000 + "1" + "]" * 400_000
    json_seeds = {"seed-deep-arrays": flow.encode(),
                  "seed-deep-objects": ('{"k":' * 150_000 + "1" + "}" * 150_000).encode()}
    return {
        "plist": {
            "seed-deep-xml-arrays": agent("<array>" * levels + "</array>" * levels),
            "seed-deep-xml-dicts": agent("<dict><key>k</key>" * (levels - 1) + "<dict>" + "</dict>" * levels),
            "seed-deep-binary": nested_binary(levels),
            # 4 MB of 4.19 million references to one value.
            "seed-binary-references": fanned_out_binary(4_190_000, 1),
        },
        "strict_json": json_seeds,
        "load_history": json_seeds,
        "update_manifest": json_seeds,
        "chromium_profile": json_seeds,
        "firefox_extensions": json_seeds,
        "recipe": {"seed-deep-flow": flow.encode(),
                   "seed-deep-block": "".join(" " * i + "a:\n" for i in range(1200)).encode()},
    }


def main(argv):
    seeds = kept() if argv[:1] == ["--kept"] else generated()
    out = Path(argv[-1])
    for harness, files in seeds.items():
        (out / harness).mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            (out / harness / name).write_bytes(data)


if __name__ == "__main__":
    main(sys.argv[1:])
