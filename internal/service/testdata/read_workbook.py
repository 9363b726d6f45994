#!/usr/bin/python3
"""Prints what an independent reader (openpyxl) sees in a workbook, as JSON:
sheet names, and for the first sheet every cell's value and kind, the cached values of formulas,
column widths, the highest row, whether any cell carries a style, and the creation time."""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter

path = sys.argv[1]
book = openpyxl.load_workbook(path)
cached = openpyxl.load_workbook(path, data_only=True)
sheet = book.worksheets[0]
cached_sheet = cached.worksheets[0]

cells = {}
formula_values = {}
styled = []
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is None:
            continue
        cells[cell.coordinate] = {"value": cell.value, "kind": cell.data_type}
        if cell.data_type == "f":
            formula_values[cell.coordinate] = cached_sheet[cell.coordinate].value
        if cell.has_style and (cell.number_format != "General" or cell.font.b or cell.fill.fill_type):
            styled.append(cell.coordinate)

widths = {}
for dim in sheet.column_dimensions.values():
    if dim.width is None or dim.min is None:
        continue
    for col in range(dim.min, dim.max + 1):
        widths[get_column_letter(col)] = dim.width

print(json.dumps({
    "sheets": book.sheetnames,
    "cells": cells,
    "formulaValues": formula_values,
    "widths": widths,
    "maxRow": sheet.max_row,
    "styled": styled,
    "frozen": sheet.freeze_panes,
    "merged": [str(r) for r in sheet.merged_cells.ranges],
    "created": book.properties.created.isoformat() if book.properties.created else None,
}, ensure_ascii=False, default=str))
