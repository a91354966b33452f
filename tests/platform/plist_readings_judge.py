# The hand-edits table's judge (qvpPlistHandEditsTest.cpp): for each edited
# text folder/edit-0 .. edit-(count-1), one line of verdict.
#
#   xml CANON            expat reads the text as a property list: its values
#   notlist              expat reads the text as XML, but it is no list
#   read N CANON LINES   expat refuses it; its readings that read (N of them)
#                        all give these values; LINES are the lines of the
#                        slips the first of them was read past (comma-joined)
#   damaged LINE WHY     expat refuses it and the reader has to as well: WHY
#                        is "differ" (two readings give different values),
#                        "none" (no reading reads) or "many" (more than 64)
#
# A text expat refuses is read here as a hand edit would have it read: its
# comments and slips are found by this file's own scan, every reading the
# slips allow is written out as a text XML reads (the comment closed at each
# end the slip leaves open to it, the list's tail left out, or a second copy
# of the list read alone), and plistlib reads each.
#
# usage: plist_readings_judge.py COUNT FOLDER
import bisect
import calendar
import codecs
import datetime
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
LEAVES = {'key', 'string', 'integer', 'real', 'date', 'data'}


def canon(v):
    if isinstance(v, bool): return 't' if v else 'f'
    if isinstance(v, int): return 'i%d' % v
    if isinstance(v, float): return 'r' + struct.pack('>d', v).hex()
    if isinstance(v, str): return 's' + v.encode().hex()
    if isinstance(v, bytes): return 'b' + v.hex()
    if isinstance(v, datetime.datetime): return 'd%d' % calendar.timegm(v.utctimetuple())
    if isinstance(v, list): return '[' + ','.join(canon(x) for x in v) + ']'
    return '{' + ','.join(k.encode().hex() + ':' + canon(v[k]) for k in sorted(v, key=lambda k: k.encode())) + '}'


class Slip:
    """A place the text is not XML: its line, how many readings it allows
    and the one a reading took."""

    def __init__(self, pos, line, count=1, choice=0, comment=False):
        self.pos, self.line, self.count, self.choice, self.comment = pos, line, count, choice, comment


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
    def __init__(self, text, encoding, slips, repairs):
        self.text, self.encoding, self.slips, self.repairs = text, encoding, slips, repairs
        # A reading of a second copy after the list: the reading of the list
        # before it, the same slips read the same way (the copy is a second
        # reading of a list that reads).
        self.head = None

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
                pieces.append(('comment', d[body:e1], True))
                pos = e1 + 3
                continue
            ends = comment_ends(d, body, e1)
            line = t.line(at)
            for k, (close, resume) in enumerate(ends):
                yield from scan(t, start, resume, pieces + [('comment', d[body:close], False)],
                                slips + [Slip(at, line, len(ends), k, True)], codec)
            return
        else:
            # A document type or a tag: markup up to its '>'.
            e = d.find(b'>', m.end())
            pos = len(d) if e < 0 else e + 1
            pieces.append(('text', requote(t, at, pos, slips)))


def comment_ends(d, body, e1):
    """The ends a hand edit may have meant for a comment that is a slip, its
    body from body, its first "-->" at e1 (-1: none), in the order they
    stand: the comment's text up to each, and where the scan goes on."""
    stop = len(d) if e1 < 0 else e1
    ends = []
    for i in range(body, stop):
        for mistyped in (b'-- >', b'--!>', b'->'):
            if d.startswith(mistyped, i) and i + len(mistyped) <= stop and \
                    (mistyped != b'->' or d[i - 1:i] != b'-'):
                ends.append((i + len(mistyped), i + len(mistyped)))
    if e1 >= 0:
        ends.append((e1, e1 + 3))
        if b'<!--' in d[body:e1]:
            f = d.find(b'-->', e1 + 3)
            while f >= 0:
                ends.append((f, f + 3))
                f = d.find(b'-->', f + 3)
    else:
        ends.append((len(d), len(d)))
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
                pos = e1 + 3 if e1 >= 0 else comment_ends(d, at + 4, e1)[0][1]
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
    return Reading(b''.join(out), encoding, list(slips), repairs)


def values(r):
    """The reading's values as plistlib reads them, or None where it reads
    no list: plistlib refuses it, it is not a dict or an array, the reader's
    expat does not know its encoding, or it holds text outside the values
    (which plistlib reads past)."""
    if r.encoding is not None and r.encoding.upper() not in KNOWN:
        return None
    stack, stray = [], []

    def start(name, attributes):
        if stack and stack[-1] in LEAVES:
            stray.append(name)  # an element within a text, which no list holds
        stack.append(name)

    def end(name):
        stack.pop()

    def data(text):
        if (not stack or stack[-1] not in LEAVES) and text.strip(' \t\r\n'):
            stray.append(text)

    parser = xml.parsers.expat.ParserCreate()
    parser.StartElementHandler, parser.EndElementHandler, parser.CharacterDataHandler = start, end, data
    try:
        parser.Parse(r.text, True)
        v = plistlib.loads(r.text, fmt=plistlib.FMT_XML)
    except (xml.parsers.expat.ExpatError, plistlib.InvalidFileException, LookupError, ValueError, KeyError,
            TypeError, AttributeError, IndexError, OverflowError):
        return None
    if stray or not isinstance(v, (dict, list)):
        return None
    return canon(v)


def judge(data):
    t = Text(data)
    taken = []
    for r in readings(t, 0):
        taken.append(r)
        if len(taken) > MOST_READINGS:
            first = min(taken[0].slips + taken[0].repairs, key=lambda s: s.pos)
            return 'damaged %d many' % first.line
    read = [(r, v) for r in taken for v in [values(r)]
            if v is not None and (r.head is None or values(r.head) is not None)]
    if not read:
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
    first, v0 = read[0]
    for r, v in read[1:]:
        if v != v0:
            for a, b in zip(first.slips, r.slips):
                if (a.pos, a.choice) != (b.pos, b.choice):
                    return 'damaged %d differ' % a.line
            return 'damaged %d differ' % min(first.slips + first.repairs, key=lambda s: s.pos).line
    return 'read %d %s %s' % (len(read), v0, ','.join(str(n) for n in first.lines()) or '-')


def main():
    for n in range(int(sys.argv[1])):
        text = open(sys.argv[2] + '/edit-%d' % n, 'rb').read()
        m = re.match(rb'<\?xml[^>]*encoding=["\']([^"\']*)', text)
        e = m is None or m.group(1).decode('latin-1').upper() in KNOWN
        try:
            xml.parsers.expat.ParserCreate().Parse(text, True)
        except (xml.parsers.expat.ExpatError, LookupError):
            e = False
        if e:
            try:
                print('xml', canon(plistlib.loads(text, fmt=plistlib.FMT_XML)))
            except (xml.parsers.expat.ExpatError, plistlib.InvalidFileException, LookupError, ValueError, KeyError,
                    TypeError, AttributeError):
                print('notlist')
            continue
        print(judge(text))


if __name__ == '__main__':
    main()
