# The hand-edits table's judge (qvpPlistHandEditsTest.cpp): for each edited
# text folder/edit-0 .. edit-(count-1), one line of verdict.
#
#   xml CANON LINES      expat reads the text as a property list: its values;
#                        LINES are the lines of the blanks no one tells from a
#                        space and the stray marks between its values, which
#                        plistlib reads past unseen (comma-joined, "-": none)
#   notlist              expat reads the text as XML, but it is no list
#   read N CANON LINES   expat refuses it; its readings that read (N of them)
#                        all give these values; LINES are the lines of the
#                        slips the first of them was read past (comma-joined)
#   damaged LINE WHY     the reader has to refuse it: WHY is "differ" (two
#                        readings give different values), "none" (no reading
#                        reads, or words stand between two values, or text
#                        between a key and its value) or "many" (more than 64);
#                        after "differ", where the two first readings that
#                        differ part, as the message names it ("TargetY",
#                        or "Monitors", entry 2, "Cali"), in hexadecimal
#
# A text expat refuses is read here as its writer could have meant it: its
# comments and slips are found by this file's own scan, every reading the
# slips allow is written out as a text XML reads (the comment closed at each
# end its writer could have meant, the list's tail left out, or a second
# copy of the list read alone), and plistlib reads each, with no repair of
# its structure: a reading that needs one does not read. A reading that
# reads only because one of its comments covers the place another reading
# fails at, where no reading that reads has that place outside a comment,
# is no meaning: the fault is the text's own.
#
# The ends a comment XML refuses may have: its first "-->"; each mistyped
# end before it ("->", "-- >", "--!>", a typographic dash and ">"), or
# before the end of the text where no "-->" follows; where it holds a
# "<!--", each "-->" up to the one where its "<!--" and "-->" (counted as
# brackets from its own "<!--") balance, never past it, and where they
# never balance each later "-->"; where no "-->" follows, the end of the
# text.
#
# Between two values (and between a key and its value) the blanks a paste
# leaves, U+00A0, U+2000-U+200B, U+202F, U+205F, U+3000, U+FEFF, "&nbsp;",
# "&#160;" and "&#13;", are blanks, read and said on their lines. Between two
# values a text of marks alone (ASCII punctuation but "<", ">" and "&", and
# the typographic quotes) is read past and said; words there, and any text
# but blanks between a key and its value, may be a value meant: the reading
# fails there.
#
# usage: plist_readings_judge.py COUNT FOLDER
#        plist_readings_judge.py --self-test   (the shapes of hand edits, each
#                                               with the verdict its text allows)
import bisect
import calendar
import codecs
import datetime
import io
import plistlib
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
# What the scan stops at: the openings it skips over or reads, the list's
# end, and markup that may hold typographic quotes.
STOPS = re.compile(rb'<!--|<!\[CDATA\[|<\?|</plist\s*>|<!|<[A-Za-z_:]')
# What the scan of a tail stops at, before and after where it begins.
TAIL_MARKUP = re.compile(rb'<!--|<\?|<!\[CDATA\[')
TAIL_STOPS = re.compile(rb'<!--|<\?|<!\[CDATA\[|[^ \t\r\n]')
NO_ELEMENTS = xml.parsers.expat.errors.codes[xml.parsers.expat.errors.XML_ERROR_NO_ELEMENTS]
LEAVES = {'key', 'string', 'integer', 'real', 'date', 'data'}
# The typographic dashes a word processor or a chat puts for "--", in UTF-8:
# U+2010-U+2015, U+2212, U+FE58, U+FE63, U+FF0D (a text of a single-byte
# encoding is looked at for none).
DASHES = [chr(c).encode() for c in list(range(0x2010, 0x2016)) + [0x2212, 0xFE58, 0xFE63, 0xFF0D]]
# A comment's mistyped ends in ASCII.
MISTYPED = [b'-- >', b'--!>', b'->']
TYPED_UTF8, TYPED_ASCII = (re.compile(b'|'.join(re.escape(m) for m in [d + b'>' for d in dashes] + MISTYPED))
                           for dashes in (DASHES, []))
# Blanks no one tells from a space, as expat hands them on: "&#13;" as a CR
# (a CR of the text itself is handed on as a line end) and "&nbsp;" as
# U+E000 (which values() puts in its place, see there).
BLANKS = set(map(chr, [0xA0] + list(range(0x2000, 0x200C)) + [0x202F, 0x205F, 0x3000, 0xFEFF, 0x0D, 0xE000]))
NBSP = '\ue000'
# The marks a stray text between two values may hold and be read past.
MARKS = set(c for c in map(chr, range(0x21, 0x7F)) if not c.isalnum() and c not in '<>&') | set('\u201d\u201c\u201e\u2018\u2019')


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


class Slip:
    """A place the text is not XML: its line, how many readings it allows
    and the one a reading took; for a comment, the line of the end taken
    (the lines strictly between its two lines are the ones it covers)."""

    def __init__(self, pos, line, count=1, choice=0, comment=False, end_line=None, end_lines=()):
        self.pos, self.line, self.count, self.choice, self.comment = pos, line, count, choice, comment
        # The lines of the comment's end taken, and of every end it may have.
        self.end_line, self.end_lines = end_line, end_lines
        self.taken = None

    def covers(self, line):
        return self.comment and self.end_line is not None and self.line < line < self.end_line


class Text:
    def __init__(self, data):
        self.data = data
        # XML's lines: CR LF, CR and LF each end one.
        self.starts = [0] + [m.end() for m in re.finditer(rb'\r\n|\r|\n', data)]

    def line(self, pos):
        return bisect.bisect_right(self.starts, pos)

    def own_comment(self, body, codec):
        """Whether a comment with this body (its end "-->" found) is XML's,
        in a text of that codec."""
        if b'--' in body or body.endswith(b'-'):
            return False
        if codec is not None:
            try:
                body.decode(codec)
            except UnicodeDecodeError:
                return False
        return True


def declared(data):
    """The encoding the list's declaration names (one before its <plist>),
    curly quotes or not; None if none."""
    m = re.search(rb'<\?xml(.*?)\?>', data, re.S)
    if m is None or 0 <= data.find(b'<plist') < m.start():
        return None
    e = ENCODING.search(CURLY.sub(b'"', m.group(1)))
    return e.group(2).decode('latin-1') if e else None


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
        codec = codecs.lookup(name).name
    except LookupError:
        return None
    if codec in PROPER:
        return None if codec.startswith('utf-16') else codec
    return 'ascii' if ascii_over(codec) else None


class Reading:
    def __init__(self, text, encoding, slips, repairs, offset, comments):
        self.text, self.encoding, self.slips, self.repairs = text, encoding, slips, repairs
        # The lines of the text before the reading's first (a copy's reading
        # starts where the copy does), and the lines its comments that XML
        # reads open and end on.
        self.offset, self.comments = offset, comments
        # A reading of a second copy after the list: the reading of the list
        # before it, the same slips read the same way (the copy is a second
        # reading of a list that reads).
        self.head = None

    def covers(self, line):
        """Whether one of the comments this reading chose an end for holds
        the line strictly within it."""
        return any(s.covers(line) for s in self.slips)

    def outside(self, line):
        """Whether the line is no line strictly within one of its comments."""
        return not self.covers(line) and not any(a < line < b for a, b in self.comments)

    def lines(self):
        return sorted({s.line for s in self.slips + self.repairs})


def readings(t, start):
    """Every reading of the list that starts at start, depth first."""
    codec = text_codec(declared(t.data[start:]))
    yield from scan(t, start, start, [], [], codec)


def requote(t, begin, end, slips):
    """Markup from begin to end, typographic quotes made plain: a slip on
    each line that had them."""
    markup = t.data[begin:end]
    said = set()
    for m in CURLY.finditer(markup):
        line = t.line(begin + m.start())
        if line not in said:
            said.add(line)
            slips.append(Slip(begin + m.start(), line))
    return CURLY.sub(b'"', markup)


def scan(t, start, pos, pieces, slips, codec):
    d = t.data
    while True:
        m = STOPS.search(d, pos)
        if m is None:
            pieces.append(('text', d[pos:]))
            yield finish(t, start, pieces, slips)
            return
        pieces.append(('text', d[pos:m.start()]))
        at, token = m.start(), m.group()
        if token == b'<![CDATA[':
            e = d.find(b']]>', m.end())
            pos = len(d) if e < 0 else e + 3
            pieces.append(('text', d[at:pos]))
        elif token == b'<?':
            e = d.find(b'?>', m.end())
            pos = len(d) if e < 0 else e + 2
            if re.match(rb'<\?xml[\s?]', d[at:pos + 1]):
                pieces.append(('declaration', requote(t, at, pos, slips), at))
            else:
                pieces.append(('text', d[at:pos]))
        elif token.startswith(b'</plist'):
            pieces.append(('text', token))
            yield from tail(t, start, m.end(), pieces, slips, codec)
            return
        elif token == b'<!--':
            body = at + 4
            e1 = d.find(b'-->', body)
            if e1 >= 0 and t.own_comment(d[body:e1], codec):
                pieces.append(('comment', d[body:e1], True, (t.line(at), t.line(e1))))
                pos = e1 + 3
                continue
            ends = comment_ends(d, body, e1, codec)
            line = t.line(at)
            lines = [t.line(close) for close, resume in ends]
            for k, (close, resume) in enumerate(ends):
                slip = Slip(at, line, len(ends), k, True, lines[k], lines)
                # What the comment takes in, where it ends at a mark (not at
                # the end of the text).
                slip.taken = d[body:close] if close < len(d) else None
                yield from scan(t, start, resume, pieces + [('comment', d[body:close], False)],
                                slips + [slip], codec)
            return
        else:
            # A document type or a tag: markup up to its '>'; a document
            # type's internal subset ("[" ... "]>") is scanned as the rest
            # is, for the comments it may hold.
            e = d.find(b'>', m.end())
            subset = d.find(b'[', m.end()) if d.startswith(b'<!DOCTYPE', at) else -1
            if 0 <= subset < e:
                e = subset
            pos = len(d) if e < 0 else e + 1
            pieces.append(('text', requote(t, at, pos, slips)))


def comment_ends(d, body, e1, codec):
    """The ends its writer may have meant for a comment XML refuses, its
    body from body, its first "-->" at e1 (-1: none), in the order they
    stand: the comment's text up to each, and where the scan goes on.

    They are: each mistyped end before its first "-->" (or before the end of
    the text where none follows); where it holds a "<!--" before its first
    "-->", every "-->" from the first up to the one where the "<!--" and
    "-->" counted from its own "<!--" balance (each later "-->" where they
    never balance); else its first "-->"; where no "-->" follows, the end of
    the text."""
    stop = len(d) if e1 < 0 else e1
    typed = TYPED_UTF8 if codec in (None, 'utf-8') else TYPED_ASCII
    ends = [(m.end(), m.end()) for m in typed.finditer(d, body, stop)]
    if e1 < 0:
        ends.append((len(d), len(d)))
        return ends
    if d.find(b'<!--', body, e1) < 0:
        ends.append((e1, e1 + 3))
        return ends
    depth = 1
    for m in re.finditer(rb'<!--|-->', d[body:]):
        if m.group() == b'<!--':
            depth += 1
            continue
        depth -= 1
        ends.append((body + m.start(), body + m.end()))
        if depth == 0:
            break
    return ends


def tail(t, start, end, pieces, slips, codec):
    """The reading past the list's end at end: the tail left out; where it
    holds a whole second list, that copy alone is the other reading."""
    d = t.data
    # The tail's comments that are no XML's are slips of their own (each
    # taken to its first "-->", else to its first end); where the tail
    # begins, past blanks, comments and instructions, it is one.
    left, begins, pos = [], None, end
    while True:
        m = (TAIL_STOPS if begins is None else TAIL_MARKUP).search(d, pos)
        if m is None:
            break
        at = m.start()
        if m.group() == b'<!--':
            e1 = d.find(b'-->', at + 4)
            if e1 >= 0 and t.own_comment(d[at + 4:e1], codec):
                pos = e1 + 3
            else:
                left.append(Slip(at, t.line(at), comment=True))
                pos = e1 + 3 if e1 >= 0 else comment_ends(d, at + 4, e1, codec)[0][1]
            continue
        if m.group() == b'<?' and not re.match(rb'<\?xml[\s?]', d[at:at + 6]):
            e = d.find(b'?>', at + 2)
            pos = len(d) if e < 0 else e + 2
            continue
        if begins is None:
            begins = at
        if m.group() == b'<![CDATA[':
            e = d.find(b']]>', at)
            pos = len(d) if e < 0 else e + 3
        else:
            pos = at + len(m.group())
    # A second list: an opening of one, from where the tail begins, and an
    # end of a list after it.
    copy = None
    if begins is not None:
        m = re.compile(rb'<\?xml|<!DOCTYPE|<plist').search(d, begins)
        if m is not None and re.compile(rb'</plist\s*>').search(d, m.end()):
            copy = m.start()
    if begins is not None:
        left.append(Slip(begins, t.line(begins), 2 if copy is not None else 1, 0))
    head = finish(t, start, pieces, slips + left)
    yield head
    if copy is not None:
        for r in readings(t, copy):
            r.slips = slips + left[:-1] + [Slip(begins, t.line(begins), 2, 1)] + r.slips
            r.head = head
            yield r


def finish(t, start, pieces, slips):
    """A reading's text: its declaration first, naming its encoding by the
    name expat knows, its comments made harmless."""
    repairs = []
    declaration = next((p for p in pieces if p[0] == 'declaration'), None)
    encoding = None
    if declaration is not None:
        e = ENCODING.search(declaration[1])
        encoding = e.group(2).decode('latin-1') if e else None
    named = encoding
    if encoding is not None:
        line = t.line(declaration[2])
        try:
            codec = codecs.lookup(encoding)
        except LookupError:
            codec = None
        if codec is not None and codec.name in PROPER:
            if PROPER[codec.name].upper() != encoding.upper():
                encoding = PROPER[codec.name]
                repairs.append(Slip(declaration[2], line))
        elif codec is not None and ascii_over(codec.name):
            outside = b''.join(p[1] for p in pieces if p[0] != 'comment')
            if outside.isascii():
                encoding = 'US-ASCII'
                repairs.append(Slip(declaration[2], line))
    # Comment bodies in the reading's encoding (bytes it has no character
    # for dropped); a slip's with its dashes blanked and no control codes.
    python = codecs.lookup(encoding).name if encoding is not None and encoding.upper() in KNOWN else 'utf-8'
    out = []
    for p in pieces:
        if p[0] == 'comment':
            body = p[1].decode(python, 'ignore').encode(python)
            if not p[2]:
                body = re.sub(rb'[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]', b'', body.replace(b'-', b' '))
            out.append(b'<!--' + body + b'-->')
        elif p[0] == 'declaration':
            text = p[1]
            if encoding != named:
                e = ENCODING.search(text)
                text = text[:e.start(2)] + encoding.encode() + text[e.end(2):]
            if b''.join(out):
                # Something before the declaration: it is moved to the front.
                first = start + len(re.match(rb'[ \t\r\n]*', t.data[start:]).group())
                repairs.append(Slip(first, t.line(first)))
                out.insert(0, text)
            else:
                out = [text]
        else:
            out.append(p[1])
    comments = [p[3] for p in pieces if p[0] == 'comment' and p[2]]
    return Reading(b''.join(out), encoding, list(slips), repairs, t.line(start) - 1, comments)


class Values:
    """What plistlib reads of a text: its values (canon), or where it fails
    to read a list (fail: a line, None where no place is known); the lines
    of the blanks and marks it read past unseen (said); for a text XML
    reads, whether plistlib reads it (parsed) and the line of text between
    values that makes it no list (words)."""

    def __init__(self):
        self.canon, self.fail, self.said, self.parsed, self.words = None, None, set(), False, None
        self.same = None

    def reads(self):
        return self.canon is not None


def values(text, encoding=None, offset=0):
    """The text's values as plistlib reads them, where it reads a list: not
    where plistlib refuses it, it is not a dict or an array, the reader's
    expat does not know its encoding, or it holds an element within a value
    or words between values (which plistlib reads past). The lines are the
    text's own plus offset."""
    v = Values()
    if encoding is not None and encoding.upper() not in KNOWN:
        return v
    stack, faults, elements = [], [], []
    after_key = [False]

    def start(name, attributes):
        if stack and stack[-1] in LEAVES:
            elements.append(parser.CurrentLineNumber)  # an element within a text, which no list holds
        stack.append(name)
        after_key[0] = False

    def end(name):
        stack.pop()
        after_key[0] = name == 'key' and bool(stack) and stack[-1] == 'dict'

    def data(text):
        if stack and stack[-1] == 'data':
            # A <data>'s base64 text, which plistlib reads past blanks in
            # too: the blanks of a paste of its indent are said.
            line = parser.CurrentLineNumber
            for c in text:
                line += c == '\n'
                if c in BLANKS:
                    v.said.add(line + offset)
            return
        if stack and stack[-1] in LEAVES:
            return
        # Between a key and its value, between two values (or before the
        # first and after the last), or within an element that holds no
        # text (<true>, an unknown one).
        where = 'key' if after_key[0] else 'between' if not stack or stack[-1] in ('dict', 'array', 'plist') else 'in'
        line = parser.CurrentLineNumber
        for c in text:
            if c == '\n':
                line += 1
            elif c in ' \t':
                pass
            elif c in BLANKS:
                v.said.add(line + offset)
            elif c in MARKS and where == 'between':
                v.said.add(line + offset)
            else:
                faults.append(line + offset)

    # plistlib reads it with every "&nbsp;" left out, as it does under a
    # document type; where it fails, it fails at its first fault, of XML or
    # of a list's form.
    reader = plistlib._PlistParser(dict_type=dict)
    try:
        got = reader.parse(io.BytesIO(text.replace(b'&nbsp;', b'')))
    except xml.parsers.expat.ExpatError as e:
        # A text that ends within its list fails at no line of its own: the
        # comment that ran to its end made it so.
        if e.code != NO_ELEMENTS:
            v.fail = e.lineno + offset
        return v
    except (plistlib.InvalidFileException, LookupError, ValueError, KeyError, TypeError, AttributeError,
            IndexError, OverflowError):
        parser = getattr(reader, 'parser', None)
        v.fail = parser.CurrentLineNumber + offset if parser is not None else None
        return v
    # The text between its elements, which plistlib reads past: "&nbsp;" is
    # a name expat passes on (under a document type) or refuses (without
    # one); to find where it stands, expat reads it as a character no list
    # writes, which stands for it.
    parser = xml.parsers.expat.ParserCreate()
    parser.StartElementHandler, parser.EndElementHandler, parser.CharacterDataHandler = start, end, data
    try:
        parser.Parse(text.replace(b'&nbsp;', b'&#xE000;'), True)
    except xml.parsers.expat.ExpatError as e:
        v.fail = e.lineno + offset
        return v
    v.parsed, v.words, v.value = True, faults[0] if faults else None, got
    if faults or elements:
        v.fail = min(faults + [line + offset for line in elements])
        return v
    if not isinstance(got, (dict, list)):
        return v
    v.canon, v.same = canon(got), canon(got, True)
    return v


def where_differ(a, b):
    """Where two values part, as the reader's message names it: down from
    the root through the one key (entry) that both hold and differ within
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
        if len(differ) != 1:
            return ', '.join(path)
        x, y = (a[k] if k in a else None, b[k] if k in b else None) if isinstance(a, dict) else \
            (a[k] if k < len(a) else None, b[k] if k < len(b) else None)
        if not (isinstance(x, dict) and isinstance(y, dict) or isinstance(x, list) and isinstance(y, list)):
            return ', '.join(path)
        a, b = x, y


def half_structure(body):
    """Whether a comment's text holds the start or the end of a dictionary,
    an array or the list without its other half."""
    for name in (b'dict', b'array', b'plist'):
        depth = 0
        for m in re.finditer(rb'<(/?)' + name + rb'(?=[\s/>])([^>]*)>', body):
            if m.group(1):
                depth -= 1
            elif not m.group(2).endswith(b'/'):
                depth += 1
            if depth < 0:
                return True
        if depth:
            return True
    return False


def judge(data):
    t = Text(data)
    taken = []
    for r in readings(t, 0):
        taken.append(r)
        if len(taken) > MOST_READINGS:
            first = min(taken[0].slips + taken[0].repairs, key=lambda s: s.pos)
            return 'damaged %d many' % first.line
    results = []
    for r in taken:
        v = values(r.text, r.encoding, r.offset)
        if v.reads() and r.head is not None:
            head = values(r.head.text, r.head.encoding, r.head.offset)
            if not head.reads():
                v = head
        results.append((r, v))
    # Where a reading fails, one that reads only because a comment of its
    # own covers that place (no reading that reads has it outside its
    # comments) is no meaning: it fails there too. A reading that fails at
    # an end its comment could have had, past the one it took, meets no
    # fault of the text's: the "-->" left there is the comment's own.
    hidden = {}
    faults = {v.fail for r, v in results
              if not v.reads() and v.fail is not None and
              not any(s.comment and v.fail in s.end_lines[s.choice + 1:] for s in r.slips)}
    for place in sorted(faults):
        hiding = [r for r, v in results if v.reads() and r.covers(place)]
        if hiding and not any(r.outside(place) for r, v in results if v.reads()):
            for r in hiding:
                hidden.setdefault(id(r), place)
    read = [(r, v) for r, v in results if v.reads() and id(r) not in hidden]
    if not read:
        # Where each reading fails: at a comment before that place that
        # takes in half of a dictionary or an array (its end made the
        # fault), else where it fails. A place that another reading reads
        # past (it holds it outside its comments and reads, or fails only
        # later) is one that reading's own choice of an end made; where the
        # places left are one line, the file is damaged there.
        fails = []
        for r, v in results:
            place = hidden.get(id(r), v.fail)
            halves = [s for s in r.slips if s.comment and s.taken is not None and half_structure(s.taken) and
                      (place is None or s.line <= place)]
            fails.append((r, halves[0].line if halves else place))
        places = set()
        for r, place in fails:
            if place is None:
                places.add(None)
                continue
            past = any(g is not r and (gv.reads() or (gp is not None and gp > place)) and not g.covers(place)
                       for (g, gp), (_, gv) in zip(fails, results))
            if not past:
                places.add(place)
        if len(places) == 1 and None not in places:
            return 'damaged %d none' % places.pop()
        slips = {}
        for r in taken:
            for s in r.slips + r.repairs:
                slips.setdefault(s.pos, s)
        ordered = [slips[p] for p in sorted(slips)]
        if not ordered:
            # No slip found: where expat stops.
            try:
                xml.parsers.expat.ParserCreate().Parse(data, True)
                return 'damaged 1 none'
            except xml.parsers.expat.ExpatError as e:
                return 'damaged %d none' % e.lineno
        # Named by the slip whose readings fail: one of several readings,
        # else a comment (a repair of one reading, typographic quotes, a
        # declaration moved, reads as it is).
        several = [s for s in ordered if s.count > 1]
        comments = [s for s in ordered if s.comment]
        return 'damaged %d none' % (several or comments or ordered)[0].line
    (first, v0) = read[0]
    for r, v in read[1:]:
        if v.same != v0.same:
            where = where_differ(v0.value, v.value).encode().hex()
            for a, b in zip(first.slips, r.slips):
                if (a.pos, a.choice) != (b.pos, b.choice):
                    return 'damaged %d differ %s' % (a.line, where)
            return 'damaged %d differ %s' % (min(first.slips + first.repairs, key=lambda s: s.pos).line, where)
    lines = sorted(set(first.lines()) | v0.said)
    return 'read %d %s %s' % (len(read), v0.canon, ','.join(str(n) for n in lines) or '-')


def verdict(text):
    """The judge's line of a text."""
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
        return 'notlist'
    if v.words is not None:
        # Words between values, or text between a key and its value.
        return 'damaged %d none' % v.words
    return 'xml %s %s' % (canon(v.value), ','.join(str(n) for n in sorted(v.said)) or '-')


HEAD = ['<?xml version="1.0" encoding="UTF-8"?>',
        '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
        '<plist version="1.0">', '<dict>']
# SystemSetting.plist as the suite writes it (lines 5 to 12 its pairs).
SETTINGS = ['\t<key>LuminosityMode</key>', '\t<string>2</string>', '\t<key>TargetY</key>', '\t<string>120.000000</string>',
            '\t<key>colorTarget</key>', '\t<string>1</string>', '\t<key>lifeSpan</key>', '\t<string>7</string>']
OLD = ['\t<key>TargetY</key>', '\t<string>90.000000</string>']


def monitors(open_note):
    """MonitorInfo.plist of two records; with open_note, a note left open
    before the second and a note inside it."""
    lines = HEAD + ['\t<key>Monitors</key>', '\t<array>']
    for k in range(2):
        if k == 1 and open_note:
            lines.append('\t\t<!-- the office panel, since March')
        lines += ['\t\t<dict>', '\t\t\t<key>Serial</key>', '\t\t\t<string>QV%d</string>' % (4711 + k)]
        if k == 1 and open_note:
            lines.append('\t\t\t<!-- checked in May -->')
        lines += ['\t\t\t<key>TargetY</key>', '\t\t\t<real>120</real>', '\t\t</dict>']
    return '\n'.join(lines + ['\t</array>', '</dict>', '</plist>', ''])


def settings(after=(), before=(), end=(), tail=(), pairs=None):
    """The settings text: lines before and after the live TargetY pair, at
    the end of the list (before </dict>) and after </plist>."""
    body = list(SETTINGS if pairs is None else pairs)
    body = body[:2] + list(before) + body[2:4] + list(after) + body[4:] + list(end)
    return '\n'.join(HEAD + body + ['</dict>', '</plist>'] + list(tail) + [''])


def self_test():
    """Each shape of hand edit in the suite's layout, with the verdict its
    text allows: read (the live values, the first slip said on its line) or
    damaged (on its line); the number of shapes the judge gives otherwise."""
    block = ['\t<!--'] + OLD + ["\t<!-- the old panel's -->", '\t-->']            # balanced
    unbalanced = ['\t<!-- old block', '\t<!-- older: 140 -->'] + OLD + ['\t<!-- end of old block -->']
    typo = SETTINGS[:7] + ['\t<string>7</strin>']
    live = canon({'LuminosityMode': '2', 'TargetY': '120.000000', 'colorTarget': '1', 'lifeSpan': '7'})
    nine = '\n'.join(HEAD + SETTINGS + ['</dict>', '</plist>', ''])
    tabs = lambda blank: nine.replace('\t', blank)
    shapes = [
        ('1', settings(['\t<!-- 140 -- too bright -->']), 'read', 9),
        ('2', settings(['\t<!-- see <!-- the manual -->']), 'read', 9),
        ('3', settings(['\t<!-- see <!-- the manual -->'], end=['\t<!-- end -->']), 'damaged', 9),
        ('4', settings(block), 'read', 9),
        ('5', settings(block, end=['\t<!-- set by the night shift -->']), 'read', 9),
        # Every reading that reads past the block meets the leftover.
        ('6', settings(block, end=['\t-->']), 'damaged', 18),
        ('7', settings(unbalanced), 'damaged', 9),
        ('8', settings(['\t<!-- <!-- older: 140 -->', OLD[0], OLD[1] + ' -->']), 'read', 9),
        ('9', settings(['\t<!--', OLD[0], OLD[1] + ' ->']), 'read', 9),
        # XML reads it: "->" is no end of its, and no "--" within it.
        ('10', settings(['\t<!-- old target ->'] + OLD + ['\t-->']), 'read', None),
        ('10 (with "--")', settings(['\t<!-- old -- target ->'] + OLD + ['\t-->']), 'read', 9),
        ('11', settings(['\t<!-- old target ->'] + OLD + ['\t<!-- 120 since the new lamp -->']), 'damaged', 9),
        ('12', settings(before=['\t<!-- the new lamp, since June \u2014>']), 'read', 7),
        ('12 (en dash)', settings(before=['\t<!-- the new lamp, since June \u2013>']), 'read', 7),
        ('13', settings(before=['\t<!-- the new lamp, since June \u2014>'], end=['\t<!-- checked in July -->']),
         'damaged', 7),
        ('14', settings(block, end=['\t<!--', '\t<key>lifeSpan</key>', '\t<string>3</string>',
                                    "\t<!-- the old lamp's -->", '\t-->']), 'read', 9),
        ('15', settings(unbalanced, end=unbalanced), 'damaged', 9),
        ('16', settings(tail=['<!-- old'] + OLD), 'read', 15),
        ('17', monitors(True), 'damaged', None),
        ('18', settings(before=['\t<!-- the new lamp, since June']), 'damaged', 7),
        ('18a', settings(block, pairs=typo), 'damaged', 17),
        ('18b', settings(unbalanced, end=['\t<!-- checked -->'], pairs=typo), 'damaged', 17),
        ('18b mended', settings(unbalanced, end=['\t<!-- checked -->']), 'damaged', 9),
        ('19', tabs('\u00a0\u00a0'), 'read', 5),
        ('20', tabs('&nbsp;'), 'read', 5),
        ('20 (no document type)', tabs('&nbsp;').replace(HEAD[1] + '\n', ''), 'read', 4),
        ('21 U+2009', tabs('\u2009'), 'read', 5),
        ('21 U+202F', tabs('\u202f'), 'read', 5),
        ('21 U+3000', tabs('\u3000'), 'read', 5),
        ('21 U+200B', tabs('\u200b'), 'read', 5),
        ('22 &#160;', settings(['\t&#160;']), 'read', 9),
        ('22 &#13;', settings(['\t&#13;']), 'read', 9),
        ('23 "', settings(['\t"']), 'read', 9),
        ('23 \u201d', settings(['\t\u201d']), 'read', 9),
        ('23 -', settings(['\t-']), 'read', 9),
        ('24', settings(['\tlater']), 'damaged', 9),
        ('25 "', settings(pairs=SETTINGS[:3] + ['\t"'] + SETTINGS[3:]), 'damaged', 8),
        ('25 \u201d', settings(pairs=SETTINGS[:3] + ['\t\u201d'] + SETTINGS[3:]), 'damaged', 8),
        ('26', nine + nine, 'read', 15),
        ('27', nine + nine.replace('120.000000', '90.000000'), 'damaged', 15),
        ('28', settings(tail=['<key>lifeSpan</key>', '<string>3</string>']), 'read', 15),
        # Not shapes people make, but readings the reader and the judge
        # must give alike: "<!--->" ends at its "->"; a comment in the
        # document type's internal subset is a comment.
        ('<!--->', settings(['\t<!--->']), 'read', 9),
        ('a comment in the internal subset', nine.replace('.dtd">', '.dtd" [ <!-- a -- b --> ]>'), 'read', 2),
    ]
    # Two readings of 0 and of -0 give one setting.
    signs = settings(['\t<key>n</key>', '\t<real>0</real>', '\t<!-- old <!-- note -->', '\t<key>n</key>',
                      '\t<real>-0</real>', '\t<!-- end -->'])
    wrong = 0 if verdict(signs.encode()).startswith('read 2 ') else 1
    print('%-22s %-8s %s%s' % ('0 and -0', 'read', verdict(signs.encode())[:20], '' if not wrong else '   <- not read'))
    for name, text, want, line in shapes:
        got = verdict(text.encode())
        words = got.split()
        if want == 'read':
            lines = [int(n) for n in words[-1].split(',') if n != '-'] if words[0] in ('read', 'xml') else []
            ok = words[0] in ('read', 'xml') and words[-2] == live and (lines[:1] == [line] if line else not lines)
        else:
            ok = words[0] == 'damaged' and (line is None or int(words[1]) == line)
        wrong += not ok
        shown = ' '.join(w if len(w) < 20 else w[:8] + '...' for w in words)
        print('%-22s %-8s %s%s' % (name, want, shown, '' if ok else '   <- not as the shape says'))
    return 1 if wrong else 0


def main():
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    for n in range(int(sys.argv[1])):
        print(verdict(open(sys.argv[2] + '/edit-%d' % n, 'rb').read()))


if __name__ == '__main__':
    main()
