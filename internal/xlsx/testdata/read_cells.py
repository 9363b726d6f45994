#!/usr/bin/python3
"""Prints every cell of a workbook's first sheet as an independent reader (openpyxl) sees it, as
JSON: {"zip": first entry whose CRC fails or null, "sheets": [...], "cells": {"A1": [value, kind]},
"cached": {"D5": value of a formula}, "maxRow": n}.
  read_cells.py --libreoffice FILE   the first sheet as LibreOffice saves it as CSV (UTF-8):
      {"rows": [[text, ...], ...]}, or {"absent": true} when soffice is not installed.

openpyxl hands over the _xHHHH_ escapes of inline strings as written, where a spreadsheet shows the
character they stand for (and _x005F_ as an underscore); texts are decoded here as a spreadsheet
decodes them."""
import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def decoded(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def libreoffice(path):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if soffice is None:
        return {"absent": True}
    with tempfile.TemporaryDirectory() as out:
        profile = "file://" + os.path.join(out, "profile")
        subprocess.run([soffice, "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                        "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", out, path],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)
        name = os.path.splitext(os.path.basename(path))[0] + ".csv"
        with open(os.path.join(out, name), newline="", encoding="utf-8") as f:
            return {"rows": list(csv.reader(f))}


if sys.argv[1] == "--libreoffice":
    print(json.dumps(libreoffice(sys.argv[2]), ensure_ascii=False))
    sys.exit(0)

import openpyxl  # noqa: E402  (not needed for LibreOffice's reading)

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
