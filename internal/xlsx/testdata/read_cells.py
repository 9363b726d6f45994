#!/usr/bin/python3
"""Prints every cell of a workbook's first sheet as an independent reader (openpyxl) sees it, as
JSON: {"zip": first entry whose CRC fails or null, "sheets": [...], "cells": {"A1": [value, kind]},
"cached": {"D5": value of a formula}, "maxRow": n}.

openpyxl hands over the _xHHHH_ escapes of inline strings as written, where a spreadsheet shows the
character they stand for (and _x005F_ as an underscore); texts are decoded here as a spreadsheet
decodes them."""
import json
import re
import sys
import zipfile

import openpyxl

ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def decoded(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


path = sys.argv[1]
with zipfile.ZipFile(path) as package:
    broken = package.testzip()
book = openpyxl.load_workbook(path)
cached = openpyxl.load_workbook(path, data_only=True).worksheets[0]
sheet = book.worksheets[0]
cells = {}
formulas = {}
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is None:
            continue
        value = decoded(cell.value) if cell.data_type == "s" else cell.value
        cells[cell.coordinate] = [value, cell.data_type]
        if cell.data_type == "f":
            formulas[cell.coordinate] = cached[cell.coordinate].value
print(json.dumps({"zip": broken, "sheets": book.sheetnames, "cells": cells, "cached": formulas,
                  "maxRow": sheet.max_row}, ensure_ascii=False))
