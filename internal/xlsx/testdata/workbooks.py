#!/usr/bin/python3
"""Writes workbooks for the reader's and the import's tests.

  workbooks.py openpyxl OUT < layout.json   a workbook written by openpyxl from a JSON description:
      {"sheets": [{"name": "Sheet1", "rows": [[cell, ...], ...], "formats": {"B2": "0.00"}}]}
      a cell is null, a string, a number, a boolean, {"date": "2024-03-05"},
      {"datetime": "2024-03-05T08:30:00"} or {"formula": "=1+2"}
  workbooks.py raw NAME OUT [MIB]         a package put together by hand (see raw() below); MIB sizes
                                          the one long token of the long_* packages (default 3)
"""
import datetime
import json
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"


def write_openpyxl(out):
    import openpyxl

    layout = json.load(sys.stdin)
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for sheet in layout["sheets"]:
        ws = wb.create_sheet(sheet["name"])
        for r, row in enumerate(sheet["rows"], start=1):
            for c, cell in enumerate(row, start=1):
                if cell is None:
                    continue
                if isinstance(cell, dict):
                    if "date" in cell:
                        cell = datetime.date.fromisoformat(cell["date"])
                    elif "datetime" in cell:
                        cell = datetime.datetime.fromisoformat(cell["datetime"])
                    else:
                        cell = cell["formula"]
                ws.cell(row=r, column=c, value=cell)
        for ref, fmt in sheet.get("formats", {}).items():
            ws[ref].number_format = fmt
    wb.save(out)


def package(out, sheet_xml, shared=None, styles=None, workbook_rels=None, workbook=None, compress=zipfile.ZIP_DEFLATED):
    rels = workbook_rels or (
        f'<Relationships xmlns="{PKG_REL}">'
        f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
        + (f'<Relationship Id="rId2" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>' if shared is not None else "")
        + (f'<Relationship Id="rId3" Type="{REL}/styles" Target="styles.xml"/>' if styles is not None else "")
        + "</Relationships>")
    book = workbook or (f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                        '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
    with zipfile.ZipFile(out, "w", compress) as z:
        z.writestr("[Content_Types].xml", '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr("_rels/.rels", f'<Relationships xmlns="{PKG_REL}"><Relationship Id="rId1" '
                                  f'Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml", book)
        z.writestr("xl/_rels/workbook.xml.rels", rels)
        if callable(shared):
            with z.open("xl/sharedStrings.xml", "w") as f:
                shared(f)
        elif shared is not None:
            z.writestr("xl/sharedStrings.xml", shared)
        if styles is not None:
            z.writestr("xl/styles.xml", styles)
        if callable(sheet_xml):
            with z.open("xl/worksheets/sheet1.xml", "w") as f:
                sheet_xml(f)
        else:
            z.writestr("xl/worksheets/sheet1.xml", sheet_xml)


def sheet(rows_xml):
    return f'<worksheet xmlns="{MAIN}"><sheetData>{rows_xml}</sheetData></worksheet>'


def inline(ref, text):
    return f'<c r="{ref}" t="inlineStr"><is><t>{text}</t></is></c>'


def long_token(before, fill, size, after):
    """A part writer: before, then fill repeated to about size bytes, then after, a MiB at a time,
    so that a token of hundreds of MiB costs little memory (and deflates to a few hundred KiB)."""
    unit = fill.encode()
    count = max(1, size // len(unit))
    per_write = (1 << 20) // len(unit)

    def write(f):
        f.write(before.encode())
        left = count
        while left > 0:
            f.write(unit * min(left, per_write))
            left -= per_write
        f.write(after.encode())
    return write


LONGEST_CELL = 32767  # characters a spreadsheet cell may hold


def longest_cells(out):
    """A customer row whose cells hold as many characters as a cell may, written in the ways that
    take the most bytes: Chinese text, escapes, character references, _xHHHH_ and shared strings."""
    n = LONGEST_CELL
    shared = f'<sst xmlns="{MAIN}"><si><r><t>{"文" * (n // 2)}</t></r><r><t>{"文" * (n - n // 2)}</t></r></si></sst>'
    rows = ('<row r="1">' + inline("A1", "客户名称") + inline("B1", "客户类型") + "</row>"
            '<row r="2">' + inline("A2", "最长单元格") + inline("B2", "工程客户") + '<c r="C2" t="s"><v>0</v></c>'
            + f'<c r="D2" t="str"><v>{"&quot;" * n}</v></c>' + inline("E2", "&amp;" * n)
            + inline("F2", "_x4E2D_" * n) + inline("G2", "&#x4E2D;" * n) + inline("H2", "A") + inline("I2", "中" * n)
            + "</row>")
    package(out, sheet(rows), shared=shared)


def long_tokens(name, out, size):
    """One token of size bytes in an otherwise small workbook; False for a name not among them."""
    head = f'<worksheet xmlns="{MAIN}"><sheetData><row r="1">' + inline("A1", "客户名称") + "</row>"
    tail = "</sheetData></worksheet>"
    one_shared = f'<sst xmlns="{MAIN}"><si><t>共享</t></si></sst>'
    shared_cell = head + '<row r="2"><c r="A2" t="s"><v>0</v></c></row>' + tail
    if name == "long_row_attribute":
        # A row carrying one huge attribute, as a damaged export did.
        package(out, long_token(head + '<row r="2" spans="', "1", size, '">' + inline("A2", "甲") + "</row>" + tail))
    elif name == "long_comment":
        package(out, long_token(head + "<!--", "注", size, "-->" + tail))
    elif name == "long_cell_value":
        package(out, long_token(head + '<row r="2"><c r="B2" t="str"><v>', "值", size, "</v></c></row>" + tail))
    elif name == "long_inline_string":
        package(out, long_token(head + '<row r="2"><c r="C2" t="inlineStr"><is><t>', "x", size,
                                "</t></is></c></row>" + tail))
    elif name == "long_formula":
        package(out, long_token(head + '<row r="2"><c r="A2"><f>', "1+", size, "</f><v>1</v></c></row>" + tail))
    elif name == "long_shared_string":
        package(out, shared_cell, shared=long_token(f'<sst xmlns="{MAIN}"><si><t>共享</t></si><si><t>', "文", size,
                                                    "</t></si></sst>"))
    elif name == "long_shared_string_runs":
        # Runs each within the cap that add up past it.
        run = "<r><t>" + "x" * (size // 4) + "</t></r>"
        package(out, shared_cell, shared=f'<sst xmlns="{MAIN}"><si>' + run * 4 + "</si></sst>")
    elif name == "long_shared_attribute":
        package(out, shared_cell, shared=long_token(f'<sst xmlns="{MAIN}" count="', "0", size,
                                                    '1"><si><t>共享</t></si></sst>'))
    elif name == "long_attribute_within_cap":
        # Half the given size: a token the reader takes, however it arrives in pieces, with cells
        # after it and the end of the part right behind.
        package(out, long_token(head + '<row r="2" spans="', "1", size // 2,
                                '">' + inline("A2", "甲") + inline("B2", "乙") + "</row>" + '<row r="3">'
                                + inline("A3", "丙") + "</row>" + tail), shared=one_shared)
    elif name == "long_attributes_within_cap":
        # A row for each MiB of size, each with an attribute of 1 MiB: legitimate, if odd, tokens.
        def rows(f):
            f.write(head.encode())
            for r in range(2, 2 + max(1, size >> 20)):
                long_token(f'<row r="{r}" spans="', "1", 1 << 20, '">' + inline(f"A{r}", "甲") + "</row>")(f)
            f.write(tail.encode())
        package(out, rows)
    else:
        return False
    return True


def raw(name, out, mib=3):
    if long_tokens(name, out, mib << 20):
        return
    header = '<row r="1">' + inline("A1", "客户名称") + inline("B1", "客户类型") + "</row>"
    if name == "not_zip":
        with open(out, "w") as f:
            f.write("这不是一个工作簿\n")
    elif name == "cells":
        # Cells of every kind, some without references and some out of order.
        shared = (f'<sst xmlns="{MAIN}"><si><t>共享</t></si>'
                  '<si><r><t>富</t></r><r><rPr><b/></rPr><t>文本</t></r><rPh><t>ふりがな</t></rPh></si></sst>')
        styles = (f'<styleSheet xmlns="{MAIN}"><numFmts count="2">'
                  '<numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/>'
                  '<numFmt numFmtId="165" formatCode="&quot;¥&quot;#,##0.00"/></numFmts>'
                  '<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/>'
                  '<xf numFmtId="165"/><xf numFmtId="10"/></cellXfs></styleSheet>')
        rows = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>'
                + inline("C1", "内联") + '<c r="D1" t="inlineStr"><is><r><t>分</t></r><r><t>段</t></r></is></c>'
                + inline("E1", "_x0009_制表_x005F_x0041_") + '</row>'
                '<row r="2"><c r="C2"><v>13800000000</v></c><c r="A2"><v>0.30000000000000004</v></c>'
                '<c r="B2"><v>-12.5</v></c></row>'
                '<row r="3"><c t="b"><v>1</v></c><c t="b"><v>0</v></c><c t="e"><v>#DIV/0!</v></c>'
                '<c t="str"><f>A1&amp;"x"</f><v>公式文本</v></c><c><f>1+2</f><v>3</v></c><c><f>NOW()</f></c></row>'
                '<row r="4"><c r="A4" s="1"><v>45356</v></c><c r="B4" s="2"><v>45356</v></c>'
                '<c r="C4" s="3"><v>1234.5</v></c><c r="D4" s="4"><v>0.1234</v></c><c r="E4" t="d"><v>2024-03-05T00:00:00</v></c></row>'
                '<row><c r="B5"><v>2</v></c><c r="B5"><v>7</v></c></row>')
        package(out, sheet(rows), shared=shared, styles=styles)
    elif name == "zip_bomb":
        def bomb(f):
            f.write(f'<worksheet xmlns="{MAIN}"><sheetData>'.encode())
            chunk = b" " * (1 << 20)
            for _ in range(600):
                f.write(chunk)
            f.write(b"</sheetData></worksheet>")
        package(out, bomb)
    elif name == "xml_bomb":
        laughs = '<!DOCTYPE lolz [<!ENTITY lol "lol">' + "".join(
            f'<!ENTITY lol{i} "{("&lol" + (str(i - 1) if i > 1 else "") + ";") * 10}">' for i in range(1, 10)) + "]>"
        package(out, laughs + sheet('<row r="1">' + inline("A1", "&lol9;") + "</row>"))
    elif name == "broken_xml":
        package(out, f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>半')
    elif name == "million_empty_rows":
        def rows(f):
            f.write(f'<worksheet xmlns="{MAIN}"><sheetData>'.encode())
            f.write((header + '<row r="2">' + inline("A2", "客户甲") + "</row>").encode())
            for r in range(3, 1_000_003):
                f.write(f'<row r="{r}"><c r="A{r}"/></row>'.encode())
            f.write(b"</sheetData></worksheet>")
        package(out, rows)
    elif name == "column_past_end":
        package(out, sheet(header + '<row r="2">' + inline("XFE2", "越界") + "</row>"))
    elif name == "row_past_end":
        package(out, sheet(header + '<row r="1048577">' + inline("A1048577", "越界") + "</row>"))
    elif name == "missing_shared_strings":
        package(out, sheet('<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" t="s"><v>1</v></c></row>'))
    elif name == "shared_string_out_of_range":
        package(out, sheet('<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" t="s"><v>5</v></c></row>'),
                shared=f'<sst xmlns="{MAIN}"><si><t>客户名称</t></si></sst>')
    elif name == "path_outside":
        package(out, sheet(header), workbook_rels=(
            f'<Relationships xmlns="{PKG_REL}">'
            f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="../../../etc/passwd"/></Relationships>'))
    elif name == "external_target":
        package(out, sheet(header), workbook_rels=(
            f'<Relationships xmlns="{PKG_REL}"><Relationship Id="rId1" Type="{REL}/worksheet" '
            'Target="file:///etc/passwd" TargetMode="External"/></Relationships>'))
    elif name == "no_sheets":
        package(out, sheet(header), workbook=f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets/></workbook>')
    elif name == "small_part_bomb":
        package(out, sheet(header), workbook=f'<workbook xmlns="{MAIN}" xmlns:r="{REL}">' + " " * (20 << 20)
                + '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
    elif name == "longest_cells":
        longest_cells(out)
    elif name == "many_sheets":
        # Sheets in an order that puts the import's preferred names after others.
        book = (f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                '<sheet name="说明" sheetId="1" r:id="rId1"/><sheet name="客户清单" sheetId="2" r:id="rId1"/>'
                '<sheet name="客户导入模板" sheetId="3" r:id="rId1"/></sheets></workbook>')
        package(out, sheet(header), workbook=book)
    else:
        sys.exit(f"unknown workbook {name}")


if __name__ == "__main__":
    if sys.argv[1] == "openpyxl":
        write_openpyxl(sys.argv[2])
    else:
        raw(sys.argv[2], sys.argv[3], *(int(a) for a in sys.argv[4:5]))
