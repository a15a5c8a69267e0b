#!/usr/bin/env python3
"""Writes the seed corpus under fuzz/corpus/, one folder per fuzz target.

The targets split their input with libFuzzer's FuzzedDataProvider: strings
and byte runs from the front, numbers from the end (the first number taken
is the input's last bytes). Seed and Input below lay a seed out the same way,
so that each seed says in words what it exercises. Run it from anywhere;
it rewrites the seeds it names and leaves other files alone.
"""

from pathlib import Path

CORPUS = Path(__file__).resolve().parent / "corpus"


class Seed:
    """A FuzzedDataProvider input, built in the order the target consumes it."""

    def __init__(self):
        self.front = bytearray()
        self.back = []  # numbers' bytes, in the order they are taken

    def string(self, text: bytes):
        """A ConsumeRandomLengthString value, ended by a backslash pair."""
        self.front += text.replace(b"\\", b"\\\\") + b"\\ "
        return self

    def raw(self, data: bytes):
        self.front += data
        return self

    def number(self, value: int, low: int, high: int):
        """A ConsumeIntegralInRange(low, high) value."""
        span = high - low
        count = 0
        while count < 8 and (span >> (8 * count)) > 0:
            count += 1
        offset = value - low
        assert 0 <= offset <= span
        # Taken from the end, most significant byte first.
        self.back.append(bytes((offset >> (8 * (count - 1 - i))) & 0xFF for i in range(count)))
        return self

    def bytes(self) -> bytes:
        tail = bytearray()
        for taken in self.back:
            tail = bytearray(reversed(taken)) + tail
        return bytes(self.front + tail)


def write(target: str, name: str, data: bytes):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# --- fuzz_scan_frame: fields, picture sizes, size choice, then the buffer.

def bmp_frame(rows: int, colour_at) -> bytes:
    pixels = bytearray(54)
    for r in range(rows):
        for x in range(160):
            red, green, blue = colour_at(x, r)
            pixels += bytes((blue, green, red))
    return bytes(pixels)


def scan_seed(fields, pictures, size_choice, buffer, delta=0, any_size=0):
    seed = Seed()
    for text in fields:
        seed.string(text)
    for extent in pictures:
        seed.number(extent, 0, 200)
    seed.number(size_choice, 0, 3)
    seed.number(delta, -400, 400)
    seed.number(any_size, -(2**31), 2**31 - 1)
    return seed.raw(buffer).bytes()


def red_block(x, r):
    return (200, 40, 40) if 60 <= x < 90 and 40 <= r < 70 else (20, 90, 160)


write("fuzz_scan_frame", "frame-with-red-target",
      scan_seed([b"200", b"40", b"40", b"30"], [160, 120, 160, 120], 0, bmp_frame(120, red_block)))
write("fuzz_scan_frame", "fields-not-numbers",
      scan_seed([b"abc", b" 12.5 ", b"", b"99999999999"], [160, 120, 160, 120], 0, bmp_frame(2, red_block)))
write("fuzz_scan_frame", "size-claims-more-than-buffer",
      scan_seed([b"20", b"90", b"160", b"0"], [50, 30, 200, 200], 3, bmp_frame(7, red_block),
                any_size=2**31 - 1))
write("fuzz_scan_frame", "taller-than-frame",
      scan_seed([b"20", b"90", b"160", b"2147483647"], [161, 122, 161, 122], 1,
                bmp_frame(140, lambda x, r: (x, r, x ^ r)), delta=-2))
write("fuzz_scan_frame", "negative-tolerance-short-buffer",
      scan_seed([b"-0.5", b"+7", b"\t3", b"-5"], [0, 0, 17, 3], 2, bmp_frame(1, red_block)[:300]))

# --- fuzz_whole_number: the field's text is the whole input.

for name, text in {
    "plain": b"42",
    "blanks-sign-half": b" -7.5\t",
    "rounds-past-the-top": b"2147483647.5",
    "bottom-half-to-even": b"-2147483648.5",
    "just-above-half": b"+0.50001",
    "fraction-only": b".5",
    "point-at-end": b"5.",
    "exponent": b"1e3",
    "blank": b"  ",
    "long-digits": b"00000000000000000000012.5000000000000000000001",
}.items():
    write("fuzz_whole_number", name, text)

# --- fuzz_bmp_handout: type, frame size, view, format size, then contents.

TYPES = ["8UC1", "8UC3", "8UC4", "16UC1", "16UC3", "16UC4", "8UC2", "32FC1"]


def bmp_seed(frame_type, frame_size, view, format_size, contents):
    seed = Seed()
    seed.number(TYPES.index(frame_type), 0, len(TYPES) - 1)
    extents = [16, 240, 2000]
    extent = next(e for e in extents if max(frame_size) <= e)
    seed.number(extents.index(extent), 0, len(extents) - 1)
    seed.number(frame_size[0], 1, extent).number(frame_size[1], 1, extent)
    seed.number(1 if view else 0, 0, 255)
    seed.number(format_size[0], 1, 640).number(format_size[1], 1, 640)
    return seed.raw(contents).bytes()


GRADIENT = bytes(range(256)) * 3
write("fuzz_bmp_handout", "colour-frame-of-the-format",
      bmp_seed("8UC3", (160, 120), False, (160, 120), GRADIENT))
write("fuzz_bmp_handout", "grey-vga-scaled-down",
      bmp_seed("8UC1", (640, 480), False, (160, 120), GRADIENT))
write("fuzz_bmp_handout", "wide-16-bit-bgra-view",
      bmp_seed("16UC4", (1999, 3), True, (161, 121), GRADIENT))
write("fuzz_bmp_handout", "one-pixel-scaled-up",
      bmp_seed("8UC4", (1, 1), False, (640, 640), b"\x10\x80\xf0\x7f"))
write("fuzz_bmp_handout", "two-channel-refused",
      bmp_seed("8UC2", (10, 10), False, (160, 120), GRADIENT))
write("fuzz_bmp_handout", "float-refused",
      bmp_seed("32FC1", (160, 120), True, (160, 120), GRADIENT))

# --- the reply targets: pieces, each a length from the end and its bytes.

def pieces_seed(pieces, lead=b""):
    seed = Seed().raw(lead)
    for piece in pieces:
        assert 1 <= len(piece) <= 64
        seed.number(len(piece), 1, 64).raw(piece)
    return seed.bytes()


REPLIES = {
    "ok-line-end": [b"OK TL\r\n"],
    "split-reply": [b"O", b"K T", b"R\r\n"],
    "utf8-split-across-pieces": [b"gr\xc3", b"\xbc\xc3\x9f"],
    "latin1-and-controls": [b"\xff\xfe\x00\x01\x1b[31m\x7f", b"C:\\n\t\""],
    "four-byte-and-invalid": [b"\xf0\x9f\xa4\x96 \xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80"],
    # The same text in the JSON, told apart only by the exact bytes.
    "ff-and-its-utf8-twin": [b"\xff", b"\xc3\xbf"],
}
for name, pieces in REPLIES.items():
    write("fuzz_reply_log", name, pieces_seed(pieces))
    write("fuzz_reply_json", name, pieces_seed(pieces))
    write("fuzz_reply_socket", name + "-at-once", pieces_seed(pieces, b"\x00"))
    write("fuzz_reply_socket", name + "-piece-by-piece", pieces_seed(pieces, b"\x01"))
write("fuzz_reply_socket", "large-reply", pieces_seed([bytes(range(64))] * 40, b"\x00"))
# Read as the window reads: only the newest 16 bytes of each piece kept.
write("fuzz_reply_socket", "large-reply-newest", pieces_seed([bytes(range(64))] * 40, b"\x42"))
write("fuzz_reply_socket", "newest-piece-by-piece", pieces_seed([b"OK", bytes(range(40))], b"\x43"))

# Replies the log showed wrongly when these seeds were added; each stays as a
# regression seed.
write("fuzz_reply_log", "leading-byte-order-mark", pieces_seed([b"\xef\xbb\xbfOK"]))
write("fuzz_reply_log", "line-separator", pieces_seed([b"OK\xe2\x80\xa8TL"]))
write("fuzz_reply_log", "c1-control-from-latin1", pieces_seed([b"OK\x85TL\xff"]))

# --- fuzz_image_header: a whole frame file, as each format's header states
# its size; small real-looking ones and ones that claim 30000 x 30000.

def be(value: int, size: int) -> bytes:
    return value.to_bytes(size, "big")


def le(value: int, size: int) -> bytes:
    return value.to_bytes(size, "little")


def png(w, h):
    return b"\x89PNG\r\n\x1a\n" + be(13, 4) + b"IHDR" + be(w, 4) + be(h, 4) + b"\x08\x02\0\0\0" + be(0, 4)


def jpeg(w, h):
    app0 = b"\xff\xe0" + be(16, 2) + b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0"
    sof = b"\xff\xc0" + be(11, 2) + b"\x08" + be(h, 2) + be(w, 2) + b"\x01\x01\x11\x00"
    return b"\xff\xd8" + app0 + sof + b"\xff\xda" + be(8, 2) + b"\x01\x01\x00\x00\x3f\x00" + b"\0" * 16 + b"\xff\xd9"


def bmp(w, h):
    return b"BM" + le(0, 12) + le(40, 4) + le(w, 4) + le(h & 0xFFFFFFFF, 4) + le(1, 2) + le(24, 2) + le(0, 24)


def tiff(w, h, big_endian):
    put = be if big_endian else le
    entries = [(256, 4, w), (257, 4, h), (258, 3, 8)]
    ifd = put(len(entries), 2) + b"".join(put(t, 2) + put(ty, 2) + put(1, 4) + (put(v, 2) + b"\0\0" if ty == 3 else put(v, 4)) for t, ty, v in entries) + put(0, 4)
    return (b"MM" if big_endian else b"II") + put(42, 2) + put(8, 4) + ifd


def webp_extended(w, h):
    return b"RIFF" + le(22, 4) + b"WEBPVP8X" + le(10, 4) + le(0, 4) + le(w - 1, 3) + le(h - 1, 3)


def webp_lossless(w, h):
    bits = (w - 1) | (h - 1) << 14
    return b"RIFF" + le(13, 4) + b"WEBPVP8L" + le(5, 4) + b"\x2f" + le(bits, 4)


def jp2(w, h):
    signature = be(12, 4) + b"jP  \r\n\x87\n"
    ftyp = be(20, 4) + b"ftypjp2 " + be(0, 4) + b"jp2 "
    ihdr = be(22, 4) + b"ihdr" + be(h, 4) + be(w, 4) + be(3, 2) + b"\x07\x07\0\0"
    return signature + ftyp + be(8 + len(ihdr), 4) + b"jp2h" + ihdr


HEADERS = {
    "png": png(160, 120),
    "png-claiming-30000-square": png(30000, 30000),
    "jpeg": jpeg(160, 120),
    "jpeg-claiming-30000-square": jpeg(30000, 30000),
    "bmp-top-down": bmp(160, -120),
    "tiff-big-endian": tiff(160, 120, True),
    "tiff-claiming-30000-square": tiff(30000, 30000, False),
    "webp-extended": webp_extended(160, 120),
    "webp-lossless": webp_lossless(16384, 16384),
    "ppm-with-comment": b"P6\n# frame 3\n160 120\n255\n" + b"\0" * 30,
    "pam": b"P7\nWIDTH 160\nHEIGHT 120\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
    "sun-raster": b"\x59\xa6\x6a\x95" + be(160, 4) + be(120, 4) + be(24, 4) + be(0, 16),
    "radiance-hdr": b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 120 +X 160\n",
    "jpeg2000-codestream": b"\xff\x4f\xff\x51" + be(41, 2) + be(0, 2) + be(165, 4) + be(127, 4) + be(5, 4) + be(7, 4) + b"\0" * 16,
    "jp2-boxes": jp2(160, 120),
}
for name, data in HEADERS.items():
    write("fuzz_image_header", name, data)

# --- fuzz_huffman_tables: a whole MJPEG frame, as a camera sends it: its
# header, its tables in one segment or in four, one scan of entropy-coded
# data with stuffed bytes and a restart marker; and frames the reader must
# leave whole.

def segment(marker: int, payload: bytes) -> bytes:
    return bytes((0xFF, marker)) + be(len(payload) + 2, 2) + payload


def huffman_table(table_class: int, index: int) -> bytes:
    counts = bytes((0, 1, 5, 1, 1, 1, 1, 1, 1) + (0,) * 7)
    return bytes(((table_class << 4) | index,)) + counts + bytes(range(sum(counts)))


DQT = segment(0xDB, b"\x00" + bytes(range(1, 65)))
SOF0 = segment(0xC0, b"\x08" + be(120, 2) + be(160, 2) + b"\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01")
SOS = segment(0xDA, b"\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00")
SCAN = b"\x12\x34\xff\x00\x56\xff\xd0\x78\x9a"
TABLES = [huffman_table(c, i) for c, i in ((0, 0), (1, 0), (0, 1), (1, 1))]


def mjpeg_frame(tables: bytes, scan: bytes = SCAN) -> bytes:
    return b"\xff\xd8" + DQT + SOF0 + tables + SOS + scan + b"\xff\xd9"


FRAMES = {
    "tables-in-one-segment": mjpeg_frame(segment(0xC4, b"".join(TABLES))),
    "tables-in-four-segments": mjpeg_frame(b"".join(segment(0xC4, t) for t in TABLES)),
    "fill-bytes-before-the-tables": mjpeg_frame(b"\xff\xff" + segment(0xC4, b"".join(TABLES))),
    "no-tables": mjpeg_frame(b""),
    "a-table-after-the-scan": mjpeg_frame(segment(0xC4, TABLES[0]), SCAN + segment(0xC4, TABLES[1])),
    "cut-in-its-tables": mjpeg_frame(segment(0xC4, b"".join(TABLES)))[:200],
}
for name, data in FRAMES.items():
    write("fuzz_huffman_tables", name, data)


# fuzz_replay_settings: the bytes are the settings file itself.
def cycle(number, frame, target=b"[200, 40, 40]", tolerance=b"40"):
    frame_text = b"null" if frame is None else b'"' + frame + b'"'
    return (b'{"cycle": ' + str(number).encode() + b', "grab": "ok", "frame": ' + frame_text +
            b', "read_target": ' + target + b', "read_tolerance": ' + tolerance + b"}\n")


SETTINGS = {
    "run-json": b'{"program": "zentrik-track", "target": [200, 40, 40], "tolerance": 40, '
                b'"exposure": 128, "gain": 128, "interval_ms": 800}\n',
    "run-json-out-of-range": b'{"target": [300, -5, 999], "tolerance": -1}',
    "run-json-of-a-window-with-no-number": b'{"program": "zentrik", "target": null, '
                                          b'"tolerance": null, "fields": {"RED": "x"}}',
    "cycles-with-a-dropped-frame": cycle(1, b"000001.png") + cycle(2, None) +
                                   cycle(3, b"000002.png", b"[11, 20, 30]"),
    "cycles-with-300-as-a-field-held-it": cycle(1, b"000001.png") +
                                          cycle(2, b"000002.png", tolerance=b"300"),
    "cycles-beyond-32-bits": cycle(1, b"000001.png", b"[2147483648, 0, 0]"),
    "cycles-blank-lines-crlf-no-last-newline": b"\n  \r\n" + cycle(1, b"000001.png")
                                               .replace(b"\n", b"\r\n") + b"\n" +
                                               cycle(2, b"000002.png")[:-1],
    "cycles-broken-second-line": cycle(1, b"000001.png") + b'{"cycle": 2, "fra\n',
}
for name, data in SETTINGS.items():
    write("fuzz_replay_settings", name, data)
# --- fuzz_jpeg_frame: a stream's MJPEG frames, real ones from Debian's ffmpeg
# at sizes that scale, and the same cut at a tenth of their scan, without
# their end marker, with garbage in their scan; the synthetic frames above
# at a size that scales. Needs ffmpeg.

import subprocess


def ffmpeg_frame(source: str, codec_arguments) -> bytes:
    return subprocess.run(
        ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", source, "-frames:v", "1", *codec_arguments, "-"],
        check=True, capture_output=True).stdout


def scan_start(frame: bytes) -> int:
    at = frame.index(b"\xff\xda")
    return at + 2 + int.from_bytes(frame[at + 2:at + 4], "big")


SOF0_VGA = segment(0xC0, b"\x08" + be(480, 2) + be(640, 2) + b"\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01")
for size in ("320x240", "640x480"):
    whole = ffmpeg_frame(f"testsrc=s={size}", ["-f", "mjpeg", "-q:v", "5"])
    scan = scan_start(whole)
    middle = (scan + len(whole)) // 2
    write("fuzz_jpeg_frame", f"whole-{size}", whole)
    write("fuzz_jpeg_frame", f"cut-at-a-tenth-{size}", whole[:scan + (len(whole) - scan) // 10])
    write("fuzz_jpeg_frame", f"no-end-marker-{size}", whole[:-2])
    write("fuzz_jpeg_frame", f"garbage-in-its-scan-{size}",
          whole[:middle] + b"\xfe" * 64 + whole[middle + 64:])
write("fuzz_jpeg_frame", "synthetic-vga",
      b"\xff\xd8" + DQT + SOF0_VGA + segment(0xC4, b"".join(TABLES)) + SOS + SCAN + b"\xff\xd9")

# --- fuzz_h264_size: H.264 from ffmpeg's x264 in two profiles, and a
# baseline parameter set claiming 16384 x 16384, alone and as an avcC record.


def ue_bits(value: int) -> str:
    code = bin(value + 1)[2:]
    return "0" * (len(code) - 1) + code


def claiming_sps(width: int, height: int) -> bytes:
    bits = "".join([format(66, "08b"), "0" * 8, format(40, "08b"), ue_bits(0), ue_bits(0), ue_bits(2),
                    ue_bits(1), "0", ue_bits(width // 16 - 1), ue_bits(height // 16 - 1), "1", "1", "00", "1"])
    bits += "0" * (-len(bits) % 8)
    payload = bytearray()
    for byte in int(bits, 2).to_bytes(len(bits) // 8, "big"):
        if len(payload) >= 2 and payload[-1] == 0 and payload[-2] == 0 and byte <= 3:
            payload.append(3)
        payload.append(byte)
    return b"\x67" + bytes(payload)


for profile in ("baseline", "high"):
    write("fuzz_h264_size", f"x264-{profile}",
          ffmpeg_frame("color=c=red:s=160x120", ["-c:v", "libx264", "-profile:v", profile, "-f", "h264"]))
sps = claiming_sps(16384, 16384)
write("fuzz_h264_size", "claiming-16384-square", b"\0\0\0\x01" + sps)
write("fuzz_h264_size", "claiming-16384-square-avcc",
      b"\x01" + sps[1:4] + b"\xff\xe1" + be(len(sps), 2) + sps + b"\x00")


# The web view's requests: the piece size's byte, then what a client sends.
HTTP_SEEDS = {
    "get-page-byte-by-byte": b"\x00GET / HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n\r\n",
    "frames-with-query-in-sevens": b"\x06GET /frames.mjpg?fps=2&scale=3 HTTP/1.1\r\nHost: a\r\n\r\n",
    "post-settings-in-thirteens": b"\x0cPOST /settings HTTP/1.1\r\nHost: a\r\nX-Zentrik-Token: t\r\n"
    b"Content-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"tolerance\":20}",
    "bare-line-ends": b"\x3fGET /events HTTP/1.0\nHost: a\n\n",
    "chunked-refused": b"\x3fPOST /settings HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
    "body-too-large": b"\x3fPOST /settings HTTP/1.1\r\nContent-Length: 4097\r\n\r\n",
}
for name, data in HTTP_SEEDS.items():
    write("fuzz_http_request", name, data)
