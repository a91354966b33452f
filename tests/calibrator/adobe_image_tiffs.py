#!/usr/bin/python3
"""TIFF files for the image-class tests, made and checked with tifffile and
Pillow (independent readers and writers).

  make DIR PROFILE    writes the source images into DIR
  check MANIFEST      checks written images; each line of MANIFEST is
                      "source written profile-or-- block-or--"; prints one
                      line per fault and exits 1 when there is any
"""
import struct
import sys

import numpy
import tifffile

ORIENTATION = (274, "H", 1, 1, True)
WIDTH, HEIGHT = 37, 23
KINDS = {  # name: (photometric, samples, extra samples)
    "rgb": ("rgb", 3, None),
    "cmyk": ("separated", 4, None),
    "lab": ("cielab", 3, None),
    "grey": ("minisblack", 1, None),
    "spots": ("separated", 6, (0, 0)),
}


def resource(ident, data):
    out = b"8BIM" + struct.pack(">H", ident) + b"\0\0" + struct.pack(">I", len(data)) + data
    return out + (b"\0" if len(data) % 2 else b"")


def spot_block(colour_space=7, trailing=b""):
    names = b"".join(bytes([len(n)]) + n for n in (b"Orange", b"Green"))
    records = b"".join(struct.pack(">HhhhhHBB", colour_space, l * 100, a * 100, b * 100, 0, 0, 2, 0)
                       for (l, a, b) in ((65, 45, 70), (55, -60, 30)))
    # Another resource before them (a resolution-info block), skipped by the reader.
    return resource(1005, bytes(16)) + resource(1006, names) + resource(1007, records) + trailing


def write(path, data, photometric, extrasamples=None, block=None, profile=None, byteorder="<"):
    tags = [ORIENTATION]
    if block is not None:
        tags.append((34377, "B", len(block), block, True))
    if profile is not None:
        tags.append((34675, "B", len(profile), profile, True))
    kwargs = {"resolution": (300, 300), "resolutionunit": "INCH"}
    if extrasamples:
        kwargs["extrasamples"] = extrasamples
    tifffile.imwrite(path, data, byteorder=byteorder, photometric=photometric, planarconfig="contig", rowsperstrip=5,
                     extratags=tags, metadata=None, software=False, **kwargs)


def drop_tags(path, codes):
    """Removes the entries of codes from the first directory of a classic
    little-endian TIFF file, in place."""
    data = bytearray(open(path, "rb").read())
    offset = struct.unpack_from("<I", data, 4)[0]
    count = struct.unpack_from("<H", data, offset)[0]
    entries = [bytes(data[offset + 2 + 12 * i: offset + 14 + 12 * i]) for i in range(count)]
    following = bytes(data[offset + 2 + 12 * count: offset + 6 + 12 * count])
    kept = [e for e in entries if struct.unpack_from("<H", e)[0] not in codes]
    directory = struct.pack("<H", len(kept)) + b"".join(kept) + following
    data[offset: offset + 6 + 12 * count] = directory + bytes(6 + 12 * count - len(directory))
    open(path, "wb").write(bytes(data))


def make(folder, profile_path):
    profile = open(profile_path, "rb").read()
    rng = numpy.random.default_rng(7)
    for bits, dtype in ((8, numpy.uint8), (16, numpy.uint16)):
        for name, (photometric, samples, extra) in KINDS.items():
            shape = (HEIGHT, WIDTH) if samples == 1 else (HEIGHT, WIDTH, samples)
            data = rng.integers(0, numpy.iinfo(dtype).max, size=shape, endpoint=True, dtype=dtype)
            block = spot_block() if name == "spots" else None
            # The CMYK sources also carry a profile.
            write(f"{folder}/{name}_{bits}.tif", data, photometric, extra, block,
                  profile if name == "cmyk" else None)
            if name == "rgb" and bits == 16:  # the same samples in a big-endian file
                write(f"{folder}/rgb_16_big_endian.tif", data, photometric, byteorder=">")
    cmyk = rng.integers(0, 255, size=(HEIGHT, WIDTH, 4), endpoint=True, dtype=numpy.uint8)
    for name, codes in (("no_orientation", (274,)), ("no_resolution", (282, 283)), ("no_resolution_unit", (296,)),
                        ("no_rows_per_strip", (278,))):
        write(f"{folder}/{name}.tif", cmyk, "separated")
        drop_tags(f"{folder}/{name}.tif", codes)
    write(f"{folder}/grey_32.tif", rng.integers(0, 1000, size=(HEIGHT, WIDTH), dtype=numpy.uint32), "minisblack")
    spots = rng.integers(0, 255, size=(HEIGHT, WIDTH, 6), endpoint=True, dtype=numpy.uint8)
    write(f"{folder}/spots_rgb_colour.tif", spots, "separated", (0, 0), spot_block(colour_space=0))
    write(f"{folder}/spots_bad_length.tif", spots, "separated", (0, 0), spot_block(trailing=b"\0\0\0\0\0"))
    open(f"{folder}/spot_block.bin", "wb").write(spot_block())


def check(manifest):
    from PIL import Image

    faults = []
    for line in open(manifest):
        source, written, profile, block = line.split()
        with tifffile.TiffFile(source) as s, tifffile.TiffFile(written) as w:
            a, b = s.asarray(), w.asarray()
            page, tags = w.pages[0], w.pages[0].tags
            if a.shape != b.shape or a.dtype != b.dtype or not numpy.array_equal(a, b):
                faults.append(f"{written}: samples differ from {source}")
            if page.compression != 1:
                faults.append(f"{written}: compression {page.compression}")
            if profile != "-":
                if 34675 not in tags or bytes(tags[34675].value) != open(profile, "rb").read():
                    faults.append(f"{written}: tag 34675 is not the profile")
            elif 34675 in tags:
                faults.append(f"{written}: unexpected tag 34675")
            if block != "-":
                if 34377 not in tags or bytes(tags[34377].value) != open(block, "rb").read():
                    faults.append(f"{written}: tag 34377 is not the block")
            elif 34377 in tags:
                faults.append(f"{written}: unexpected tag 34377")
            kind = written.split("/")[-1].split("_")[0]
            if page.bitspersample == 8 and kind in ("rgb", "cmyk", "lab", "grey"):
                with Image.open(written) as image:
                    expected = {"rgb": "RGB", "cmyk": "CMYK", "lab": "LAB", "grey": "L"}[kind]
                    pixels = numpy.asarray(image)
                    if image.mode != expected or not numpy.array_equal(pixels, a):
                        faults.append(f"{written}: Pillow reads {image.mode} {pixels.shape} differently")
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
        sys.exit(0)
    sys.exit(check(sys.argv[2]))
