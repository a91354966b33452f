#!/usr/bin/python3
"""Writes TemplateTiff.tif: the template of the calibrator's patch images, a
16 x 16-pixel 8-bit CMYK (separated, interleaved) TIFF, uncompressed, white
(all samples 0), carrying every field the image reader requires:
SamplesPerPixel, PlanarConfiguration, ImageWidth, ImageLength, BitsPerSample,
Compression, PhotometricInterpretation, Orientation, RowsPerStrip,
XResolution, YResolution, ResolutionUnit."""
import os
import sys

import numpy
import tifffile

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                        "TemplateTiff.tif")
pixels = numpy.zeros((16, 16, 4), dtype=numpy.uint8)
tifffile.imwrite(out, pixels, photometric="separated", planarconfig="contig", compression=None,
                 rowsperstrip=16, resolution=(72, 72), resolutionunit="INCH",
                 extratags=[(274, "H", 1, 1, True)], metadata=None, software=False)
