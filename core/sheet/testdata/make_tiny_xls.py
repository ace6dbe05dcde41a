#!/usr/bin/env python3
"""Writes tiny.xls, the .xls fixture of the workbook tests.

Nothing here comes from a spreadsheet program: the file is put together
record by record (an Excel 97-2003 "BIFF8" workbook stream inside a compound
document), so the fixture can be rebuilt and changed by anybody:

    python3 make_tiny_xls.py tiny.xls

Sheets: "客户" (texts, a number, a date, a fraction, a gap row), an empty
"Sheet2", and "数字" with 1..300 in column A (which also makes the stream
larger than 4096 bytes, so that it lives in ordinary sectors).

    python3 make_tiny_xls.py --formulas formulas.xls

writes formulas.xls instead: the results of formulas as a spreadsheet
program stores them (a number, a text in the STRING record that follows, a
Boolean, an error, an empty text) and merged ranges, in sheet "公式",
before "数字" as above.

    python3 make_tiny_xls.py --shared [--rows=N] shared-text.xls long-shared-text.xls

writes two workbooks of one sheet, "共享", of 2000 rows (or N): in column A
one long shared string (4000 times "客", which fits in the SST record, and
20000 times "客", which runs through five CONTINUE records after it), in
column B the shared string "客户", in column C the row's number. The fuzz
corpus of .xls files holds them with 50 rows.
"""
import datetime
import struct
import sys


def record(rtype, data=b""):
    return struct.pack("<HH", rtype, len(data)) + data


def bof(kind):  # 0x0005 workbook globals, 0x0010 worksheet
    return record(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))


def eof():
    return record(0x000A)


def dimensions(rows, cols):
    return record(0x0200, struct.pack("<IIHHH", 0, rows, 0, cols, 0))


def label_sst(row, col, xf, index):
    return record(0x00FD, struct.pack("<HHHI", row, col, xf, index))


def number(row, col, xf, value):
    return record(0x0203, struct.pack("<HHHd", row, col, xf, value))


def xf(format_index):
    return record(0x00E0, struct.pack("<HH", 0, format_index) + bytes(16))


def boundsheet(offset, name):
    utf16 = name.encode("utf-16-le")
    return record(0x0085, struct.pack("<IBBBB", offset, 0, 0, len(name), 1) + utf16)


def sst(strings, references=None):
    """The SST record, and the CONTINUE records after it where the strings
    run on: a record holds at most 8224 bytes, a string's characters go on
    in the next after a flag byte (1: two bytes a character)."""
    LIMIT = 8224
    bodies = [bytearray(struct.pack("<II", len(strings) if references is None else references, len(strings)))]
    for s in strings:
        header = struct.pack("<HB", len(s), 1)
        if len(bodies[-1]) + len(header) + 2 > LIMIT:
            bodies.append(bytearray())
        bodies[-1] += header
        data = s.encode("utf-16-le")
        while data:
            room = (LIMIT - len(bodies[-1])) // 2 * 2
            if room == 0:
                bodies.append(bytearray(b"\x01"))
                continue
            bodies[-1] += data[:room]
            data = data[room:]
    return record(0x00FC, bytes(bodies[0])) + b"".join(record(0x003C, bytes(b)) for b in bodies[1:])


def workbook_stream():
    strings = ["姓名", "手机号码", "生日", "备注", "张三", "VIP", "Li Si", "13900139000", "末行"]
    sid = {s: i for i, s in enumerate(strings)}
    birthday = (datetime.date(1990, 4, 17) - datetime.date(1899, 12, 30)).days
    GENERAL, DATE = 0, 1

    customers = bof(0x0010) + dimensions(5, 4)
    for col, text in enumerate(["姓名", "手机号码", "生日", "备注"]):
        customers += label_sst(0, col, GENERAL, sid[text])
    customers += label_sst(1, 0, GENERAL, sid["张三"])
    customers += number(1, 1, GENERAL, 13800138000)
    customers += number(1, 2, DATE, birthday)
    customers += label_sst(1, 3, GENERAL, sid["VIP"])
    customers += label_sst(2, 0, GENERAL, sid["Li Si"])
    customers += label_sst(2, 1, GENERAL, sid["13900139000"])
    customers += number(2, 3, GENERAL, 0.5)
    customers += label_sst(4, 1, GENERAL, sid["末行"])
    customers += eof()

    empty = bof(0x0010) + dimensions(0, 0) + eof()

    numbers = bof(0x0010) + dimensions(300, 1)
    for i in range(300):
        numbers += number(i, 0, GENERAL, i + 1)
    numbers += eof()

    sheets = [("客户", customers), ("Sheet2", empty), ("数字", numbers)]

    def globals_part(offsets):
        out = bof(0x0005)
        out += record(0x0042, struct.pack("<H", 1200))  # text is UTF-16
        out += record(0x0022, struct.pack("<H", 0))  # 1900 date system
        out += xf(0) + xf(14)  # general, and the built-in date format
        for (name, _), offset in zip(sheets, offsets):
            out += boundsheet(offset, name)
        out += sst(strings) + eof()
        return out

    head = len(globals_part([0] * len(sheets)))
    offsets, pos = [], head
    for _, body in sheets:
        offsets.append(pos)
        pos += len(body)
    return globals_part(offsets) + b"".join(body for _, body in sheets)


def formula(row, col, value8, tokens=b"\x1e\x01\x00"):
    return record(0x0006, struct.pack("<HHH", row, col, 0) + value8 + struct.pack("<HIH", 0, 0, len(tokens)) + tokens)


def special(kind, byte2=0):  # a formula result that is no number
    return bytes([kind, 0, byte2, 0, 0, 0, 0xFF, 0xFF])


def string_record(text):
    return record(0x0207, struct.pack("<HB", len(text), 1) + text.encode("utf-16-le"))


def merged_cells(ranges):
    body = struct.pack("<H", len(ranges))
    for first_row, last_row, first_col, last_col in ranges:
        body += struct.pack("<HHHH", first_row, last_row, first_col, last_col)
    return record(0x00E5, body)


def formulas_stream():
    sheet = bof(0x0010) + dimensions(3, 5)
    sheet += formula(0, 0, struct.pack("<d", 42.5))
    sheet += formula(0, 1, special(0)) + string_record("合计：张三")
    sheet += formula(0, 2, special(1, 1))
    sheet += formula(0, 3, special(2, 0x07))
    sheet += formula(0, 4, special(3))
    sheet += number(1, 0, 0, 7)
    sheet += merged_cells([(1, 2, 0, 0), (0, 0, 3, 4)])
    sheet += eof()

    numbers = bof(0x0010) + dimensions(300, 1)
    for i in range(300):
        numbers += number(i, 0, 0, i + 1)
    numbers += eof()
    sheets = [("公式", sheet), ("数字", numbers)]

    def globals_part(offsets):
        out = bof(0x0005) + record(0x0042, struct.pack("<H", 1200)) + record(0x0022, struct.pack("<H", 0))
        out += xf(0)
        for (name, _), offset in zip(sheets, offsets):
            out += boundsheet(offset, name)
        return out + sst([]) + eof()

    head = len(globals_part([0] * len(sheets)))
    offsets, pos = [], head
    for _, body in sheets:
        offsets.append(pos)
        pos += len(body)
    return globals_part(offsets) + b"".join(body for _, body in sheets)


def shared_stream(long_length, ROWS):
    strings = ["客" * long_length, "客户"]
    sheet = bof(0x0010) + dimensions(ROWS, 3)
    for r in range(ROWS):
        sheet += label_sst(r, 0, 0, 0) + label_sst(r, 1, 0, 1) + number(r, 2, 0, r + 1)
    sheet += eof()

    def globals_part(offset):
        out = bof(0x0005) + record(0x0042, struct.pack("<H", 1200)) + record(0x0022, struct.pack("<H", 0))
        out += xf(0) + boundsheet(offset, "共享")
        return out + sst(strings, 2 * ROWS) + eof()

    return globals_part(len(globals_part(0))) + sheet


def compound_document(stream_name, stream):
    # The FAT sectors first, then the directory, then the stream.
    SECTOR = 512
    FREE, END, FATSECT, NOSTREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF
    assert len(stream) >= 4096, "a shorter stream would belong in the mini stream"
    count = (len(stream) + SECTOR - 1) // SECTOR
    fats = 1
    while fats * (SECTOR // 4) < fats + 1 + count:
        fats += 1
    assert fats <= 109, "the header lists the FAT sectors of the fixture"
    directory_at, stream_at = fats, fats + 1

    header = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16)
    header += struct.pack("<HHHHH", 0x003E, 0x0003, 0xFFFE, 9, 6) + bytes(6)
    header += struct.pack("<IIIIIIIII", 0, fats, directory_at, 0, 4096, END, 0, END, 0)
    header += struct.pack("<109I", *range(fats), *([FREE] * (109 - fats)))
    assert len(header) == SECTOR

    fat = [FATSECT] * fats + [END] + [stream_at + 1 + i for i in range(count - 1)] + [END]
    fat += [FREE] * (fats * SECTOR // 4 - len(fat))

    def entry(name, kind, child, start, size):
        encoded = (name + "\0").encode("utf-16-le") if name else b""
        return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1)
                + struct.pack("<III", NOSTREAM, NOSTREAM, child) + bytes(16 + 4 + 16)
                + struct.pack("<IQ", start, size))

    directory = entry("Root Entry", 5, 1, END, 0) + entry(stream_name, 2, NOSTREAM, stream_at, len(stream))
    directory += entry("", 0, NOSTREAM, 0, 0) * 2
    assert len(directory) == SECTOR

    data = stream + bytes(count * SECTOR - len(stream))
    return header + struct.pack("<%dI" % len(fat), *fat) + directory + data


if __name__ == "__main__":
    args = sys.argv[1:]
    if args and args[0] == "--shared":
        args, rows = args[1:], 2000
        if args and args[0].startswith("--rows="):
            rows = int(args[0][len("--rows="):])
            args = args[1:]
        for out, length in zip(args or ["shared-text.xls", "long-shared-text.xls"], [4000, 20000]):
            with open(out, "wb") as f:
                f.write(compound_document("Workbook", shared_stream(length, rows)))
        sys.exit(0)
    make = workbook_stream
    if args and args[0] == "--formulas":
        make = formulas_stream
        args = args[1:]
    out = args[0] if args else ("formulas.xls" if make is formulas_stream else "tiny.xls")
    with open(out, "wb") as f:
        f.write(compound_document("Workbook", make()))
