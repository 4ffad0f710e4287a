#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target: small valid files made here, one directory per
target (make_seeds.py OUTDIR)."""

import math
import os
import struct
import sys


def chunk(cid, content):
    pad = b"\0" if len(content) & 1 else b""
    return cid + struct.pack("<I", len(content)) + content + pad


def fmt(tag=1, channels=1, rate=8000, bits=16, size=16, cb=0):
    align = channels * max(bits // 8, 1)
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)
    if size >= 18:
        body += struct.pack("<H", cb) + b"\0" * (size - 18)
    return chunk(b"fmt ", body[:size])


def wave(data, extra=b"", **kw):
    body = b"WAVE" + fmt(**kw) + extra + chunk(b"data", data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def sine(n, amplitude=12000, period=37):
    return [int(amplitude * math.sin(2 * math.pi * i / period)) for i in range(n)]


def pcm16(samples):
    return b"".join(struct.pack("<h", s) for s in samples)


def pcm8(samples):
    return bytes(((s >> 8) + 128) & 255 for s in samples)


def stereo16(samples):
    return b"".join(struct.pack("<hh", s, -s) for s in samples)


def alaw(s):
    # G.711 A-law of a 16-bit sample.
    sign = 0x80 if s >= 0 else 0
    if s < 0:
        s = -s - 1
    s = min(s, 32767) >> 3
    if s < 32:
        code = s >> 1
    else:
        exp = s.bit_length() - 5
        code = (exp << 4) | ((s >> exp) & 15)
    return (code | sign) ^ 0x55


def mulaw(s):
    sign = 0x80 if s < 0 else 0
    s = min(abs(s), 32635) + 132
    exp = s.bit_length() - 8
    return ~(sign | (exp << 4) | ((s >> (exp + 3)) & 15)) & 255


def phone_bodies():
    tone = sine(300)
    return {
        0: pcm8(tone),                         # 8-bit linear
        1: pcm16(tone),                        # 16-bit linear
        2: bytes(alaw(s) for s in tone),       # A-law
        3: bytes(mulaw(s) for s in tone),      # mu-law
        4: bytes((i * 37 + 11) & 255 for i in range(150)),  # Oki ADPCM codes
    }


def wave_seeds():
    tone = sine(400)
    return {
        "pcm16": wave(pcm16(tone)),
        "pcm8": wave(pcm8(tone), bits=8, rate=11025),
        "stereo16": wave(stereo16(tone), channels=2, rate=22050),
        "stereo8": wave(bytes(b for v in pcm8(tone) for b in (v, 255 - v)), channels=2, bits=8),
        "fmt18": wave(pcm16(tone[:50]), size=18),
        "fmt20": wave(pcm16(tone[:50]), size=20, cb=2),
        "fact_list": wave(pcm16(tone[:60]), extra=chunk(b"fact", struct.pack("<I", 60)) +
                          chunk(b"LIST", b"INFOISFT\x05\0\0\0test\0")),
        "odd_data": wave(pcm8(tone[:51]), bits=8),
        "alaw_fact": wave(bytes(alaw(s) for s in tone[:80]), tag=6, bits=8,
                          extra=chunk(b"fact", struct.pack("<I", 80))),
        "empty_then_data": b"RIFF" + struct.pack("<I", 4 + 24 + 8 + 8 + 20) + b"WAVE" +
                           fmt() + chunk(b"data", b"") + chunk(b"data", pcm16(tone[:10])),
        "phone": bytes(range(64)),
    }


def ini_string(s):
    # FuzzedDataProvider's random-length strings end at a backslash followed by another byte.
    return s.replace(b"\\", b"\\\\") + b"\\;"


SETTINGS = """[Programs]
FileName1=/usr/bin/audacity
Name1=Audacity
ComLine1=Yes

[Directories]
Wave=/home/user/waves
Phone=/home/user/prompts
ChangeWave=Yes
SaveWave=No
BatchFrom=/home/user/in
BatchTo=/home/user/out
BatchLog=[None]
Prompt=/home/user/prompts
PromptText=[None]
Indexed=/home/user/indexed

[Extensions]
Phone=vox;pcm
Indexed=vap

[Recording]
PromptRate=11025
IndexRate=6053
IndexNr=512
PromptRes=8
Rate=22050
Resolution=16

[Converting]
Format=1052
Rate=8000

[Input]
Format=1044
Rate=6053

[Params]
DTMFToneLength=150
DTMFSilenceLength=500
DTMFToneAmplitude=75
DTMFInterLength=50
HeaderLength=500
TrailerLength=500
SilenceThreshold=5
VolumeNorm=90
"""


def settings_seeds():
    odd = SETTINGS.replace("Rate=8000", "Rate=0").replace("HeaderLength=500", "HeaderLength=-20")
    odd = odd.replace("IndexNr=512", "IndexNr=0").replace("VolumeNorm=90", "VolumeNorm=99999999999")
    return {
        "full": SETTINGS.encode(),
        "crlf": SETTINGS.replace("\n", "\r\n").encode(),
        "bom": b"\xef\xbb\xbf" + SETTINGS.encode(),
        "odd_values": odd.encode(),
        "comments": b"; hand edited\n# another comment\n[Params]\n  VolumeNorm = \"75\" \n"
                    b"[params]\nVolumeNorm=10\n[Input]\nRate=+8000\nFormat=  1042x\n",
        "no_last_line_end": b"[Converting]\nFormat=1049\nRate=44100",
    }


def ini_seeds():
    seeds = {}
    text = SETTINGS.encode()
    cases = [
        (b"Params", b"VolumeNorm", b"75", b"Params", b"SilenceThreshold", False),
        (b"Converting", b"Rate", b"8000", b"converting", b"FORMAT", False),
        (b"New", b"Key", b" spaced value ", b"Input", b"Rate", False),
        (b"Directories", b"Wave", b"\"quoted\"", b"Directories", b"Phone", False),
        (b"Programs", b"Name1", b"", b"Programs", b"FileName1", True),
    ]
    for i, (sec, key, val, osec, okey, remove) in enumerate(cases):
        head = b"".join(ini_string(x) for x in (sec, key, val, osec, okey))
        seeds["case%d" % i] = head + text + (b"\x01" if remove else b"\x00")
        seeds["case%d_crlf" % i] = head + text.replace(b"\n", b"\r\n") + b"\x00"
    seeds["empty_file"] = b"".join(ini_string(x) for x in (b"A", b"k", b"v", b"A", b"j")) + b"\x00"
    return seeds


def convert_seeds():
    tone = sine(240)
    inputs = {
        "wav16": wave(pcm16(tone)),
        "wav8": wave(pcm8(tone), bits=8, rate=11025),
        "wavst": wave(stereo16(tone), channels=2, rate=22050),
    }
    bodies = phone_bodies()
    seeds = {}
    # Option bytes: format, rate, flags, headerless format and rate, volume, threshold, ms, ms.
    for name, data in inputs.items():
        for out in range(6):
            for rate in (0, 2, 4):
                opts = bytes([out, rate, 0, 0, 90, 5, 25, 25])
                seeds["%s_to%d_r%d" % (name, out, rate)] = opts + data
        seeds[name + "_all"] = bytes([0, 2, 0x1F, 0, 75, 10, 10, 10]) + data
    for fmt_index, body in bodies.items():
        for rate_index in range(4):
            for out in (0, 1 + fmt_index):
                opts = bytes([out % 6, rate_index, 0x20, fmt_index | (rate_index << 3), 90, 5, 25, 25])
                seeds["phone%d_r%d_to%d" % (fmt_index, rate_index, out)] = opts + body
        seeds["phone%d_all" % fmt_index] = bytes([0, 6, 0x37, fmt_index, 50, 20, 5, 5]) + body
    return seeds


def phone_seeds():
    seeds = {}
    for fmt_index, body in phone_bodies().items():
        for rate_index in range(4):
            seeds["f%d_r%d" % (fmt_index, rate_index)] = bytes([fmt_index | (rate_index << 3)]) + body
        seeds["f%d_short" % fmt_index] = bytes([fmt_index | 0x20]) + body[:33]
        seeds["f%d_odd" % fmt_index] = bytes([fmt_index]) + body[:7]
    return seeds


SCRIPT = (b"BEGIN SCRIPT\r\n\r\nGREE0001\r\nWelcome. Please hold the line.\r\n--\r\n\r\n"
          b"GREE0002\r\n--\r\n--\r\n\r\nEND SCRIPT\r\n")


def script_seeds():
    return {
        "ungroup_style": SCRIPT,
        "lower_case": b"begin script\r\n\r\nhello\r\nHello there\r\nsecond line\r\n\r\nend script\r\n",
        "lone_lf": SCRIPT.replace(b"\r\n", b"\n"),
        "no_prompt": b"BEGIN SCRIPT\r\n\r\nEND SCRIPT\r\n",
        "empty_first_text": b"BEGIN SCRIPT\r\n\r\nA\r\n\r\nB\r\nb\r\n\r\nEND SCRIPT\r\n",
        "no_final_lf": SCRIPT[:-2],
        "text_end_script": b"BEGIN SCRIPT\r\n\r\nX\r\nEND SCRIPT\r\n\r\nEND SCRIPT\r\n",
        "unsafe_name": b"BEGIN SCRIPT\r\n\r\n../ETC\r\nt\r\n\r\nEND SCRIPT\r\n",
        "many": b"BEGIN SCRIPT\r\n\r\n" + b"".join(
            b"P%03d\r\nText %d\r\n\r\n" % (i, i) for i in range(40)) + b"END SCRIPT\r\n",
    }


def indexed(prompts, capacity=None, rate=8000, count=None):
    """prompts: list of (data, text or None, zero entry)."""
    capacity = len(prompts) if capacity is None else capacity
    pos = 24 + 12 * capacity
    table, body = b"", b""
    for data, text, zero in prompts:
        if zero:
            table += b"\0" * 12
            continue
        text_offset = 0 if text is None else pos + len(data)
        table += struct.pack("<III", pos, len(data), text_offset)
        body += data + (b"" if text is None else text + b"\0")
        pos += len(data) + (0 if text is None else len(text) + 1)
    table += b"\0" * (12 * capacity - len(table))
    count = len(prompts) if count is None else count
    return struct.pack("<III", capacity, rate, count) + b"\0" * 12 + table + body


def ungroup_seeds():
    a = bytes(range(50))
    b = bytes((i * 7) & 255 for i in range(30))
    files = {
        "two": indexed([(a, b"Hello", False), (b, b"Bye", False)], capacity=4),
        "zero_entry": indexed([(a, b"one", False), (b"", None, True), (b, b"three", False)]),
        "no_text": indexed([(a, None, False), (b, b"", False)]),
        "count_beyond": indexed([(a, b"x", False)], capacity=1, count=3),
        "text_no_end": indexed([(a, b"open", False)])[:-1],
        "header_only": struct.pack("<III", 0, 6053, 0) + b"\0" * 12,
        "short": b"\x05\0\0\0",
    }
    seeds = {}
    for name, data in files.items():
        seeds[name] = b"\x01" + data
        seeds[name + "_pcm"] = b"\x02" + data
    return seeds


def probe_seeds():
    tone = sine(200)
    seeds = {}
    for out in range(6):
        seeds["wav16_to%d" % out] = bytes([0, out, 2, 0]) + wave(pcm16(tone))
        seeds["wav8st_to%d" % out] = bytes([0, out, 4, 16]) + wave(
            bytes(b for v in pcm8(tone) for b in (v, 255 - v)), channels=2, bits=8, rate=11025)
    for fmt_index, body in phone_bodies().items():
        seeds["phone%d" % fmt_index] = bytes([1 + fmt_index, 0, 2 | (fmt_index << 3), 0]) + body
        seeds["phone%d_all" % fmt_index] = bytes([1 + fmt_index, 4, 6, 0x1F]) + body
    seeds["not_wave"] = bytes([0, 1, 0, 0]) + b"not a wave file at all"
    return seeds


def sound_file_seeds():
    tone = sine(300)
    seeds = {}
    pcm24 = b"".join(struct.pack("<i", s << 8)[:3] for s in tone)
    seeds["wav24"] = wave(pcm24, bits=24)
    floats = b"".join(struct.pack("<f", s / 32768.0) for s in tone)
    fact = chunk(b"fact", struct.pack("<I", len(tone)))
    seeds["float"] = wave(floats, extra=fact, tag=3, bits=32, size=18)
    # WAVE_FORMAT_EXTENSIBLE, four channels of 16-bit PCM.
    guid = struct.pack("<IHH", 1, 0, 0x10) + bytes([0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
    ext = struct.pack("<HHIIHHHHI", 0xFFFE, 4, 8000, 64000, 8, 16, 22, 16, 0x33) + guid
    quad = b"".join(struct.pack("<hhhh", s, -s, s // 2, 0) for s in tone)
    body = b"WAVE" + chunk(b"fmt ", ext) + chunk(b"data", quad)
    seeds["extensible"] = b"RIFF" + struct.pack("<I", len(body)) + body
    mu = bytes(mulaw(s) for s in tone)
    seeds["mulaw_wav"] = wave(mu, extra=fact, tag=7, bits=8, size=18)
    # AIFF: big-endian 16-bit, an 80-bit rate of 8000 Hz.
    rate80 = bytes([0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0])
    comm = b"COMM" + struct.pack(">IhIh", 18, 1, len(tone), 16) + rate80
    ssnd_body = struct.pack(">II", 0, 0) + b"".join(struct.pack(">h", s) for s in tone)
    ssnd = b"SSND" + struct.pack(">I", len(ssnd_body)) + ssnd_body
    seeds["aiff"] = b"FORM" + struct.pack(">I", 4 + len(comm) + len(ssnd)) + b"AIFF" + comm + ssnd
    au_data = b"".join(struct.pack(">h", s) for s in tone)
    seeds["au"] = b".snd" + struct.pack(">IIIII", 24, len(au_data), 3, 8000, 1) + au_data
    seeds["flac_head_only"] = b"fLaC" + b"\0" * 60
    seeds["id3_then_noise"] = b"ID3\x04\0\0\0\0\0\x10" + b"\xff\xfb\x90\x00" * 40
    # Compressed files, where the tools are at hand.
    import shutil
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.wav")
        with open(src, "wb") as f:
            f.write(wave(pcm16(sine(4000))))
        tools = []
        if shutil.which("sox"):
            tools += [("flac", ["sox", src, os.path.join(tmp, "o.flac")]),
                      ("ogg", ["sox", src, os.path.join(tmp, "o.ogg")])]
        if shutil.which("ffmpeg"):
            tools += [("mp3", ["ffmpeg", "-nostdin", "-y", "-i", src, "-b:a", "32k",
                               os.path.join(tmp, "o.mp3")]),
                      ("opus", ["ffmpeg", "-nostdin", "-y", "-i", src, os.path.join(tmp, "o.opus")])]
        for name, cmd in tools:
            try:
                subprocess.run(cmd, check=True, capture_output=True)
                with open(os.path.join(tmp, "o." + name), "rb") as f:
                    seeds[name] = f.read()
            except (OSError, subprocess.CalledProcessError):
                pass
    return seeds


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_seeds.py OUTDIR")
    out = sys.argv[1]
    targets = {
        "fuzz_wave_reader": wave_seeds(),
        "fuzz_phone_decode": phone_seeds(),
        "fuzz_ini": ini_seeds(),
        "fuzz_settings": settings_seeds(),
        "fuzz_convert": convert_seeds(),
        "fuzz_prompt_script": script_seeds(),
        "fuzz_ungroup": ungroup_seeds(),
        "fuzz_batch_probe": probe_seeds(),
        "fuzz_sound_file": sound_file_seeds(),
    }
    for target, seeds in targets.items():
        d = os.path.join(out, target)
        os.makedirs(d, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
    print("seeds in %s: %s" % (out, ", ".join("%s %d" % (t, len(s)) for t, s in targets.items())))


if __name__ == "__main__":
    main()
