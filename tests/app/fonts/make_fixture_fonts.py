#!/usr/bin/python3
"""Writes the web-font fixtures of the headless tests beside this script.

Every glyph of "Blocky" (space, digits, ASCII letters) is one solid black box
500 x 700 units in a 1000-unit em, so text set in it is a row of black bars that
no installed font draws. Run again only to change the fixtures; it needs
python3-fonttools and python3-brotli (for WOFF2), which the tests themselves do not.
"""
import os
import string

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

HERE = os.path.dirname(os.path.abspath(__file__))
CHARS = string.digits + string.ascii_letters


def box():
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, 700))
    pen.lineTo((550, 700))
    pen.lineTo((550, 0))
    pen.closePath()
    return pen.glyph()


def build():
    names = [".notdef", "space"] + ["g%d" % ord(c) for c in CHARS]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    cmap = {ord(" "): "space"}
    cmap.update({ord(c): "g%d" % ord(c) for c in CHARS})
    fb.setupCharacterMap(cmap)
    empty = TTGlyphPen(None).glyph()
    glyphs = {".notdef": empty, "space": empty}
    glyphs.update({"g%d" % ord(c): box() for c in CHARS})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (600, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Blocky", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    return fb.font


def main():
    font = build()
    font.save(os.path.join(HERE, "blocky.ttf"))
    for flavor in ("woff", "woff2"):
        font = build()
        font.flavor = flavor
        font.save(os.path.join(HERE, "blocky." + flavor))


if __name__ == "__main__":
    main()
