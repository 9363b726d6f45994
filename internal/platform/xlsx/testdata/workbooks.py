#!/usr/bin/python3
"""Writes workbooks for the reader's and the import's tests.

  workbooks.py openpyxl OUT < layout.json   a workbook written by openpyxl from a JSON description:
      {"sheets": [{"name": "Sheet1", "rows": [[cell, ...], ...], "formats": {"B2": "0.00"}}]}
      a cell is null, a string, a number, a boolean, {"date": "2024-03-05"},
      {"datetime": "2024-03-05T08:30:00"} or {"formula": "=1+2"}
  workbooks.py raw NAME OUT               a package put together by hand (see RAW below)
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
        if shared is not None:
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


def raw(name, out):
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
        raw(sys.argv[2], sys.argv[3])
