#!/usr/bin/python3
"""The same workbook work done with Debian's openpyxl, for comparison:
  openpyxl_bench.py export DIR   the customer list of DIR/velmora.db, write-only mode, to DIR/export-openpyxl.xlsx
  openpyxl_bench.py import DIR   DIR/import.xlsx in read-only mode into DIR/import-openpyxl/velmora.db,
                                 one INSERT statement each through Python's sqlite3
  openpyxl_bench.py makeimport DIR  DIR/import.xlsx: the customers of DIR/velmora.db in the template's layout
Each prints "seconds=S peak_kb=K rows=R"."""
import os
import resource
import shutil
import sqlite3
import sys
import time

import openpyxl

HEADERS = ["客户名称", "客户类型", "联系人", "联系电话", "地址", "来源", "客户标签", "客户等级", "负责人", "创建时间"]
TEMPLATE = ["客户名称", "客户类型", "联系人", "联系电话", "地址", "来源", "客户标签", "客户等级", "备注"]
WIDTHS = {"A": 26, "B": 12, "C": 12, "D": 16, "E": 18, "F": 18, "G": 18, "H": 12, "I": 12, "J": 14}
TYPES = {"商贸客户", "工程客户", "潜在客户", "维保客户"}


def report(start, rows):
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"seconds={time.perf_counter() - start:.3f} peak_kb={peak} rows={rows}")


def export(directory):
    start = time.perf_counter()
    db = sqlite3.connect(os.path.join(directory, "velmora.db"))
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("客户清单")
    for column, width in WIDTHS.items():
        sheet.column_dimensions[column].width = width
    sheet.append(HEADERS)
    rows = 0
    for row in db.execute(
            "SELECT c.name, c.type, c.contact_name, c.phone, c.address, c.source, c.tags, c.level, "
            "COALESCE(u.username, ''), substr(c.create_time, 1, 10) FROM customer c "
            "LEFT JOIN sys_user u ON u.id = c.owner_user_id WHERE c.is_delete = 0 ORDER BY c.id DESC"):
        sheet.append(list(row))
        rows += 1
    book.save(os.path.join(directory, "export-openpyxl.xlsx"))
    report(start, rows)


def make_import(directory):
    db = sqlite3.connect(os.path.join(directory, "velmora.db"))
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("客户导入模板")
    sheet.append(TEMPLATE)
    for row in db.execute("SELECT name, type, contact_name, phone, address, source, tags, level, remark "
                          "FROM customer ORDER BY id"):
        row = list(row)
        row[3] = int(row[3])  # phone numbers typed as numbers, as people do
        sheet.append(row)
    book.save(os.path.join(directory, "import.xlsx"))


def import_(directory):
    target = os.path.join(directory, "import-openpyxl")
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    # The same schema as the program's own database, taken from it.
    source = sqlite3.connect(os.path.join(directory, "velmora.db"))
    schema = [r[0] for r in source.execute("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%'")]
    db = sqlite3.connect(os.path.join(target, "velmora.db"), isolation_level=None)
    db.execute("PRAGMA journal_mode = WAL")
    for statement in schema:
        db.execute(statement)
    start = time.perf_counter()
    book = openpyxl.load_workbook(os.path.join(directory, "import.xlsx"), read_only=True)
    sheet = book["客户导入模板"]
    rows = iter(sheet.iter_rows(values_only=True))
    header = [str(h).strip() if h is not None else "" for h in next(rows)]
    index = {h: i for i, h in enumerate(header)}
    columns = [index.get(h, i) for i, h in enumerate(TEMPLATE)]
    written = 0
    for row in rows:
        values = [("" if row[c] is None else str(row[c]).strip()) if c < len(row) else "" for c in columns]
        if not any(values) or not values[0]:
            continue
        values[1] = values[1] or "潜在客户"
        values[7] = (values[7] or "C").upper()
        if values[1] not in TYPES or values[7] not in ("A", "B", "C"):
            continue
        db.execute("INSERT INTO customer (name, type, contact_name, phone, address, source, tags, level, "
                   "owner_user_id, remark, create_time, is_delete) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, "
                   "CURRENT_TIMESTAMP, 0)", values)
        written += 1
    book.close()
    report(start, written)


if __name__ == "__main__":
    {"export": export, "import": import_, "makeimport": make_import}[sys.argv[1]](sys.argv[2])
