# The hand-edits table's judge (qvpPlistHandEditsTest.cpp): for each edited
# text folder/edit-0 .. edit-(count-1), one line of verdict.
#
#   xml CANON LINES      expat reads the text as a property list: its values;
#                        LINES are the lines of the blanks no one tells from a
#                        space and the stray marks between its values, which
#                        plistlib reads past unseen, and of the first of each
#                        key its dictionary gives again (plistlib reads the
#                        later value) (comma-joined, "-": none)
#   notlist              expat reads the text as XML, but it is no list
#   read N CANON LINES   expat refuses it; its readings that read (N of them)
#                        all give these values; LINES are the lines of the
#                        slips they were read past (comma-joined)
#   damaged LINE WHY     the reader has to refuse it: WHY is "differ" (two
#                        readings give different values), "none" (no reading
#                        reads, or words stand between two values, or text
#                        between a key and its value), "dropped" (a reading
#                        that reads leaves a key or an entry out through a
#                        slip) or "many" (more than 64); after "differ",
#                        where two readings that part at the slip it is
#                        named by part, as the message names it ("TargetY",
#                        or "Monitors", entry 2, "Cali"), in hexadecimal: of
#                        each two that part there, comma-joined (any of them
#                        names it); after "dropped", the key (its text), or
#                        the entry (entry 2 of "Displays"), in hexadecimal
#
# A text expat refuses is read as its writer could have meant it. Each
# meaning is a reading: a text XML reads, written out from the edited one,
# that plistlib reads as it is, with no mend of its structure. A UTF-8
# byte-order mark is no character of the text: its lines and places count
# from after it.
#
# A note opens with "<!--", or with "<!" and a dash a word processor puts for
# "--" (U+2010-U+2015, U+2212, U+FE58, U+FE63, U+FF0D in UTF-8, 0x96 and 0x97
# in a text declared windows-1252), a note XML refuses, wherever a "<!--" is
# counted below. A comment XML refuses may end at its first "-->"; at a
# mistyped end before that ("->", "-- >", "--!>", or one of those dashes
# before ">"), or before the end of the text where no "-->" follows;
# counting each opening and "-->" from its own opening as brackets, at the
# "-->" where they balance or any "-->" before it, never past it (at each
# later "-->" where they never balance; one that holds no opening balances
# at its first "-->"); where no "-->" follows, at the end of the text. A
# comment whose opening line holds more than blanks after its opening (a
# "<!--" with nothing after it on its line opens a block, never a note),
# whose first end of any kind comes only after an opening it holds, whose
# brackets never balance and whose opening line holds no "-->" after its
# opening may have had its "-->" forgotten: it may end where that line
# ends too, a reading never read alone. Where the lines that reading leaves
# live, up to the comment's first end, hold markup of the list (a key, a
# value, a <dict> or <array> tag) outside the note that opens on the last of
# them and ends at that first end (a note opened on another line may have
# had its "-->" forgotten too, and shelters nothing), that line's end is the
# comment's first end; where they hold only words and notes, they are the
# note's text.
#
# A reading that fails meets a fault: the first place plistlib or expat stops
# at, or words where a value may be meant before it (places are bytes of the
# text, not lines); a text of an encoding the reader does not know fails at
# its declaration; the end of a text cut short is no place. What stands
# within a comment whose brackets balance, before its balancing "-->", is its
# text: a reading that ends it earlier meets a fault of its own making, which
# damages nothing; so is another end the comment may have, past the one the
# reading took, that it leaves as text (no stray "-->"; not an end at which
# the comment would take in half of a dictionary or an array, which is none
# it may have: its mark is a stray); and a reading that runs a comment of
# other ends to the end of the text, where it fails past that comment's
# start.
#
# A comment takes in a dictionary or an array whole, or none of it: a
# reading one of whose comments, of XML or not, balanced or not, takes in a
# <dict> or an <array> start or end tag without its pair is no meaning,
# whether or not the rest then reads (a record's "</dict>" and the next
# record's "<dict>": two records made one; a record's "<dict>" alone: its
# fields made the store's; the list's "</dict>" and a copy's "<dict>" after
# its end: the list and its copy made one). It is given no repair of
# structure (those the rule allows where every reading that reads needs
# them alike: "</plist>" lost, "</dict>" written twice), and it fails at the
# first such comment (where it fails past it): of the text where the comment
# has no other end (one of XML among them), of its own choice where it has.
#
# A reading that reads while one of its comments takes in a fault another
# reading meets, the fault lying past that comment's first end of any kind
# (or, where its brackets balance, past its balancing "-->"), is no meaning:
# the text is damaged at the fault, whatever the other readings give. So is
# it at a fault that the reading ending a forgotten "-->" where its line ends
# meets past that end, where that end is the comment's first (every other
# comment ended at its first end too): the fault is the text's, whatever the
# comment's other ends make of it, a comment of its own over half a
# dictionary among them.
#
# The text is read where every reading of its list that reads gives the same
# values (and one reads that does not end a comment where its line ends), a
# copy of the list after it the same values too; damaged where two of the
# list's differ, named by the first slip where two that differ part, whatever
# follows the list (what follows "</plist>" is no part of the list: it never
# chooses between the list's readings, nor needs a repair of structure they
# need alike); damaged where a copy's differ from the list's, named by the
# text after the list; where none of the list's reads, named by the place
# every reading of the list meets but those of their own making, else by the
# first comment of several ends, else the first comment; and where there are
# more than 64 readings.
#
# No setting vanishes through a slip, over all of that: a text otherwise read
# is damaged where a reading that reads holds a comment XML refuses, whose
# brackets never balance, that takes in one of the text's own keys and
# entries that the reading's tree then holds nowhere else, at any depth: a
# key its dictionary holds nowhere else (a pair of the dictionary the
# comment stands in, a record's key in a store of records), or an entry of
# an array (a record of the records, a display of the set-up file's
# "Displays"). One check over each reading's tree: the text's own keys and
# entries are those that stand outside the comments commented out on
# purpose (a block whose brackets balance, up to its balancing "-->"; a
# comment well-formed on its own, no "--" from its "<!--" to its first
# "-->"), and outside a value's text (a comment within a value, up to its
# first end, is the value's text), each in the dictionary or array whose
# start tag holds it; a dictionary or an array of the reading is the one
# whose start tag it reads. Named by that comment's line (of one that takes
# it in ended at its first end of any kind, where one does, else the first)
# and the key or entry. (An old pair beside its live one leaves no key out.)
#
# The other slips are read as the reader of form reads them, each a reading
# of its own: typographic quotes in markup made plain, the declaration's
# encoding named as expat knows it (windows-1252 by the reader's own names
# for it alone), the declaration moved before a note put above it, what
# follows the list's end left out (its keys named in the verdict's note);
# where that holds a whole second list, that list is read beside the list,
# never instead of it.
#
# Between two values (and between a key and its value) the blanks a paste
# leaves, U+00A0, U+2000-U+200B, U+202F, U+205F, U+3000, U+FEFF, "&nbsp;",
# "&#160;" and "&#13;", are blanks, read and said on their lines. Between two
# values a text of marks alone (ASCII punctuation but "<", ">" and "&", the
# typographic quotes, the dashes U+2013 and U+2014, the ellipsis and the dots
# U+00B7 and U+2022) is read past and said; words there, and any text but
# blanks between a key and its value, may be a value meant: the reading
# fails there.
#
# A UTF-16 text is judged as the same text in UTF-8.
#
# usage: plist_readings_judge.py COUNT FOLDER [--second-slips]
#        plist_readings_judge.py --self-test   (the shapes of hand edits, each
#                                               with the verdict its text allows)
#
# With --second-slips, after the verdicts: "second slips M", and M lines of
# texts the judge finds damaged (a sample of the edits, and each damaged
# shape) given a second slip or a second note, each written to
# folder/slip-0 .. slip-(M-1):
#   VERDICT | SOURCE | SLIP | EXPECTED | agrees (or disagrees)
# EXPECTED is "damaged" for one on a line some reading leaves live (where it
# leaves each comment XML refuses as it was), whatever the judge gives it;
# else the source's verdict with its line moved by the lines put in above it
# (where it is damaged by a key left out, a key the slip puts in within the
# comment, a merge conflict's, may be the one named: it agrees too).
import bisect
import calendar
import codecs
import datetime
import html
import io
import plistlib
import random
import re
import struct
import sys
import xml.parsers.expat

# The encodings expat reads itself, and the one whose table the reader hands
# it (as Python hands it its codecs).
KNOWN = {'UTF-8', 'UTF-16', 'UTF-16LE', 'UTF-16BE', 'ISO-8859-1', 'US-ASCII', 'WINDOWS-1252'}
# Each of them by its proper name, keyed by the name of Python's codec.
PROPER = {'utf-8': 'UTF-8', 'utf-16': 'UTF-16', 'utf-16-le': 'UTF-16LE', 'utf-16-be': 'UTF-16BE',
          'iso8859-1': 'ISO-8859-1', 'ascii': 'US-ASCII', 'cp1252': 'windows-1252'}
MOST_READINGS = 64
CURLY = re.compile(b'\xe2\x80[\x98\x99\x9c\x9d]')
ENCODING = re.compile(rb'''encoding\s*=\s*(["'])([^"']*)\1''')
NO_ELEMENTS = xml.parsers.expat.errors.codes[xml.parsers.expat.errors.XML_ERROR_NO_ELEMENTS]
# The errors of a text that ends before its list does: cut short.
CUT_SHORT = {xml.parsers.expat.errors.codes[e] for e in (
    xml.parsers.expat.errors.XML_ERROR_NO_ELEMENTS, xml.parsers.expat.errors.XML_ERROR_UNCLOSED_TOKEN,
    xml.parsers.expat.errors.XML_ERROR_PARTIAL_CHAR, xml.parsers.expat.errors.XML_ERROR_UNCLOSED_CDATA_SECTION)}
LEAVES = {'key', 'string', 'integer', 'real', 'date', 'data'}
# What the scan of a list stops at: the markup it skips or reads, the
# list's end, and markup that may hold typographic quotes.
STOPS = re.compile(rb'<!--|<!\[CDATA\[|<\?|</plist\s*>|<!|<[A-Za-z_:]')
DECLARATION = re.compile(rb'<\?xml[\s?]')
BLANK_RUN = re.compile(rb'[ \t\r\n]*')
LIST_OPENING = re.compile(rb'<\?xml|<!DOCTYPE|<plist')
LIST_END = re.compile(rb'</plist\s*>')
LINE_END = re.compile(rb'\r|\n')
# The markup of a list: a key, a value, a <dict> or <array> tag.
LIST_MARKUP = re.compile(rb'</?(?:key|string|integer|real|date|data|dict|array|true|false)(?=[\s/>])')
# A comment's mistyped ends: in ASCII, and with the dashes a word processor
# or a chat puts for "--" in UTF-8 and in windows-1252.
ASCII_ENDS = [b'-- >', b'--!>', b'->']
UTF8_DASHES = [chr(c).encode() for c in list(range(0x2010, 0x2016)) + [0x2212, 0xFE58, 0xFE63, 0xFF0D]]
MISTYPED = {codec: re.compile(b'|'.join(re.escape(d + b'>') for d in dashes) + b'|' +
                              b'|'.join(re.escape(m) for m in ASCII_ENDS))
            for codec, dashes in (('utf-8', UTF8_DASHES), ('cp1252', [b'\x96', b'\x97']))}
MISTYPED_ASCII = re.compile(b'|'.join(re.escape(m) for m in ASCII_ENDS))
# A note's opening: "<!--", or "<!" and a dash a word processor puts for
# "--" (in UTF-8, and in windows-1252).
OPENINGS = {codec: re.compile(b'<!--|' + b'|'.join(re.escape(b'<!' + d) for d in dashes))
            for codec, dashes in (('utf-8', UTF8_DASHES), ('cp1252', [b'\x96', b'\x97']))}
OPENING_ASCII = re.compile(b'<!--')
# Bytes no comment of XML holds.
CONTROLS = re.compile(rb'[\x00-\x08\x0b\x0c\x0e-\x1f]')
# The start and end tags of a dictionary and of an array (not an empty one).
HALVES = {name: re.compile(rb'<(/?)' + name + rb'(?=[\s/>])[^>]*?(/?)>') for name in (b'dict', b'array')}
# Blanks no one tells from a space, as expat hands them on: "&#13;" as a CR
# (a CR of the text itself is handed on as a line end), "&nbsp;" as U+00A0.
BLANKS = set(map(chr, [0xA0] + list(range(0x2000, 0x200C)) + [0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF, 0x0D]))
# The marks a stray text between two values may hold and be read past: ASCII's
# punctuation, the typographic quotes, dashes, the ellipsis and the dots.
MARKS = set(c for c in map(chr, range(0x21, 0x7F)) if not c.isalnum() and c not in '<>&') | \
    set('\u201d\u201c\u201e\u2018\u2019\u2014\u2013\u2026\u00b7\u2022')


def canon(v, signless=False):
    """A value's text; signless: a real's sign of zero left out (two
    readings of 0 and -0 give one setting)."""
    if isinstance(v, bool): return 't' if v else 'f'
    if isinstance(v, int): return 'i%d' % v
    if isinstance(v, float): return 'r' + struct.pack('>d', v + 0.0 if signless else v).hex()
    if isinstance(v, str): return 's' + v.encode().hex()
    if isinstance(v, bytes): return 'b' + v.hex()
    if isinstance(v, datetime.datetime): return 'd%d' % calendar.timegm(v.utctimetuple())
    if isinstance(v, list): return '[' + ','.join(canon(x, signless) for x in v) + ']'
    return '{' + ','.join(k.encode().hex() + ':' + canon(v[k], signless) for k in sorted(v, key=lambda k: k.encode())) + '}'


# --- Encodings ---------------------------------------------------------------

def utf8_of_utf16(data):
    """A UTF-16 text (by its byte-order mark, or by a "<" as its first
    character) as the same text in UTF-8, its declaration naming UTF-8; any
    other text as it is. Its lines are the same."""
    if data[:2] in (b'\xff\xfe', b'\xfe\xff'):
        codec, body = ('utf-16-le' if data[:2] == b'\xff\xfe' else 'utf-16-be'), data[2:]
    elif data[:2] == b'<\x00':
        codec, body = 'utf-16-le', data
    elif data[:2] == b'\x00<':
        codec, body = 'utf-16-be', data
    else:
        return data
    try:
        text = body.decode(codec).encode('utf-8')
    except UnicodeError:
        return data  # no text of UTF-16: expat refuses it as it is
    # Each declaration of the text (a copy of the list may have one too).
    return re.sub(rb'''(<\?xml[^>]*?encoding\s*=\s*["'])utf-?16(?:-?[lb]e)?(?=["'])''', rb'\1UTF-8', text,
                  flags=re.I)


def declared(data):
    """The encoding the list's declaration names (one before its <plist>),
    curly quotes or not; None if none."""
    m = re.search(rb'<\?xml(.*?)\?>', data, re.S)
    if m is None or 0 <= data.find(b'<plist') < m.start():
        return None
    e = ENCODING.search(CURLY.sub(b'"', m.group(1)))
    return e.group(2).decode('latin-1') if e else None


# Windows-1252 by the names the reader of form knows it by, upper-cased and
# without "-", "_", "." and blanks: by these alone, not by Python's aliases.
WINDOWS_1252 = {'WINDOWS1252', 'CP1252', 'CSWINDOWS1252', 'XCP1252'}


def lookup(name):
    """The name of Python's codec of an encoding's name (LookupError where
    there is none, or where it names windows-1252 otherwise)."""
    if re.sub(r'[-_.\s]', '', name).upper() in WINDOWS_1252:
        return 'cp1252'
    codec = codecs.lookup(name).name
    if codec == 'cp1252':
        raise LookupError(name)
    return codec


def ascii_over(codec):
    """Whether a codec writes ASCII as ASCII."""
    try:
        return bytes(range(128)).decode(codec, 'replace') == bytes(range(128)).decode()
    except LookupError:  # a codec of no text
        return False


def text_codec(name):
    """The codec a text that names this encoding is read in, at best: one
    that expat does not read itself is read as ASCII where it writes ASCII
    as ASCII; None where that is no codec of Python's (nothing checked)."""
    if name is None:
        return 'utf-8'
    try:
        codec = lookup(name)
    except LookupError:
        return None
    if codec in PROPER:
        return None if codec.startswith('utf-16') else codec
    return 'ascii' if ascii_over(codec) else None


# --- The text and its comments -----------------------------------------------

class Text:
    def __init__(self, data):
        self.data = data
        # XML's lines: CR LF, CR and LF each end one.
        self.starts = [0] + [m.end() for m in re.finditer(rb'\r\n|\r|\n', data)]
        self.codec = text_codec(declared(data))
        # A note's openings, its mistyped ends, and its brackets (each
        # opening and "-->"), with the dashes of the text's encoding.
        dashed = self.codec in OPENINGS
        self.opening = OPENINGS[self.codec] if dashed else OPENING_ASCII
        self.mistyped = MISTYPED[self.codec] if dashed else MISTYPED_ASCII
        self.brackets = re.compile(self.opening.pattern + b'|-->')
        # A note that opens on the last line of a text and runs to its end.
        self.last_note = re.compile(b'(?:' + self.opening.pattern + rb')[^\r\n]*\Z')
        # Where the second lists read so far begin; the text's own keys and
        # entries (own_entries), once found.
        self.copies = set()
        self.own, self.own_places = None, []

    def line(self, pos):
        return bisect.bisect_right(self.starts, pos)

    def xml_comment(self, body):
        """Whether XML reads a comment of this body (its "-->" found)."""
        if b'--' in body or body.endswith(b'-') or CONTROLS.search(body):
            return False
        if self.codec is not None:
            try:
                body.decode(self.codec)
            except UnicodeDecodeError:
                return False
        return True

    def blanked(self, body):
        """A comment's text as a comment of XML, byte for byte: its dashes,
        control codes and bytes of no character of its encoding blanked."""
        body = CONTROLS.sub(b' ', body.replace(b'-', b' '))
        if self.codec is None:
            return body
        text = body.decode(self.codec, 'surrogateescape')
        return re.sub('[\udc80-\udcff]', ' ', text).encode(self.codec, 'surrogateescape')


class End:
    """One end a comment may have: its text runs to close, the text goes on
    at resume (the end's mark between them, none where it ends at a line's
    or the text's end); whole: whether the comment ended there takes in each
    <dict> and <array> of it whole (else a reading ending it there is no
    meaning)."""

    def __init__(self, close, resume, how, whole=True):
        self.close, self.resume, self.how, self.whole = close, resume, how, whole


class Comment:
    """A comment XML refuses, opening at at, and the ends its writer may
    have meant, in the order they stand."""

    def __init__(self, t, at):
        d = t.data
        self.at, self.line = at, t.line(at)
        # Its text begins after its "<!--" (or "<!" and a dash).
        self.body = body = t.opening.match(d, at).end()
        e1 = d.find(b'-->', body)
        stop = len(d) if e1 < 0 else e1
        ends = [End(m.start(), m.end(), 'mistyped') for m in t.mistyped.finditer(d, body, stop)]
        # Its "-->"s as brackets, counted from its own opening, each
        # opening a note within it (a word processor's too) one more.
        self.balance = None
        depth = 1
        for m in t.brackets.finditer(d, body):
            if m.group() != b'-->':
                depth += 1
                continue
            depth -= 1
            ends.append(End(m.start(), m.end(), '-->'))
            if depth == 0:
                self.balance = m.end()
                break
        if e1 < 0:
            ends.append(End(len(d), len(d), 'text'))
        marks = [e for e in ends if e.how != 'text']
        # The end of the first end of any kind ("-->" or mistyped).
        self.first = marks[0].close if marks else None
        # A "-->" forgotten: ended where its opening line ends too. Where the
        # lines that leaves live, up to its first end, hold markup of the
        # list outside a note that opens and ends on one line (the last,
        # whose end is that first end; a note opened on another line may
        # have had its "-->" forgotten too, and shelters nothing), that
        # line's end is its first end; where they hold only words and
        # notes, they are the note's text.
        # (A "<!--" with nothing after it on its line opens a block, never
        # a note whose "-->" was forgotten.)
        self.markup = False
        if marks and self.balance is None and t.opening.search(d, body, marks[0].close):
            m = LINE_END.search(d, body)
            eol = m.start() if m else len(d)
            if eol < marks[0].close and d.find(b'-->', body, eol) < 0 and d[body:eol].strip(b' \t'):
                ends.append(End(eol, eol, 'line'))
                live = t.last_note.sub(b'', d[eol:marks[0].close])
                self.markup = LIST_MARKUP.search(live) is not None
                if self.markup:
                    self.first = eol
        for e in ends:
            e.whole = not halves(d[body:e.close])
        self.ends = sorted(ends, key=lambda e: e.close)

    def own_text(self, end, place):
        """Whether a place a reading that ends this comment at end fails at
        is the comment's own text (it balances after it)."""
        return self.balance is not None and end.resume <= place < self.balance

    def note_text(self, end, place):
        """Whether a place a reading that ends this comment where its
        opening line ends fails at is the note's text: words in the lines
        that leaves live, before its first end, where they hold no markup
        of the list."""
        return end.how == 'line' and not self.markup and end.resume <= place < self.first

    def later_end(self, end, place):
        """Whether a place a reading that ends this comment at end fails at
        is another end it may have, past that one: a mark no stray, which
        the reading's own end left. (An end at which the comment would take
        in a <dict> or an <array> tag without its pair is none it may have:
        its mark is a stray.)"""
        return any(e.close <= place < e.resume and e.close > end.close and e.how in ('-->', 'mistyped') and e.whole
                   for e in self.ends)

    def hides(self, end, place):
        """Whether, ended at end, it takes in a fault at place that lies past
        its first end of any kind, or past its balancing "-->"."""
        if not self.at < place < end.close:
            return False
        if self.balance is not None:
            return place >= self.balance
        return self.first is not None and place >= self.first


class Slip:
    """A place the text is not XML, as a reading reads it: where it is, how
    many readings it allows and the one taken; a comment's its comment and
    the end taken."""

    def __init__(self, t, pos, count=1, choice=0, comment=None, end=None, what='form'):
        self.pos, self.line, self.count, self.choice = pos, t.line(pos), count, choice
        self.comment, self.end, self.what = comment, end, what


def halves(body):
    """Whether a comment's text takes in a <dict> or an <array> start or end
    tag without its pair."""
    for pattern in HALVES.values():
        depth = 0
        for m in pattern.finditer(body):
            if m.group(2):
                continue  # an empty one: no half
            depth += -1 if m.group(1) else 1
            if depth < 0:
                return True
        if depth:
            return True
    return False


# --- Readings ----------------------------------------------------------------

class Reading:
    """A text XML reads, written out from the judged one: its pieces, each
    (where it stands in the judged text, its bytes, what it is), its slips."""

    def __init__(self, t, pieces, slips, copy):
        self.t, self.slips, self.copy = t, slips, copy
        self.note = []
        # Where each piece begins in the judged text and what it is, in the
        # text's order, and where the last one ends.
        self.places = [(p[0], p[2]) for p in pieces]
        self.stop = pieces[-1][0] + len(pieces[-1][1]) if pieces else 0
        self.finish(pieces)

    def holds(self, pos):
        """What the reading makes of a place of the judged text: 'comment'
        (within one), 'live', or None (left out)."""
        if not self.places or not self.places[0][0] <= pos < self.stop:
            return None
        at, what = self.places[bisect.bisect_right(self.places, (pos, '\xff')) - 1]
        return 'comment' if what == 'comment' and pos > at else 'live'

    def finish(self, pieces):
        t = self.t
        declaration = next((p for p in pieces if p[2] == 'declaration'), None)
        encoding = None
        if declaration is not None:
            e = ENCODING.search(declaration[1])
            encoding = e.group(2).decode('latin-1') if e else None
            at = declaration[0]
            named = encoding
            try:
                codec = lookup(encoding) if encoding is not None else None
            except LookupError:
                codec = None
            if codec in PROPER:
                if PROPER[codec].upper() != encoding.upper():
                    encoding = PROPER[codec]
            elif codec is not None and ascii_over(codec):
                if b''.join(p[1] for p in pieces if p[2] != 'comment').isascii():
                    encoding = 'US-ASCII'
            if encoding != named:
                # The encoding named as expat knows it.
                self.slips.append(Slip(t, at))
                b = declaration[1]
                e = ENCODING.search(b)
                pieces = [(p[0], b[:e.start(2)] + encoding.encode() + b[e.end(2):], p[2]) if p is declaration else p
                          for p in pieces]
                declaration = next(p for p in pieces if p[2] == 'declaration')
            k = pieces.index(declaration)
            if any(p[1] for p in pieces[:k]):
                # Something before it: the declaration is read first.
                before = b''.join(p[1] for p in pieces[:k])
                first = pieces[0][0] + len(re.match(rb'[ \t\r\n]*', before).group())
                self.slips.append(Slip(t, first))
                pieces = [declaration] + pieces[:k] + pieces[k + 1:]
        self.encoding = encoding
        self.text = b''.join(p[1] for p in pieces)
        self.outs, self.origins = [], []
        out = 0
        for at, b, what in pieces:
            self.outs.append(out)
            self.origins.append(at)
            out += len(b)
        # The comments of the reading (XML's and those a slip ended): where
        # each opens, and its text.
        self.comments = [(p[0], p[1]) for p in pieces if p[2] == 'comment']

    def origin(self, out):
        """Where a place of the reading's text stands in the judged text."""
        k = max(bisect.bisect_right(self.outs, out) - 1, 0)
        return self.origins[k] + (out - self.outs[k])

    def lines(self):
        return {s.line for s in self.slips}

    def forgotten(self):
        """Whether it ends a comment where its opening line ends."""
        return any(s.end is not None and s.end.how == 'line' for s in self.slips)


def readings(t):
    """Every reading of the text, depth first: those of its list, then
    those of a second list after it."""
    yield from scan(t, 0, [], [], False)


def scan(t, pos, pieces, slips, copy):
    d = t.data
    while True:
        m = STOPS.search(d, pos)
        if m is None:
            pieces.append((pos, d[pos:], 'text'))
            yield Reading(t, pieces, slips, copy)
            return
        at, token = m.start(), m.group()
        if at > pos:
            pieces.append((pos, d[pos:at], 'text'))
        if token == b'<![CDATA[':
            e = d.find(b']]>', m.end())
            pos = len(d) if e < 0 else e + 3
            pieces.append((at, d[at:pos], 'text'))
        elif token == b'<?':
            e = d.find(b'?>', m.end())
            pos = len(d) if e < 0 else e + 2
            if DECLARATION.match(d, at, pos + 1):
                pieces.append((at, requote(t, at, pos, slips), 'declaration'))
            else:
                pieces.append((at, d[at:pos], 'text'))
        elif token.startswith(b'</plist'):
            pieces.append((at, token, 'text'))
            yield from tail(t, m.end(), pieces, slips, copy)
            return
        elif token == b'<!--' or (token == b'<!' and t.opening.match(d, at)):
            # A note: of XML, or one XML refuses (a word processor's "<!"
            # and a dash among them), each end it may have a reading.
            e1 = d.find(b'-->', at + 4)
            if token == b'<!--' and e1 >= 0 and t.xml_comment(d[at + 4:e1]):
                pieces.append((at, d[at:e1 + 3], 'comment'))
                pos = e1 + 3
                continue
            c = Comment(t, at)
            opening = b'<!--' + b' ' * (c.body - at - 4)
            for k, end in enumerate(c.ends):
                taken = [(at, opening + t.blanked(d[c.body:end.close]), 'comment'), (end.close, b'-->', 'text')]
                yield from scan(t, end.resume, pieces + taken,
                                slips + [Slip(t, at, len(c.ends), k, c, end, 'comment')], copy)
            return
        else:
            # A document type or a tag: markup up to its ">"; a document
            # type's internal subset ("[" ... "]>") is scanned as the rest
            # is, for the comments it may hold.
            e = d.find(b'>', m.end())
            subset = d.find(b'[', m.end()) if d.startswith(b'<!DOCTYPE', at) else -1
            if 0 <= subset < e:
                e = subset
            pos = len(d) if e < 0 else e + 1
            pieces.append((at, requote(t, at, pos, slips), 'text'))


def requote(t, begin, end, slips):
    """Markup from begin to end, typographic quotes made plain: a slip on
    each line that had them."""
    markup = t.data[begin:end]
    said = set()
    for m in CURLY.finditer(markup):
        line = t.line(begin + m.start())
        if line not in said:
            said.add(line)
            slips.append(Slip(t, begin + m.start(), what='quotes'))
    return CURLY.sub(b'"', markup)


def tail(t, end, pieces, slips, copy):
    """The readings past the list's end at end: the list with what follows
    left out; where that holds a whole second list, the copy read alone."""
    d = t.data
    # Past blanks, comments and instructions, where the rest begins; a
    # comment there XML refuses is a slip of its own.
    left, begins, pos = [], None, end
    while True:
        pos = BLANK_RUN.match(d, pos).end()
        if pos >= len(d):
            break
        if t.opening.match(d, pos):
            e1 = d.find(b'-->', pos + 4)
            if e1 < 0 or not d.startswith(b'<!--', pos) or not t.xml_comment(d[pos + 4:e1]):
                left.append(Slip(t, pos, what='comment after the list'))
                c = Comment(t, pos)
                first = next((e for e in c.ends if e.how == '-->'), c.ends[0])
                pos = first.resume
            else:
                pos = e1 + 3
            continue
        if d.startswith(b'<?', pos) and not DECLARATION.match(d, pos):
            e = d.find(b'?>', pos + 2)
            pos = len(d) if e < 0 else e + 2
            continue
        begins = pos
        break
    second = None
    if begins is not None:
        m = LIST_OPENING.search(d, begins)
        if m is not None and LIST_END.search(d, m.end()):
            second = m.start()
    # The comments XML refuses in text after the list that holds no second
    # list are slips said on their lines too.
    pos = begins
    while begins is not None and second is None:
        m = t.opening.search(d, pos)
        if m is None:
            break
        pos = m.start()
        e1 = d.find(b'-->', pos + 4)
        if e1 < 0 or m.group() != b'<!--' or not t.xml_comment(d[pos + 4:e1]):
            left.append(Slip(t, pos, what='comment after the list'))
        pos = len(d) if e1 < 0 else e1 + 3
    head = slips + left + ([Slip(t, begins, 2 if second is not None else 1, 0, what='after the list')]
                           if begins is not None else [])
    r = Reading(t, pieces, head, copy)
    if begins is not None and second is None:
        # The keys of what follows the list, which the list leaves out.
        rest = re.sub(b'(?:' + t.opening.pattern + rb').*?(-->|$)', b'', d[begins:], flags=re.S)
        r.note = [k.decode('utf-8', 'replace') for k in re.findall(rb'<key>(.*?)</key>', rest, re.S)]
    yield r
    # The second list's readings, once (each reading of the first list that
    # ends at its </plist> finds it).
    if second is not None and second not in t.copies:
        t.copies.add(second)
        yield from scan(t, second, [], [Slip(t, begins, 2, 1, what='after the list')], True)


# --- Values ------------------------------------------------------------------

class Values:
    """What plistlib reads of a text: its values (canon), or the place it
    fails at (fail, in the text's bytes; None where nothing reads and no
    place is known); the places of the blanks and marks it read past unseen
    (said); whether plistlib reads it (parsed) and the place of text between
    values that makes it no list (words); whether it fails because the text
    ends before the list does (cut)."""

    def __init__(self):
        self.canon, self.same, self.value, self.fail, self.said, self.parsed, self.words = \
            None, None, None, None, [], False, None
        self.cut = False

    def reads(self):
        return self.canon is not None


def values(text, encoding=None):
    """The text's values as plistlib reads them, where it reads a list: not
    where plistlib refuses it, it is not a dict or an array, the reader's
    expat does not know its encoding, or it holds an element within a value
    or words between values (which plistlib reads past)."""
    v = Values()
    if encoding is not None and encoding.upper() not in KNOWN:
        v.fail = 0  # at its declaration
        return v
    python = codecs.lookup(encoding).name if encoding is not None else 'utf-8'
    # plistlib reads "&nbsp;" as nothing, as it does under a document type
    # (an instruction of its length stands for it, so that places hold).
    # Where plistlib stops (failed: None where it reads the text, or no
    # place is known); words or an element before that place are where the
    # text fails.
    reader = plistlib._PlistParser(dict_type=dict)
    got, failed = None, None
    try:
        got = reader.parse(io.BytesIO(text.replace(b'&nbsp;', b'<?nb?>')))
    except xml.parsers.expat.ExpatError:
        failed = reader.parser.ErrorByteIndex
        v.cut = reader.parser.ErrorCode in CUT_SHORT
    except (plistlib.InvalidFileException, LookupError, ValueError, KeyError, TypeError, AttributeError,
            IndexError, OverflowError):
        parser = getattr(reader, 'parser', None)
        failed = parser.CurrentByteIndex if parser is not None else -1
    stack, faults, elements = [], [], []
    after_key = [False]

    def start(name, attributes):
        if stack and stack[-1] in LEAVES:
            elements.append(parser.CurrentByteIndex)  # an element within a text, which no list holds
        stack.append(name)
        after_key[0] = False

    def end(name):
        stack.pop()
        after_key[0] = name == 'key' and bool(stack) and stack[-1] == 'dict'

    def data(chunk):
        # Expat hands on a line end, a reference and a run of text each
        # alone: a run's characters stand one after another.
        at = parser.CurrentByteIndex
        if stack and stack[-1] == 'data':
            # A <data>'s base64 text, which plistlib reads past blanks in
            # too: the blanks of a paste of its indent are said.
            v.said.extend(at for c in chunk if c in BLANKS)
            return
        if stack and stack[-1] in LEAVES:
            return
        # Between a key and its value, between two values (or before the
        # first and after the last), or within an element that holds no
        # text (<true>, an unknown one).
        where = 'key' if after_key[0] else 'between' if not stack or stack[-1] in ('dict', 'array', 'plist') else 'in'
        for c in chunk:
            if c in BLANKS or (c in MARKS and where == 'between'):
                v.said.append(at)
            elif c not in '\n \t':
                faults.append(at)
            at += len(c.encode(python, 'replace'))

    # "&nbsp;" is a name expat passes on (under a document type) or refuses
    # (without one); here it is read as the blank it stands for.
    parser = xml.parsers.expat.ParserCreate()
    parser.StartElementHandler, parser.EndElementHandler, parser.CharacterDataHandler = start, end, data
    try:
        if failed is None or failed < 0:
            parser.Parse(text.replace(b'&nbsp;', b'&#160;'), True)
        else:
            # Up to where plistlib stops.
            parser.Parse(text[:failed].replace(b'&nbsp;', b'&#160;'), False)
    except xml.parsers.expat.ExpatError:
        if failed is None:
            failed, v.cut = parser.ErrorByteIndex, parser.ErrorCode in CUT_SHORT
    if failed is not None:
        before = [p for p in faults + elements if failed < 0 or p < failed]
        v.fail = min(before) if before else None if failed < 0 else failed
        v.cut = v.cut and not before
        return v
    v.parsed, v.words, v.value = True, faults[0] if faults else None, got
    if faults or elements:
        v.fail = min(faults + elements)
        return v
    if not isinstance(got, (dict, list)):
        return v
    v.canon, v.same = canon(got), canon(got, True)
    return v


def where_differ(a, b):
    """Where two values part, as the reader's message names it: down from
    the root through the first key (entry) that both hold and differ within
    while it is a dictionary (array) in both, the first key (entry) that
    differs there."""
    path = []
    while True:
        if isinstance(a, dict) and isinstance(b, dict):
            keys = sorted(set(a) | set(b), key=lambda k: k.encode())
            differ = [k for k in keys if k not in a or k not in b or canon(a[k], True) != canon(b[k], True)]
            name = lambda k: '"%s"' % k
        elif isinstance(a, list) and isinstance(b, list):
            differ = [k for k in range(max(len(a), len(b)))
                      if k >= len(a) or k >= len(b) or canon(a[k], True) != canon(b[k], True)]
            name = lambda k: 'entry %d' % (k + 1)
        else:
            return ', '.join(path) or 'the list'
        if not differ:
            return ', '.join(path) or 'the list'
        k = differ[0]
        path.append(name(k))
        x, y = (a[k] if k in a else None, b[k] if k in b else None) if isinstance(a, dict) else \
            (a[k] if k < len(a) else None, b[k] if k < len(b) else None)
        if not (isinstance(x, dict) and isinstance(y, dict) or isinstance(x, list) and isinstance(y, list)):
            return ', '.join(path)
        a, b = x, y


# --- Verdicts ----------------------------------------------------------------

class Verdict(str):
    """The judge's line of a text; note: the keys of what follows the list,
    which a text read leaves out."""
    note = ()


def verdict_of(line, note=()):
    v = Verdict(line)
    v.note = list(note)
    return v


# The two repairs of a list's structure the rule allows where every reading
# that reads needs them alike: "</plist>" lost after the list's value, and
# the value's "</dict>" written twice before "</plist>".
PLIST_LOST = re.compile(rb'</dict>\s*\Z')
DICT_TWICE = re.compile(rb'</dict>(\s*)</dict>\s*</plist>\s*\Z')


def repaired(text):
    """The text with the repair it needs, the repair's name and where it
    stands; None where it needs neither."""
    m = PLIST_LOST.search(text)
    if m and b'</plist>' not in text[m.start():]:
        return text + b'</plist>', 'plist lost', m.start()
    m = DICT_TWICE.search(text)
    if m:
        second = m.start() + 7 + len(m.group(1))
        return text[:second] + text[second + 7:], 'dict twice', second
    return None, None, None


class Judged:
    """A reading and what plistlib reads of it: where it fails in the judged
    text (fail), and the place it is named by (place); whether it fails
    because its text ends before the list does (cut); the repair of the
    list's structure it reads by (repair, its line repair_line); of one that
    reads, the first key or entry a comment of it leaves out (dropped: the
    comment's place and the key's or entry's name; None). A reading one of
    whose comments takes in a <dict> or an <array> tag without its pair is
    no meaning: it does not read, whatever plistlib reads of it (halved: that
    comment's place, where it fails; chosen: whether that comment is one of
    several ends, the fault then that choice's, not the text's)."""

    def __init__(self, r):
        self.r = r
        self.v = values(r.text, r.encoding)
        self.repair, self.repair_line, self.dropped = None, None, None
        self.own, self.halved, self.chosen = False, None, False
        text = r.text
        halving = [at for at, body in r.comments if halves(body)]
        # No repair of structure for a comment, well-formed or not, that
        # takes in half of a dictionary or an array.
        if not self.v.reads() and not halving:
            mended, repair, at = repaired(r.text)
            if mended is not None:
                v = values(mended, r.encoding)
                if v.reads():
                    self.v, self.repair, self.repair_line, text = v, repair, r.t.line(r.origin(at)), mended
        self.fail = None if self.v.fail is None else r.origin(max(self.v.fail, 0))
        self.cut = self.v.cut
        if self.v.reads() and halving:
            # It reads, but a comment of it takes in half of a dictionary or
            # an array (two records made one, a record's fields made the
            # store's, a list and a copy after it made one): no meaning. It
            # fails at that comment.
            self.v, self.fail, self.cut = Values(), halving[0], False
        self.place = self.fail
        if self.v.reads():
            self.dropped = left_out(r, text)
            return
        # Its own end of a comment whose brackets balance after the place,
        # or an end its comment may have past the one taken, left as text.
        self.own = self.fail is not None and any(
            s.comment is not None and (s.comment.own_text(s.end, self.fail) or s.comment.later_end(s.end, self.fail) or
                                       s.comment.note_text(s.end, self.fail) or
                                       (s.end.how == 'text' and len(s.comment.ends) > 1 and
                                        self.fail >= s.comment.at))
            for s in r.slips)
        # A comment of its own before the place that takes in half of a
        # dictionary or an array: the fault is that comment's.
        for at in halving:
            if self.fail is None or at <= self.fail:
                self.place = self.halved = at
                self.chosen = any(s.comment is not None and s.comment.at == at and s.count > 1 for s in r.slips)
                break


def own_entries(t):
    """The text's own keys and entries: each key of a dictionary and each
    entry of an array that stands in the text outside the comments commented
    out on purpose (a comment well-formed on its own: no "--" from its
    "<!--" to its first "-->"; a block whose brackets balance, up to its
    balancing "-->"), a comment XML refuses that never balances holding the
    text's own (but within a value, where up to its first end it is the
    value's text), in the order they stand: (where it stands, where its
    dictionary or array starts, its name: a key by its text, an entry as
    'entry N of "KEY"', its array named by the key it is the value of, or as
    an entry itself, or "the list")."""
    if t.own is not None:
        return t.own
    d = t.data
    tokens = re.compile(b'(' + t.opening.pattern + rb')|<!\[CDATA\[|<key>([^<]*)</key>|<(/?)(dict|array)(?=[\s/>])'
                        rb'[^>]*?(/?)>|<(string|integer|real|date|data|true|false)(?=[\s/>])[^>]*?(/?)>')
    within = re.compile(b'(' + t.opening.pattern + rb')|</')

    def past_comment(m):
        """Where the text goes on past a comment that opens at m: past a
        comment well-formed on its own, or a block whose brackets balance;
        else (within a value: up) to its first end of any kind, or its
        opening alone."""
        e1 = d.find(b'-->', m.end())
        if m.group() == b'<!--' and e1 >= 0 and b'--' not in d[m.end():e1] and d[e1 - 1:e1] != b'-':
            return e1 + 3
        depth = 1
        for b in t.brackets.finditer(d, m.end()):
            depth += -1 if b.group() == b'-->' else 1
            if depth == 0:
                return b.end()
        return None

    # Each dictionary or array open at the place: [where it starts, its
    # kind, its entries so far, its name, its last key].
    items, stack, pos = [], [], 0
    while True:
        m = tokens.search(d, pos)
        if m is None:
            break
        pos = m.end()
        top = stack[-1] if stack else None
        if m.group(1) is not None:
            pos = past_comment(m) or pos
            continue
        if m.group().startswith(b'<![CDATA['):
            e = d.find(b']]>', pos)
            pos = len(d) if e < 0 else e + 3
            continue
        if m.group(2) is not None:
            if top is not None and top[1] == b'dict':
                top[4] = html.unescape(m.group(2).decode(t.codec or 'utf-8', 'replace'))
                items.append((m.start(), top[0], top[4]))
            continue
        if m.group(3):
            if top is not None and top[1] == m.group(4):
                stack.pop()
            continue
        # A value, or a dictionary's or an array's start: an entry of the
        # array it stands in.
        name = None
        if top is not None and top[1] == b'array':
            top[2] += 1
            name = 'entry %d of %s' % (top[2], top[3])
            items.append((m.start(), top[0], name))
        if m.group(4) is not None and not m.group(5):
            if top is not None and top[1] == b'dict' and top[4] is not None:
                name = '"%s"' % top[4]
            stack.append([m.start(), m.group(4), 0, name or 'the list', None])
        elif m.group(6) is not None and not m.group(7) and m.group(6) not in (b'true', b'false'):
            # A value's text, up to the first end tag: a comment within it
            # (up to its first end) its text too.
            while True:
                w = within.search(d, pos)
                if w is None or w.group(1) is None:
                    pos = len(d) if w is None else w.start()
                    break
                pos = past_comment(w)
                if pos is None:
                    e = t.mistyped.search(d, w.end())
                    e1 = d.find(b'-->', w.end())
                    ends = [x for x in (e.end() if e else -1, e1 + 3 if e1 >= 0 else -1) if x >= 0]
                    pos = min(ends) if ends else len(d)
    t.own = items
    t.own_places = [item[0] for item in items]
    return items


def left_out(r, text):
    """Of a reading that reads (its text, text), the first of the text's
    own keys and entries that a comment of it XML refuses, whose brackets
    never balance, takes in and the reading's tree then holds nowhere else,
    at any depth: a key its dictionary holds nowhere else, or an entry of an
    array. (0 where the comment ends at its first end of any kind, else 1;
    the comment's place; the key's or entry's name), of the first such
    comment that ends at its first end, else of the first; None where there
    is none."""
    refused = sorted((s for s in r.slips if s.comment is not None and s.comment.balance is None),
                     key=lambda s: s.comment.at)
    if not refused:
        return None
    items = own_entries(r.t)
    # The reading's tree: each of its dictionaries by where it starts in the
    # judged text, with the keys it holds; each of its arrays (None).
    held, open_, key = {}, [], [None]
    parser = xml.parsers.expat.ParserCreate()

    def start(name, attributes):
        if name in ('dict', 'array'):
            held[r.origin(parser.CurrentByteIndex)] = keys = set() if name == 'dict' else None
            open_.append(keys)
        key[0] = [] if name == 'key' else None

    def end(name):
        if name in ('dict', 'array'):
            open_.pop()
        elif name == 'key' and key[0] is not None and open_ and open_[-1] is not None:
            open_[-1].add(''.join(key[0]))
        key[0] = None

    def chars(chunk):
        if key[0] is not None:
            key[0].append(chunk)

    parser.StartElementHandler, parser.EndElementHandler, parser.CharacterDataHandler = start, end, chars
    try:
        parser.Parse(text.replace(b'&nbsp;', b'&#160;'), True)
    except xml.parsers.expat.ExpatError:
        pass
    found = []
    for s in refused:
        lo = bisect.bisect_left(r.t.own_places, s.comment.body)
        hi = bisect.bisect_left(r.t.own_places, s.end.close)
        for pos, container, name in items[lo:hi]:
            if container in held and (held[container] is None or name not in held[container]):
                found.append((0 if s.end.close == s.comment.first else 1, s.comment.at, name))
                break
    return min(found) if found else None


def parting(a, b):
    """The slip where two readings part: where one reads the list and the
    other a second list after it, the text after the list; else the first
    slip they take differently."""
    if a.copy != b.copy:
        return next(s for s in (b.slips if b.copy else a.slips) if s.what == 'after the list')
    for x, y in zip(sorted(a.slips, key=lambda s: s.pos), sorted(b.slips, key=lambda s: s.pos)):
        if (x.pos, x.choice) != (y.pos, y.choice):
            return x if x.pos <= y.pos else y
    return min(a.slips, key=lambda s: s.pos)


def judge(data):
    t = Text(data)
    taken = []
    for r in readings(t):
        taken.append(r)
        if len(taken) > MOST_READINGS:
            return verdict_of('damaged %d many' % min(taken[0].slips, key=lambda s: s.pos).line)
    judged = [Judged(r) for r in taken]
    # A reading that reads where a comment of its own takes in a fault that
    # another reading meets of the text's, past that comment's first end:
    # the text is damaged at the fault. So is it at a fault that a reading
    # ending a forgotten "-->" where its opening line ends meets past that
    # end, where that end is the comment's first and the reading ends every
    # other comment at its first end too (the fault is the text's, whatever
    # the comment's other ends make of it, a comment over half a dictionary
    # among them).
    # (A reading that fails past a comment of its own over half a
    # dictionary fails at that comment: of the text where the comment has
    # no other end, a comment of XML among them; of its own choice where it
    # has. The end of a text cut short is no fault a comment could hide.)
    failing = [j for j in judged if not j.v.reads() and j.fail is not None and not j.own and not j.cut]
    faults = sorted({j.fail if j.halved is None else j.halved for j in failing if not j.chosen})
    texts = [place for place in faults
             if any(j.v.reads() and any(s.comment is not None and s.comment.hides(s.end, place) for s in j.r.slips)
                    for j in judged)]
    for j in failing:
        ended = [s for s in j.r.slips if s.comment is not None]
        for s in ended:
            if s.end.how == 'line' and s.comment.markup and j.fail >= s.end.resume and \
                    all(o is s or o.end.close == o.comment.first or len(o.comment.ends) == 1 for o in ended):
                if j.halved is None or j.halved == s.comment.at:
                    texts.append(j.fail)
                elif not j.chosen:
                    texts.append(j.halved)
    if texts:
        return verdict_of('damaged %d none' % t.line(min(texts)))
    # A reading that reads by a repair the others of its list that read do
    # not need too does not read (a copy after the list is a list of its
    # own).
    for copy in (False, True):
        of = [j for j in judged if j.r.copy == copy]
        if len({j.repair for j in of if j.v.reads()}) > 1:
            for j in of:
                if j.repair is not None:
                    j.v = Values()
    # The readings of the list that read, and those of a copy of it after
    # its end: a copy is read beside the list, never instead of it, and it
    # never chooses between the list's readings: where they differ, the
    # text is damaged, named where they part, whatever the copy holds.
    read = [j for j in judged if j.v.reads() and not j.r.copy]
    copies = [j for j in judged if j.v.reads() and j.r.copy]
    if read and not all(j.r.forgotten() for j in read) and any(j.v.same != read[0].v.same for j in read):
        return differing(t, read)
    if read and any(j.v.same != read[0].v.same for j in copies):
        return differing(t, read + copies)
    if not read or all(j.r.forgotten() for j in read):
        # Named by the place every reading of the list meets, where they
        # meet one, but those of their own making: a comment's choice of an
        # end over half a dictionary; the end of a text cut short, where a
        # comment may be named.
        failing = [j for j in judged if not j.v.reads() and not j.own]
        places = {j.place for j in failing if not j.chosen and not j.r.copy and
                  not (j.cut and j.place == j.fail and any(s.comment is not None for s in j.r.slips))}
        if len(places) == 1 and None not in places and not read:
            return verdict_of('damaged %d none' % t.line(places.pop()))
        slips = sorted({s.pos: s for j in judged for s in j.r.slips}.values(), key=lambda s: s.pos)
        if not slips:
            place = next(iter({j.place for j in failing}), None)
            return verdict_of('damaged %d none' % (t.line(place) if place is not None else 1))
        comments = [s for s in slips if s.comment is not None]
        several = [s for s in comments if s.count > 1]
        return verdict_of('damaged %d none' % (several or comments or slips)[0].line)
    first = read[0]
    # No setting vanishes through a slip: no reading that reads leaves out
    # a key or an entry of the text's own that a comment XML refuses, whose
    # brackets never balance, takes in, and that the reading's tree holds
    # nowhere else.
    # (Named by a comment that takes it in ended at its first end of any
    # kind, where one does, else by the first.)
    dropped = sorted(j.dropped for j in read + copies if j.dropped is not None)
    if dropped:
        _, at, name = dropped[0]
        return verdict_of('damaged %d dropped %s' % (t.line(at), name.encode().hex()))
    lines = set()
    for j in read + copies:
        lines |= j.r.lines() | {t.line(j.r.origin(p)) for p in j.v.said} | ({j.repair_line} - {None})
    return verdict_of('read %d %s %s' % (len(read + copies), first.v.canon, ','.join(str(n) for n in sorted(lines))
                                         or '-'), first.r.note)


def differing(t, read):
    """The verdict of readings two of which differ: named by the first slip
    where two that differ part, and where their values part: of each two
    that part there (the first two first), for any of them names the text."""
    parts = []
    for k, a in enumerate(read):
        for b in read[k + 1:]:
            if a.v.same != b.v.same:
                parts.append((parting(a.r, b.r).pos, a, b))
    pos = min(p[0] for p in parts)
    named = []
    for at, a, b in parts:
        where = where_differ(a.v.value, b.v.value).encode().hex()
        if at == pos and where not in named:
            named.append(where)
    return verdict_of('damaged %d differ %s' % (t.line(pos), ','.join(named)))


def given_twice(text):
    """Where each key of a text XML reads that its dictionary gives again
    stands first (plistlib reads the later value)."""
    firsts, dicts, key = [], [], [None]
    parser = xml.parsers.expat.ParserCreate()

    def start(name, attributes):
        dicts.append({} if name == 'dict' else None)
        key[0] = ([], parser.CurrentByteIndex) if name == 'key' else None

    def end(name):
        dicts.pop()
        if name == 'key' and key[0] is not None and dicts and dicts[-1] is not None:
            text, at = ''.join(key[0][0]), key[0][1]
            if text in dicts[-1] and dicts[-1][text] not in firsts:
                firsts.append(dicts[-1][text])
            dicts[-1].setdefault(text, at)
        key[0] = None

    def chars(chunk):
        if key[0] is not None:
            key[0][0].append(chunk)

    parser.StartElementHandler, parser.EndElementHandler, parser.CharacterDataHandler = start, end, chars
    try:
        parser.Parse(text.replace(b'&nbsp;', b'&#160;'), True)
    except xml.parsers.expat.ExpatError:
        pass
    return firsts


def verdict(text):
    """The judge's line of a text (one of UTF-8 after its byte-order mark,
    which is no character of it: its lines and places count from after it)."""
    text = utf8_of_utf16(text)
    if text.startswith(codecs.BOM_UTF8):
        text = text[len(codecs.BOM_UTF8):]
    m = re.match(rb'<\?xml[^>]*encoding=["\']([^"\']*)', text)
    e = m is None or m.group(1).decode('latin-1').upper() in KNOWN
    try:
        xml.parsers.expat.ParserCreate().Parse(text, True)
    except (xml.parsers.expat.ExpatError, LookupError):
        e = False
    if not e:
        return judge(text)
    v = values(text)
    if not v.parsed:
        return verdict_of('notlist')
    t = Text(text)
    if v.words is not None:
        # Words between values, or text between a key and its value.
        return verdict_of('damaged %d none' % t.line(v.words))
    said = {t.line(p) for p in v.said} | {t.line(p) for p in given_twice(text)}
    return verdict_of('xml %s %s' % (canon(v.value), ','.join(str(n) for n in sorted(said)) or '-'))


# --- Second slips ------------------------------------------------------------
#
# A text the judge finds damaged, with one more slip: a value's end tag
# mistyped ("</strin>"), words alone on a line, a "-->" left over, a
# mistyped end left over (its "<!--" deleted), a merge-conflict block, or a
# second note of each kind a hand edit leaves (a note whose "-->" was
# forgotten over pairs, one of a mistyped end, one typed in a word
# processor, one with "--" in it, a block commented out whose brackets
# balance, a bare "<!--" block holding a note left open). On a line one of
# its readings leaves live it is still damaged, where the slip leaves each
# comment XML refuses as it was (its brackets balancing or not, its first
# end no later); within what every reading holds as a comment, its verdict
# is as before (its line moved by the lines put in above it; where it is
# damaged by a key left out, the slip's own key may be the one named).

ROOT = re.compile(rb'<plist[^>]*>\s*<(?:dict|array)\s*>')
VALUE_END = re.compile(rb'</(?:string|integer|real|date|data)>')
SECOND_SLIPS = ('typo', 'words', 'leftover', 'leftover dash', 'conflict')
# The keys a second slip puts in (a merge conflict's).
SLIP_KEYS = {'EditedBy'}
# The notes: each as its lines, a word processor's dash by the text's
# encoding.
SECOND_NOTES = {
    'forgotten note': [b'<!-- note'],
    'mistyped note': [b'<!-- x ->'],
    'typed note': [b'<!\xe2\x80\x94 x \xe2\x80\x94>'],
    '"--" note': [b'<!-- a -- b -->'],
    'balanced block': [b'<!--', b'<key>Old</key>', b'<string>1</string>', b"<!-- the old panel's -->", b'-->'],
    'bare block': [b'<!--', b"the old panel's <!-- was 140", b'-->'],
}
TYPED_DASH = {'utf-8': b'\xe2\x80\x94', 'cp1252': b'\x97'}
# The share of the damaged edits given a second slip, and the places tried
# for a note that must leave the other comments as they were.
SAMPLE = 0.15
TRIES = 12


def second_slips(data, line, pick, every=False):
    """Texts of a damaged one (its judge's line given) with a second slip,
    each (what, text, the verdict expected: "damaged", or the line given
    with its line moved by the lines put in above it). One, picked by pick
    (a random.Random); or, every=True, one of each slip and note on a line
    every reading leaves live and on one a reading leaves live and another
    holds in a comment, and of each slip within every reading's comment.
    None where its readings are too many, one reads a second list, or no
    list's start or line end is found."""
    if utf8_of_utf16(data) != data:
        return None
    t = Text(data)
    rs = []
    for r in readings(t):
        rs.append(r)
        if len(rs) > MOST_READINGS or r.copy:
            return None
    root, eol = ROOT.search(data), LINE_END.search(data)
    if root is None or eol is None:
        return None
    eol = b'\r\n' if data[eol.start():eol.start() + 2] == b'\r\n' else eol.group()
    # The comments XML refuses, each with whether its brackets never
    # balance and its first end; the first of them: a "-->" before it is no
    # end of one.
    comments = {}
    for r in rs:
        for s in r.slips:
            if s.comment is not None:
                comments[s.comment.at] = (s.comment.balance is None, s.comment.first)
    refused = min(list(comments) + [len(data)])

    # Where a place stands: within every reading's comment, live in every
    # reading, or live in one and within a comment of another.
    def where(pos):
        held = {r.holds(pos) for r in rs}
        return {frozenset(['comment']): 'comment', frozenset(['live']): 'live',
                frozenset(['live', 'comment']): 'contested'}.get(frozenset(held))

    # The lines a line can be put before: between two elements, where a
    # reading leaves it live; anywhere within every reading's comment. A
    # "-->" left over live in every reading only before every comment XML
    # refuses (after a comment's start, it would be an end of it); on a
    # line a reading leaves live and another holds in a comment, where it
    # leaves that comment as it was.
    places = {'live': [], 'contested': [], 'comment': [], 'before': []}
    for k in range(1, len(t.starts)):
        pos = t.starts[k]
        if pos <= root.end() or pos >= len(data):
            continue
        held = where(pos)
        if held == 'comment':
            places[held].append(k)
        elif held is not None and re.search(rb'>[ \t]*(\r\n|\r|\n)\Z', data[t.starts[k - 1]:pos]) and \
                re.match(rb'[ \t]*<', data[pos:]):
            places[held].append(k)
            if held == 'live' and pos < refused:
                places['before'].append(k)
    typos = {'live': [], 'contested': [], 'comment': []}
    for m in VALUE_END.finditer(data, root.end()):
        held = where(m.start())
        if held is not None:
            typos[held].append(m)
    variants = []

    def kept(text, at, added):
        """Whether a text with bytes put in at at (added of them) leaves each
        comment XML refuses as it was: its brackets balancing or not, its
        first end no later."""
        u = Text(text)
        moved = lambda p: p + added if p >= at else p
        for begins, (unbalanced, first) in comments.items():
            if not u.opening.match(text, moved(begins)):
                return False
            c = Comment(u, moved(begins))
            if (c.balance is None) != unbalanced or (c.first is None) != (first is None) or \
                    (first is not None and c.first > moved(first)):
                return False
        return True

    def note(kind, text, at):
        """Whether the note put in at at is the kind it is meant to be: a
        forgotten "-->" whose line's end is its first end, over pairs; a
        note of a mistyped end that never balances; a bare block that never
        balances, no note whose "-->" was forgotten."""
        if kind not in ('forgotten note', 'mistyped note', 'typed note', 'bare block'):
            return True
        c = Comment(Text(text), at)
        if kind == 'bare block':
            return c.balance is None and all(e.how != 'line' for e in c.ends)
        return c.balance is None and (kind != 'forgotten note' or c.markup)

    def put(slip, held, at):
        """The text with the slip at at (a line's index, or a value's end
        tag); None where it would change another comment."""
        if slip == 'typo':
            text = data[:at.end() - 2] + data[at.end() - 1:]
            k, added = t.line(at.start()) - 1, 0
        else:
            k, pos = at, t.starts[at]
            indent = re.match(rb'[ \t]*', data[pos:]).group()
            lines = {'words': [b'later'], 'leftover': [b'-->'], 'leftover dash': [TYPED_DASH.get(t.codec, b'-') + b'>'],
                     'conflict': [b'<<<<<<< ours', b'<key>EditedBy</key>', b'<string>ours</string>', b'=======',
                                  b'<key>EditedBy</key>', b'<string>theirs</string>', b'>>>>>>> theirs']}.get(slip)
            if lines is None:
                lines = [x.replace(b'\xe2\x80\x94', TYPED_DASH.get(t.codec, b'--')) for x in SECOND_NOTES[slip]]
            block = b''.join(indent + x + eol for x in lines)
            text = data[:pos] + block + data[pos:]
            added = len(lines)
            if slip in SECOND_NOTES or (slip == 'leftover' and held != 'live'):
                # A note between a key and its value splits the pair: a
                # comment ended at it leaves the value without its key.
                if slip in SECOND_NOTES and re.match(rb'[ \t]*<key>', data[t.starts[at - 1]:pos]):
                    return None
                if not kept(text, pos, len(block)) or not note(slip, text, pos + len(indent)):
                    return None
        if held == 'comment':
            words = line.split()
            words[1] = str(int(words[1]) + (added if int(words[1]) > k else 0))
            expected = ' '.join(words)
        else:
            expected = 'damaged'
        return ('%s on line %d, %s' % (slip, k + 1, {
            'live': 'live in every reading', 'contested': 'live in a reading, in a comment of another',
            'comment': "in every reading's comment"}[held]), text, expected)

    # Each slip and note live in every reading and in one but not another;
    # each slip but a "-->" (an end of the comment) within every reading's
    # comment. A "--" note first where it can stand before every comment
    # XML refuses: the first of them then.
    notes = [kind for kind in SECOND_NOTES if kind != 'typed note' or t.codec in TYPED_DASH]
    kinds = []
    for held in ('contested', 'comment', 'live'):
        for slip in SECOND_SLIPS + tuple(notes):
            # A mistyped end left over only before every comment XML
            # refuses (after a comment's start, it may be an end of it).
            if held == 'comment' and (slip in ('leftover', 'leftover dash') or slip in SECOND_NOTES) or \
                    held == 'contested' and slip == 'leftover dash':
                continue
            if slip == 'typo':
                at = typos[held]
            elif held == 'live' and slip in ('leftover', 'leftover dash'):
                at = places['before']
            elif held == 'live' and slip == '"--" note':
                at = places['before'] or places['live']
            else:
                at = places[held]
            if at:
                kinds.append((slip, held, at))
    if not every and kinds:
        # One, a place some reading holds in a comment rather than one
        # every reading meets.
        kinds = pick.choices(kinds, [1 if kind[1] == 'live' else 3 for kind in kinds])
    for slip, held, at in kinds:
        # Of the places, the first (in a random order) where the slip leaves
        # the other comments as they were.
        for place in pick.sample(at, min(len(at), TRIES)):
            variant = put(slip, held, place)
            if variant is not None:
                variants.append(variant)
                break
    return variants


def agrees(expected, got):
    """Whether the judge's line of a text with a second slip is the one
    expected of it (where it is damaged by a key left out, one the slip put
    in may be the one named)."""
    if expected == 'damaged':
        return got.split()[0] == 'damaged'
    want, words = expected.split(), got.split()
    return got == expected or (want[:3] == words[:3] and want[2] == 'dropped' and len(words) == 4 and
                               bytes.fromhex(words[3]).decode('utf-8', 'replace') in SLIP_KEYS)


# --- The shapes --------------------------------------------------------------

HEAD = ['<?xml version="1.0" encoding="UTF-8"?>',
        '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
        '<plist version="1.0">', '<dict>']
# SystemSetting.plist as the suite writes it (lines 5 to 12 its pairs).
SETTINGS = ['\t<key>LuminosityMode</key>', '\t<string>2</string>', '\t<key>TargetY</key>', '\t<string>120.000000</string>',
            '\t<key>colorTarget</key>', '\t<string>1</string>', '\t<key>lifeSpan</key>', '\t<string>7</string>']
OLD = ['\t<key>TargetY</key>', '\t<string>90.000000</string>']
LIVE = {'LuminosityMode': '2', 'TargetY': '120.000000', 'colorTarget': '1', 'lifeSpan': '7'}


def settings(after=(), before=(), end=(), tail=(), pairs=None):
    """The settings text: lines before and after the live TargetY pair, at
    the end of the list (before </dict>) and after </plist>."""
    body = list(SETTINGS if pairs is None else pairs)
    body = body[:2] + list(before) + body[2:4] + list(after) + body[4:] + list(end)
    return '\n'.join(HEAD + body + ['</dict>', '</plist>'] + list(tail) + [''])


def monitors(first=(), between=(), second=()):
    """MonitorInfo.plist of two records, with lines after the first pair of
    the first record, between the records and after the second's first
    pair; lines 5 and 6 the records' key and array, 7 to 13 the first
    record (with no lines put in)."""
    lines = HEAD + ['\t<key>Monitors</key>', '\t<array>']
    for k, put in enumerate((first, second)):
        if k == 1:
            lines += list(between)
        lines += ['\t\t<dict>', '\t\t\t<key>Cali</key>', '\t\t\t<true/>'] + list(put)
        lines += ['\t\t\t<key>Prof</key>', '\t\t\t<string>Display %d.icc</string>' % (k + 1),
                  '\t\t\t<key>Serial</key>', '\t\t\t<string>QV%d</string>' % (4711 + k), '\t\t</dict>']
    return '\n'.join(lines + ['\t</array>', '</dict>', '</plist>', ''])


def setup():
    """The display set-up file's lines, of two displays: lines 7 to 27 the
    first (its Profile pair on lines 21 and 22), 28 to 48 the second (its
    Profile pair on lines 42 and 43)."""
    lines = HEAD + ['\t<key>Displays</key>', '\t<array>']
    for k in range(2):
        panel = ['<key>Maker</key>', '<string>QVL</string>', '<key>Name</key>',
                 '<string>Qorvel %s</string>' % ('Proof', 'Office')[k], '<key>Serial</key>',
                 '<string>QP000%d</string>' % (k + 1)]
        display = ['<key>ID</key>', '<integer>%d</integer>' % (k + 1), '<key>Main</key>',
                   '<%s/>' % ('true' if k == 0 else 'false'), '<key>Panel</key>', '<dict>'] + \
            ['\t' + line for line in panel] + \
            ['</dict>', '<key>Profile</key>', '<string>Display %d.icc</string>' % (k + 1), '<key>X</key>',
             '<integer>%d</integer>' % (1920 * k), '<key>Y</key>', '<integer>0</integer>']
        lines += ['\t\t<dict>'] + ['\t\t\t' + line for line in display] + ['\t\t</dict>']
    return lines + ['\t</array>', '</dict>', '</plist>']


def edited(lines, puts=(), ends=()):
    """A text of lines with lines put in before some (puts: (the line's
    number, the lines)) and words put at the end of some (ends: (the line's
    number, the words)), each number of the lines as they were."""
    lines = list(lines)
    for number, words in ends:
        lines[number - 1] += words
    for number, put in sorted(puts, reverse=True):
        lines[number - 1:number - 1] = list(put)
    return '\n'.join(lines + [''])


def shapes():
    """Each shape of hand edit in the suite's layout: its name, its text, its
    verdict (read, differ or none), its line (None: not named; for a text XML
    reads, no slip), the key a "differ" names, and the keys the note of a
    text read names."""
    block = ['\t<!--'] + OLD + ["\t<!-- the old panel's -->", '\t-->']            # balanced
    unbalanced = ['\t<!-- old block', '\t<!-- older: 140 -->'] + OLD + ['\t<!-- end of old block -->']
    typo = SETTINGS[:7] + ['\t<string>7</strin>']
    nine = '\n'.join(HEAD + SETTINGS + ['</dict>', '</plist>', ''])
    tabs = lambda blank: nine.replace('\t', blank)
    dash = '\t<!-- the new lamp, since June \u2014>'
    audit = ['\t<!--', '\t<!-- before the audit -->', OLD[0], '\t<string>90.000000</strin>', '\t-->']
    prose = ['\t<!--', '\tThe winter target.', '\t<!-- ask before changing -->', '\tTargetY was 90 then.', '\t-->']
    forgot, night = '\t<!-- brighter for the new room', ['\t<!-- set by the night shift -->']
    panel = ['\t<key>Panel</key>', '\t<dict>', '\t\t<key>Maker</key>', '\t\t<string>QVL</string>', '\t</dict>']
    # MonitorInfo.plist's lines; a store of records keyed by name (lines 12
    # to 16 its second record, with its key).
    records = monitors().split('\n')[:-1]
    keyed = HEAD + ['\t<key>Records</key>', '\t<dict>'] + \
        ['\t\t' + line for k in (0, 1) for line in
         ['<key>QV%d</key>' % (4711 + k), '<dict>', '\t<key>Cali</key>', '\t<%s/>' % ('true', 'false')[k],
          '</dict>']] + \
        ['\t</dict>', '</dict>', '</plist>']
    r35 = monitors().replace('\t\t</dict>\n\t\t<dict>\n\t\t\t<key>Cali</key>\n\t\t\t<true/>\n',
                             '\t\t</dict>\n\t\t<!-- the old panel, replaced\n\t\t<dict>\n\t\t\t<key>Cali</key>\n'
                             '\t\t\t<true/>\n\t\t-->\n')
    return [
        ('1', settings(['\t<!-- 140 -- too bright -->']), 'read', 9),
        ('2', settings(['\t<!-- see <!-- the manual -->']), 'read', 9),
        ('3', settings(['\t<!-- see <!-- the manual -->'], end=['\t<!-- end -->']), 'differ', 9, 'colorTarget'),
        ('4', settings(block), 'read', 9),
        ('5', settings(block, end=['\t<!-- set by the night shift -->']), 'read', 9),
        ('6', settings(block, end=['\t-->']), 'none', 18),
        ('7', settings(unbalanced), 'differ', 9, 'TargetY'),
        ('8', settings(['\t<!-- <!-- older: 140 -->', OLD[0], OLD[1] + ' -->']), 'read', 9),
        ('9', settings(['\t<!--', OLD[0], OLD[1] + ' ->']), 'read', 9),
        # XML reads it: "->" is no end of its, and no "--" within it.
        ('10', settings(['\t<!-- old target ->'] + OLD + ['\t-->']), 'read', None),
        ('10 with "--"', settings(['\t<!-- old -- target ->'] + OLD + ['\t-->']), 'read', 9),
        ('11', settings(['\t<!-- old target ->'] + OLD + ['\t<!-- 120 since the new lamp -->']), 'differ', 9,
         'TargetY'),
        ('12', settings(before=[dash]), 'read', 7),
        ('12 en dash', settings(before=[dash.replace('\u2014', '\u2013')]), 'read', 7),
        ('12 minus', settings(before=[dash.replace('\u2014', '\u2212')]), 'read', 7),
        ('13', settings(before=[dash], end=['\t<!-- checked in July -->']), 'differ', 7, 'TargetY'),
        ('14', settings(block, end=['\t<!--', '\t<key>lifeSpan</key>', '\t<string>3</string>',
                                    "\t<!-- the old lamp's -->", '\t-->']), 'read', 9),
        ('15', settings(unbalanced, end=unbalanced), 'differ', 9, 'TargetY'),
        ('16', settings(tail=['<!-- old'] + OLD), 'read', 15),
        ('17', monitors(between=['\t\t<!-- the office panel, since March'], second=['\t\t\t<!-- checked in May -->']),
         'none', 15),
        ('18', settings(before=['\t<!-- the new lamp, since June']), 'none', 7),
        ('18a', settings(block, pairs=typo), 'none', 17),
        ('18b', settings(unbalanced, end=['\t<!-- checked -->'], pairs=typo), 'none', 17),
        ('18b mended', settings(unbalanced, end=['\t<!-- checked -->']), 'differ', 9, 'TargetY'),
        ('19', tabs('\u00a0\u00a0'), 'read', 5),
        ('20', tabs('&nbsp;'), 'read', 5),
        ('21 U+2009', tabs('\u2009'), 'read', 5),
        ('21 U+202F', tabs('\u202f'), 'read', 5),
        ('21 U+3000', tabs('\u3000'), 'read', 5),
        ('21 U+200B', tabs('\u200b'), 'read', 5),
        # A line or paragraph separator a paste leaves no one sees either.
        ('21 U+2028', tabs('\u2028'), 'read', 5),
        ('21 U+2029', tabs('\u2029'), 'read', 5),
        ('22 &#160;', settings(['\t&#160;']), 'read', 9),
        ('22 &#13;', settings(['\t&#13;']), 'read', 9),
        ('23 "', settings(['\t"']), 'read', 9),
        ('23 \u201d', settings(['\t\u201d']), 'read', 9),
        ('23 -', settings(['\t-']), 'read', 9),
        ('24', settings(['\tlater']), 'none', 9),
        ('25 "', settings(pairs=SETTINGS[:3] + ['\t"'] + SETTINGS[3:]), 'none', 8),
        ('25 \u201d', settings(pairs=SETTINGS[:3] + ['\t\u201d'] + SETTINGS[3:]), 'none', 8),
        ('26', nine + nine, 'read', 15),
        ('27', nine + nine.replace('120.000000', '90.000000'), 'differ', 15, 'TargetY'),
        ('28', settings(tail=['<key>lifeSpan</key>', '<string>3</string>']), 'read', 15, None, ['lifeSpan']),
        ('29', settings(prose), 'read', 9),
        ('30', settings(['\t<!--', '\t<key>TargetY</key> <!-- was 140 -->', '\t<string>90.000000</string>', '\t-->']),
         'read', 9),
        ('31', settings(audit), 'read', 9),
        ('32', settings(before=['\t<!-- brighter for the new room'], end=['\t<!-- set by the night shift -->']),
         'differ', 7, 'TargetY'),
        # A "<!--" alone on its line opens a block: ended at the later note,
        # it takes in the pairs after the old one.
        ('33', settings(['\t<!--'] + OLD, end=['\t<!-- checked in July -->']), 'dropped', 9, 'colorTarget'),
        # Ended at the later note it makes two records one: no meaning; ended
        # where its line ends, never read alone.
        ('34', monitors(first=['\t\t\t<!-- the lamp was changed in March'], second=['\t\t\t<!-- checked -->']),
         'none', 10),
        # The records lie in an array: the comment from the line before a
        # record's <dict> (the record before it, or the records' key).
        ('35', r35, 'none', 15),
        ('35 from the key', monitors().replace('\t<key>Monitors</key>\n\t<array>\n\t\t<dict>\n\t\t\t<key>Cali</key>\n'
                                               '\t\t\t<true/>\n',
                                               '\t<!-- the old panel, replaced\n\t<key>Monitors</key>\n\t<array>\n'
                                               '\t\t<dict>\n\t\t\t<key>Cali</key>\n\t\t\t<true/>\n\t-->\n'),
         'none', 5),
        # The typo after a balanced block's note is its text, so that no
        # reading hides the typo after the block either (18a).
        ('31, a typo after', settings(audit, pairs=typo), 'none', 17),
        # Notes within an old block that never balances (7): the "-->" that
        # ends the inner notes is no stray where the block ends before it,
        # but an end the block may have; so the block's closing note is one
        # of its ends, hiding no fault.
        ('7, notes in notes', settings(['\t<!-- old block'] + OLD + ['\t<!-- older notes', '\t\t<!-- oldest: 100 -->',
                                                                     '\t-->', '\t<!-- end of old block -->']),
         'differ', 9, 'TargetY'),
        # 36 on one line: the words after its first end (the arrow's "->").
        ('36, on one line', settings(['\t<!-- 160 -> 120 -- >']), 'none', 9),
        ('36', settings(['\t<!-- old target ->'] + OLD, end=['\t<!-- checked -->'],
                        pairs=SETTINGS[:6] + ['\tlater'] + SETTINGS[6:]), 'none', 14),
        ('37', settings(before=[forgot], end=night, pairs=SETTINGS[:5] + ['\t<string>1</strin>'] + SETTINGS[6:]),
         'none', 11),
        ('38', settings(before=[forgot], end=night, pairs=SETTINGS[:6] + ['\tlater'] + SETTINGS[6:]), 'none', 12),
        ('39', settings(before=['\t<!-- the winter target', '\twas too bright, see <!-- the manual -->']), 'read', 7),
        ('40', settings(end=['\t<!-- the new lamp \u2014>', '\t<!-- since June \u2014>']), 'read', 13),
        ('40 "->"', settings(end=['\t<!-- the new lamp ->', '\t<!-- since June ->']), 'read', 13),
        ('40 on one line', settings(end=['\t<!-- set in March -> <!-- by the lab ->']), 'read', 13),
        # A comment of XML over a <dict>'s start and its first pair, its
        # "</dict>" then the root's: no mend of "</dict>" written twice
        # reads it (35).
        ('35, a last <dict>', settings(pairs=SETTINGS + ['\t<!-- the old panel, replaced'] + panel[:2] + ['\t-->'] +
                                       panel[2:]), 'none', 13),
        # A note's text, a key within a note of its own (39), and a typo
        # after it that every reading meets, named there.
        ('39, a key in a note', settings(before=['\t<!-- the winter target',
                                                 '\twas 90 then, see <!-- <key>TargetY</key> -->']), 'read', 7),
        ('39, a typo after', settings(before=['\t<!-- the winter target', '\twas too bright, see <!-- the manual -->'],
                                      pairs=typo), 'none', 14),
        # A reading that runs a comment to the end of the text fails by its
        # own making: the fault the others meet is named (36 with no "-->"
        # after it; a leftover "-->" before a note left open).
        ('36, no "-->" after',
         settings(['\t<!-- old target ->'] + OLD, pairs=SETTINGS[:6] + ['\tlater'] + SETTINGS[6:]), 'none', 14),
        ('6, a note left open', settings(['\t-->', '\t<!-- the new lamp']), 'none', 9),
        # Dashes, an ellipsis and dots alone between two values: marks (23).
        ('23 \u2014', settings(['\t\u2014']), 'read', 9),
        ('23 \u2013', settings(['\t\u2013']), 'read', 9),
        ('23 \u2026', settings(['\t\u2026']), 'read', 9),
        ('23 \u00b7', settings(['\t\u00b7']), 'read', 9),
        ('23 \u2022', settings(['\t\u2022']), 'read', 9),
        # A note typed in a word processor: "<!" and a dash open it as
        # "<!--" does, alone and within a forgotten note's text.
        ('41', settings(end=['\t<!\u2014 checked in July \u2014>']), 'read', 13),
        ('41 en dash', settings(end=['\t<!\u2013 checked in July \u2013>']), 'read', 13),
        ('42', settings(before=[forgot], end=['\t<!\u2014 set by the night shift \u2014>']), 'differ', 7, 'TargetY'),
        # A note opened within a forgotten note's lines whose "-->" may be
        # forgotten too shelters nothing: the pairs after it are live.
        ('43', settings(before=['\t<!-- the winter target', '\twas too bright', '\t<!-- see the manual'], end=night),
         'none', 8),
        # The comment ended at the copy's note runs past the list's end.
        ('44', settings(pairs=SETTINGS[:4] + [forgot] + SETTINGS[4:],
                        tail=HEAD + SETTINGS[:3] + ['\t<string>90.000000</string>'] + SETTINGS[4:] +
                        ['\t<!-- the copy -->', '</dict>', '</plist>']), 'differ', 16, 'TargetY'),
        ('45', settings(pairs=SETTINGS[:6] + ['\t<!-- <key>lifeSpan</key> <string>7</string> ->']), 'dropped', 11,
         'lifeSpan'),
        # A record's keys are its dictionary's.
        ('45 in a record', monitors(first=['\t\t\t<!-- <key>Old</key> <string>1</string> ->']), 'dropped', 10, 'Old'),
        ('46', monitors(between=['\t\t<!-- the new lamp \u2014>', '\t\t<!-- since June \u2014>'],
                        second=['\t\t\t<!-- checked -->']), 'read', 15),
        # A comment meets two records or two displays: each note ends at its
        # own mistyped end; ending one at the next one's takes in a record's
        # "</dict>" and the next one's "<dict>", two records made one, no
        # meaning (47, 49); ended at a mistyped end left over (its "<!--"
        # deleted) it makes two records one, and ended at its own it leaves
        # the leftover as words no list holds (48).
        ('47', monitors(first=['\t\t\t<!-- checked in July \u2014>'], second=['\t\t\t<!-- the new lamp ->']), 'read',
         10),
        ('47 en dash', monitors(first=['\t\t\t<!-- checked in July \u2013>'], second=['\t\t\t<!-- the new lamp ->']),
         'read', 10),
        ('47 in the set-up', edited(setup(), [(21, ['\t\t\t<!-- checked in July \u2014>']),
                                              (44, ['\t\t\t<!-- the new lamp ->'])]), 'read', 21),
        ('48', edited(records, [(12, ['\t\t\t<!-- checked in July \u2014>'])], [(19, ' \u2014>')]), 'none', 20),
        ('48 in the set-up', edited(setup(), [(21, ['\t\t\t<!-- checked in July \u2014>'])], [(43, ' \u2014>')]),
         'none', 44),
        ('49', edited(setup(), [(21, ['\t\t\t<!-- the proofing one \u2014>']),
                                (42, ['\t\t\t<!-- the office one \u2014>'])]), 'read', 21),
        ('49 in records', edited(records, [(10, ['\t\t\t<!-- the proofing one \u2014>']),
                                           (18, ['\t\t\t<!-- the office one \u2014>'])]), 'read', 10),
        # A "<!--" alone on its line opens a block, never a note whose
        # "-->" was forgotten: the key's note left open is the block's text.
        ('50', settings(['\t<!--', '\t<key>TargetY</key> <!-- was 140', '\t<string>90.000000</string>', '\t-->']),
         'read', 9),
        ('50 in a record', monitors(first=['\t\t\t<!--', '\t\t\t<key>Cali</key> <!-- was so', '\t\t\t<false/>',
                                           '\t\t\t-->']), 'read', 10),
        # No entry vanishes through a slip: a display's, or a record's, whole
        # entry commented out by a comment of a mistyped end; a record's key
        # in a store of records keyed by name; an entry of an array of
        # values.
        ('51', edited(setup(), [(28, ['\t\t<!--'])], [(48, ' ->')]), 'dropped', 28, 'entry 2 of "Displays"'),
        ('51 in records', edited(records, [(15, ['\t\t<!--'])], [(22, ' ->')]), 'dropped', 15,
         'entry 2 of "Monitors"'),
        ('51 in a keyed store', edited(keyed, [(12, ['\t\t<!--'])], [(16, ' ->')]), 'dropped', 12, 'QV4712'),
        ('51 in values', settings(pairs=SETTINGS + ['\t<key>Devices</key>', '\t<array>',
                                                    '\t\t<string>i1Display</string>',
                                                    '\t\t<!-- <string>PR-650</string> \u2014>', '\t</array>']),
         'dropped', 16, 'entry 2 of "Devices"'),
        # A pair commented out in a comment well-formed on its own, after a
        # note that holds "<!--": on purpose, whichever "-->" ends the note.
        ('52', settings(pairs=SETTINGS[:6] + ['\t<!-- see <!-- the manual -->',
                                              '\t<!-- <key>lightSource</key> <string>0</string> -->'] + SETTINGS[6:]),
         'read', 11),
        # What follows the list never chooses between its readings: 11 and
        # the list pasted again (as the suite writes it, or with 11's notes).
        ('53', settings(['\t<!-- old target ->'] + OLD + ['\t<!-- 120 since the new lamp -->']) + nine, 'differ', 9,
         'TargetY'),
        ('53, 11 twice', settings(['\t<!-- old target ->'] + OLD + ['\t<!-- 120 since the new lamp -->']) * 2, 'differ',
         9, 'TargetY'),
        # A note left open before a record's pair, the list pasted again
        # after it with a note in the copy: ended at the copy's note it runs
        # through the list's end, no meaning; ended where its line ends, it
        # is never read alone.
        ('17, a copy with a note', monitors(first=['\t\t\t<!-- the office panel, since March']) +
         monitors(second=['\t\t\t<!-- checked -->']), 'none', 10),
        ('46 at the key', monitors(second=['\t\t\t<!-- checked -->']).replace(
            '\t<key>Monitors</key>', '\t<!-- the new lamp \u2014>\n\t<!-- since June \u2014>\n\t<key>Monitors</key>'),
         'read', 5),
        # A copy of the list after it is read beside it, never instead: a
        # list no reading reads, a forgotten "-->" that only its line's end
        # reads, are damaged whatever the copy holds.
        ('a copy after a typo', settings(pairs=typo) + nine, 'none', 12),
        ('17, pasted again', monitors(between=['\t\t<!-- the office panel, since March'],
                                      second=['\t\t\t<!-- checked in May -->']) + monitors(), 'none', 15),
        # A text cut short after a "--" note (one end) or a "-- >" one (two):
        # the end of the text is no place, the note is named.
        ('1, cut short', settings(['\t<!-- 140 -- too bright -->'])[:-48], 'none', 9),
        ('1, cut short "-- >"', settings(['\t<!-- 140 -- > too bright -->'])[:-48], 'none', 9),
        # A forgotten note whose opening line holds a <dict>, its pair after
        # it: the word its line's end leaves live is the text's fault.
        ('38, a <dict> in it', settings(end=['\t<!-- old <dict><key>A</key><string>1</string>']).replace(
            '</dict>\n</plist>', '</dict>\nlater\n<!-- checked -->\n</plist>'), 'none', 15),
        # The line's end of a forgotten note is its first end behind another
        # comment XML refuses too: 37 behind a "--" note, its typo in an old
        # pair that no key of the list depends on.
        ('37 behind "--"', settings(before=['\t<!-- a -- b -->', forgot], end=night,
                                    pairs=SETTINGS[:5] + ['\t<string>1</strin>'] + SETTINGS[6:]), 'none', 12),
        ('37 behind "--", old', settings(['\t<!-- a -- b -->', forgot, OLD[0], '\t<string>90.000000</strin>'] + night),
         'none', 12),
        # A comment of XML over half a record has one end: a fault of the
        # text, which a later note's comment over it may not hide (35 with a
        # forgotten note, or one of a mistyped end, before it).
        ('35, a note before it', r35.replace('\t\t\t<key>Prof</key>', '\t\t\t<!-- note\n\t\t\t<key>Prof</key>', 1),
         'none', 16),
        ('35, "->" before it',
         r35.replace('\t\t</dict>\n\t\t<!-- the old', '\t\t<!-- x ->\n\t\t</dict>\n\t\t<!-- the old', 1), 'none', 16),
    ]


def utf16(text, big, mark):
    """A shape's text in UTF-16, its declaration naming it."""
    text = text.replace('encoding="UTF-8"', 'encoding="UTF-16"')
    return ('\ufeff' if mark else '').encode('utf-16-be' if big else 'utf-16-le') + \
        text.encode('utf-16-be' if big else 'utf-16-le')


def check(shape, got, values):
    """Whether a verdict is the one the shape states."""
    name, text, want, line = shape[:4]
    key = shape[4] if len(shape) > 4 else None
    note = shape[5] if len(shape) > 5 else []
    words = got.split()
    if want == 'read':
        if words[0] not in ('read', 'xml') or words[-2] != values:
            return False
        lines = [int(n) for n in words[-1].split(',') if n != '-']
        return (lines[:1] == [line] if line else not lines) and got.note == note
    if words[0] != 'damaged' or (line is not None and int(words[1]) != line):
        return False
    if want in ('differ', 'none', 'dropped') and words[2] != want:
        return False
    if want == 'dropped':
        return bytes.fromhex(words[3]).decode() == key
    return key is None or bytes.fromhex(words[3].split(',')[0]).decode().startswith('"%s"' % key)


def more_shapes():
    """The shapes of a text in windows-1252 and those of a repair every
    reading needs: as shapes(), their texts in bytes."""
    # A byte-order mark is no character of the text: lines and places
    # count from after it.
    bom = codecs.BOM_UTF8
    typo = SETTINGS[:7] + ['\t<string>7</strin>']
    marked = [('a typo, a mark', bom + settings(pairs=typo).encode(), 'none', 12),
              ('a typo, --, a mark', bom + settings(['\t<!-- 140 -- too bright -->'], pairs=typo).encode(), 'none', 13),
              ('1, a mark', bom + settings(['\t<!-- 140 -- too bright -->']).encode(), 'read', 9)]
    # A note ended by a dash, in a text declared windows-1252.
    cp = lambda text: text.replace('UTF-8', 'windows-1252').encode('cp1252')
    dash = '\t<!-- the new lamp, since June \u2014>'
    single = [('12 windows-1252', cp(settings(before=[dash])), 'read', 7),
              ('13 windows-1252', cp(settings(before=[dash], end=['\t<!-- checked in July -->'])), 'differ', 7,
               'TargetY'),
              ('41 windows-1252', cp(settings(end=['\t<!\u2014 checked in July \u2014>'])), 'read', 13),
              ('42 windows-1252', cp(settings(before=['\t<!-- brighter for the new room'],
                                              end=['\t<!\u2013 set by the night shift \u2013>'])), 'differ', 7,
               'TargetY')]
    # Windows-1252 by each of the reader's names for it, and by none else.
    named = lambda name, text: text.replace('UTF-8', name).encode('cp1252')
    for name in ('cp1252', 'x-cp1252', 'CSWINDOWS1252', 'Windows_1252'):
        single += [('12 ' + name, named(name, settings(before=[dash])), 'read', 1)]  # the name said first
    single += [('12 "1252"', named('1252', settings(before=[dash])), 'none', 1),
               ('13 cp1252', named('cp1252', settings(before=[dash], end=['\t<!-- checked in July -->'])), 'differ',
                7, 'TargetY')]
    # A repair of the list's structure that every reading needs is the
    # list's: a "--" note, with "</plist>" lost or "</dict>" written twice.
    note = ['\t<!-- 140 -- too bright -->']
    single += [('-- and no </plist>', settings(after=note).replace('</plist>\n', ''), 'read', 9),
               ('-- and </dict> x2', settings(after=note).replace('</dict>', '</dict>\n</dict>'), 'read', 9)]
    return [(shape[0], shape[1].encode() if isinstance(shape[1], str) else shape[1]) + shape[2:]
            for shape in single + marked]


def self_test():
    """Each shape of hand edit, in UTF-8 and in UTF-16 (both byte orders,
    with and without the byte-order mark), with the verdict its text allows;
    1 where the judge gives one otherwise (the damaged ones with a second
    slip are judged with the edits, --second-slips)."""
    # The live values: of the settings, or of the monitors' records.
    live, records = canon(LIVE), canon(plistlib.loads(monitors().encode()))
    displays = canon(plistlib.loads(edited(setup()).encode()))
    of = lambda text: records if 'Monitors' in str(text) else displays if 'Displays' in str(text) else live
    wrong = 0
    table, single = shapes(), more_shapes()
    for shape in table + single:
        text = shape[1]
        got = verdict(text if isinstance(text, bytes) else text.encode())
        ok = check(shape, got, of(text))
        others = []
        if not isinstance(text, bytes):
            for big in (False, True):
                for mark in (True, False):
                    other = verdict(utf16(text, big, mark))
                    if other != got or other.note != got.note or \
                            not check(shape, other, of(text)):
                        others.append('UTF-16%s%s: %s' % ('BE' if big else 'LE', '' if mark else ' unmarked',
                                                          other[:40]))
        wrong += not ok or bool(others)
        shown = ' '.join(w if len(w) < 20 else w[:8] + '...' for w in got.split())
        if got.note:
            shown += ' (not read: %s)' % ', '.join(got.note)
        print('%-18s %-8s %s%s' % (shape[0], shape[2], shown, '' if ok else '   <- not as the shape says'))
        for o in others:
            print('%-18s %-8s %s   <- not as in UTF-8' % ('', '', o))
    print('%d shapes (those of Unicode in UTF-8 and in UTF-16 of both byte orders, with and without the mark): '
          '%d judged otherwise' % (len(table) + len(single), wrong))
    return 1 if wrong else 0


def damaged_shapes():
    """Each damaged shape with its second slips (second_slips, every=True):
    (the shape's name, the slip, its text, the verdict expected)."""
    pick = random.Random(20261223)
    out = []
    for shape in shapes() + more_shapes():
        text = shape[1] if isinstance(shape[1], bytes) else shape[1].encode()
        line = verdict(text)
        if line.startswith('damaged') and ' many' not in line:
            for what, edited, expected in second_slips(text, line, pick, every=True) or []:
                out.append((shape[0], what, edited, expected))
    return out


def main():
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    # With --second-slips, after the verdicts, texts of damaged ones with a
    # second slip: a sample of the edits', each damaged shape's; each
    # written to folder/slip-N and a line of its own: its verdict, where it
    # comes from, the slip, what is expected of it and whether the verdict
    # agrees, joined by " | ".
    count, folder = int(sys.argv[1]), sys.argv[2]
    seconds = sys.argv[3:] == ['--second-slips']
    pick = random.Random(20261222)
    damaged = []
    for n in range(count):
        data = open(folder + '/edit-%d' % n, 'rb').read()
        line = verdict(data)
        print(line)
        if seconds and line.startswith('damaged') and ' many' not in line and pick.random() < SAMPLE:
            damaged.append(('edit-%d' % n, data, line))
    if not seconds:
        return
    variants = []
    for source, data, line in damaged:
        for what, text, expected in second_slips(data, line, pick) or []:
            variants.append((source, what, text, expected))
    variants += [('shape ' + name, what, text, expected) for name, what, text, expected in damaged_shapes()]
    print('second slips %d' % len(variants))
    for k, (source, what, text, expected) in enumerate(variants):
        with open(folder + '/slip-%d' % k, 'wb') as f:
            f.write(text)
        got = verdict(text)
        print(' | '.join([got, source, what, expected, 'agrees' if agrees(expected, got) else 'disagrees']))


if __name__ == '__main__':
    main()
