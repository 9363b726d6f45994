#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/, the same bytes each run.

Seeds are small, well-formed inputs (plus a few near misses) that lead each decoder deep into its
code; the fuzzer mutates from there. Run again after changing a seed; the files are kept in the tree.
"""
import hashlib
import io
import json
import os
import re
import shutil
import sqlite3
import stat
import tempfile
import zipfile

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HERE = os.path.dirname(os.path.abspath(__file__))
PASSPHRASE = b"plumvine_archive_seal_v9x4qz"  # the default installation settings' pass phrase


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def reset(target):
    shutil.rmtree(os.path.join(HERE, "corpus", target), ignore_errors=True)


def bridge_seeds():
    t = "bridge_arguments_fuzz"
    reset(t)
    customer = {"id": 0, "name": "华东建材 有限公司", "type": "工程客户", "contactName": "王工", "phone": "13800000000",
                "address": "上海", "source": "转介绍", "tags": "重点", "level": "A", "ownerUserId": 1, "remark": ""}
    project = {"id": 0, "customerId": 1, "projectName": "厂房改造", "contractNo": "HT-01", "contractAmount": 120000.5,
               "signDate": "2025-03-01", "ownerUserId": 1, "status": "执行中", "remark": ""}
    calls = {
        "Login": ["admin", "tulip4Rx"], "Logout": [], "CurrentUserInfo": [],
        "ChangePassword": ["old-pass", "new-pass1", "new-pass1"], "ListUsers": [],
        "CreateUser": ["staff1", "secret12", "staff"], "ToggleUserEnable": [2], "ResetUserPassword": [2, "secret34"],
        "ListCustomers": [{"Keyword": "华东", "Type": "", "Level": "A", "Page": 1, "PageSize": 20, "IncludeDeleted": False}],
        "GetCustomer": [1], "SaveCustomer": [customer], "DeleteCustomer": [1], "GetCustomerDetail": [1],
        "AddFollow": [{"customerId": 1, "followTime": "2025-03-01", "followType": "电话", "content": "约了下周上门",
                       "nextVisitTime": "2025-03-08", "attachmentPath": ""}],
        "DeleteFollow": [1], "MarkFollowVisited": [1], "RescheduleFollowVisit": [1, "2025-03-15"],
        "AddQuote": [{"customerId": 1, "quoteName": "一期报价", "quoteAmount": 8800, "quoteDate": "2025-03-02",
                      "version": "v1", "filePath": ""}],
        "DeleteQuote": [1], "GetDashboard": [], "GlobalSearch": ["华东"],
        "ListProjects": [{"Keyword": "", "Status": "执行中", "CustomerID": 1, "Page": 1, "PageSize": 10,
                          "IncludeDeleted": True}],
        "GetProjectDetail": [1], "SaveProject": [project], "DeleteProject": [1],
        "AddPaymentPlan": [{"projectId": 1, "planDate": "2025-04-01", "planAmount": 5000}], "DeletePaymentPlan": [1],
        "AddPaymentRecord": [{"projectId": 1, "realDate": "2025-04-02", "realAmount": 5000, "remark": "首款"}],
        "DeletePaymentRecord": [1],
        "AddProjectLog": [{"projectId": 1, "logTime": "2025-04-03 09:00:00", "content": "进场", "attachmentPath": ""}],
        "DeleteProjectLog": [1],
        "UploadProjectAttachment": [1, "seed.pdf"], "UploadCustomerAttachment": [1, "seed.pdf"],
        "ListProjectAttachments": [1], "OpenAttachment": ["attachment\\project\\1\\a.pdf"],
        "SaveAttachmentAs": ["attachment\\project\\1\\a.pdf", "copy.pdf"], "DeleteAttachment": [1],
        "CreateBackup": ["backups"], "RestoreBackup": ["backups"],
        "SelectFile": [{"title": "选择文件", "defaultDir": "", "defaultName": "",
                        "filters": [{"name": "表格", "pattern": "*.xlsx"}]}],
        "SaveFile": [{"title": "", "defaultName": "a.xlsx"}], "SelectDirectory": [{}], "SetClipboard": ["复制"],
        "CancelWork": ["page1.1"], "GetRunMode": [],
    }
    for name, args in calls.items():
        write(t, name, name + "\n" + json.dumps(args, ensure_ascii=False))
    # Near misses of the shapes the decoder refuses.
    write(t, "wrong-count", "Login\n[\"admin\"]")
    write(t, "wrong-type", "ToggleUserEnable\n[1.5]")
    write(t, "deep", "SelectFile\n" + "[" * 40 + "]" * 40)
    write(t, "not-json", "GetCustomer\n[1,")
    write(t, "big-int", "GetCustomer\n[9223372036854775808]")
    # A long call as a work, and the near misses of its trailing argument.
    write(t, "as-work", "ExportCustomers\n" + json.dumps(["a.xlsx", {"workId": "page1.2"}]))
    write(t, "work-bad-id", "ImportCustomers\n" + json.dumps(["a.xlsx", {"workId": "含 空格"}]))
    write(t, "work-not-object", "CreateBackup\n" + json.dumps(["backups", "page1.3"]))
    return len(calls) + 8


def time_seeds():
    t = "stored_time_fuzz"
    reset(t)
    texts = ["2025-03-01 08:30:00", "2025-03-01T08:30:00.123456+08:00", "2025-03-01 08:30:00-05:30",
             "2025-03-01T08:30:00Z", "2025-03-01 08:30", "2025-03-01", "2024-02-29T23:59:59.9999999z",
             "0000-01-01T00:00:00+00:01", "9999-12-31 23:59:59.999999", "2025-02-30", "2025-03-01T24:00:00Z"]
    for i, text in enumerate(texts):
        write(t, f"t{i:02d}", text)
    return len(texts)


def keyword_seeds():
    t = "keyword_search_fuzz"
    reset(t)
    # Held by most rows, by some, by none; pieces all held but not the keyword; letters LIKE does not
    # fold; the Kelvin sign and title case; wildcards, a quote, blanks; too short for the index.
    keywords = ["有限公司", "限公司", "科技有限", "无此名称", "abcd", "ABAB", "bcdy", "Ä", "äab", "É",
                "\u212a", "K", "\u01c5", "1380", "0013", "x%y", "a_b", "\"ab", "  ab  ", "ab", "k"]
    for i, keyword in enumerate(keywords):
        write(t, f"k{i:02d}", keyword)
    return len(keywords)


def sign_in_seeds():
    t = "sign_in_fuzz"
    reset(t)
    # An installation.json, then attempts: one byte (what to do, how far the clock moves), the name
    # and the address, each ended by NUL.
    def attempts(*steps):
        return "".join(chr(op) + name + "\0" + address + "\0" for op, name, address in steps)
    guesses = attempts(*[(0, "admin", "10.0.0.1"), (2, "admin", "10.0.0.1")] * 6)
    settings = {
        "none": "",
        "tight": '{"signInThrottle": {"delaySeconds": 0, "accountLockFailures": 1, "lockMinutes": 1}}',
        "loose": '{"signInThrottle": {"longestDelaySeconds": 600, "addressLockFailures": 10000}}',
        "out-of-range": '{"signInThrottle": {"lockMinutes": 0}}',
        "not-object": '{"signInThrottle": [1]}',
        "unknown": '{"signInThrottle": {"lockMinute": 5}}',
    }
    for name, text in settings.items():
        write(t, name, text + "\0" + guesses)
    write(t, "many-accounts", "\0" + attempts(*[(4 * i % 256, f"用户{i}", "10.0.0.9") for i in range(24)]))
    write(t, "success-between", "\0" + attempts((0, " admin ", "::1"), (2, "admin", "::1"), (0, "admin", "::1"),
                                                 (3, "admin", "::1"), (252, "admin", "::1")))
    return len(settings) + 2


def path_seeds():
    t = "attachment_path_fuzz"
    reset(t)
    paths = ["attachment\\project\\1\\a.pdf", "project/1/a.pdf", "customer\\2\\b c.txt", "customer/inside/1/a.pdf",
             "project/out/secret.txt", "project\\1\\dangling", "..\\velmora.db", "attachment/../velmora.db",
             "C:\\attachment\\x", "\\\\server\\share", "project/./1//a.pdf", "a\x00b", "文件 名.pdf",
             "  ..pdf  ", "con:*?\"<>|.txt"]
    for i, p in enumerate(paths):
        write(t, f"p{i:02d}", p)
    return len(paths)


def server_input_seeds():
    t = "server_input_fuzz"
    reset(t)
    # Upload names (a path, a Windows path, controls, a long name, bad UTF-8) and Cookie headers
    # (among others, quoted, repeated, several headers on lines of their own).
    inputs = ["报价单.pdf", "C:\\Users\\张三\\合同.docx", "../../etc/passwd", " .隐藏. ", "a\x01b\x7fc.txt",
              "报" * 130 + ".xlsx", "bad\udcff.txt", "a=1; velmora_session=abc; b=2",
              "velmora_session=\"q\"", "x=1\nvelmora_session=second", "velmora_session; =; ;;",
              "velmora_session=a; velmora_session=b"]
    for i, text in enumerate(inputs):
        write(t, f"s{i:02d}", text.encode("utf-8", "surrogateescape"))
    return len(inputs)


def zip_bytes(entries):
    """entries: (name, data or None for a directory, external attributes or None)."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, attr in entries:
            info = zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED if data else zipfile.ZIP_STORED
            if attr is not None:
                info.external_attr = attr
            z.writestr(info, data or b"")
    return buf.getvalue()


def database_bytes():
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "velmora.db")
        db = sqlite3.connect(path)
        db.execute("CREATE TABLE customer (id INTEGER PRIMARY KEY, name TEXT, owner_user_id INTEGER)")
        db.execute("INSERT INTO customer (name, owner_user_id) VALUES ('种子客户', 1)")
        db.commit()
        db.close()
        with open(path, "rb") as f:
            return f.read()


def newer_schema_version():
    """One above the newest schema version the program knows, read from its header."""
    with open(os.path.join(HERE, "..", "internal", "database", "schema_steps.h"), encoding="utf-8") as f:
        return int(re.search(r"kSchemaVersion = (\d+);", f.read()).group(1)) + 1


def ledger_bytes(edit=None, after=""):
    """A database of the first version of the program's schema, read from its header, with one
    customer row (the program brings it to the current version when it opens it); edit changes the
    statements first, after runs last."""
    with open(os.path.join(HERE, "..", "internal", "database", "schema.h"), encoding="utf-8") as f:
        header = f.read()
    statements = re.findall(r'R"\((.*?)\)"', header, re.S) + re.findall(r'"(CREATE INDEX [^"]*)"', header)
    if edit:
        statements = [edit(s) for s in statements]
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "velmora.db")
        db = sqlite3.connect(path)
        for statement in statements:
            db.execute(statement)
        db.execute("INSERT INTO customer (name, owner_user_id) VALUES ('种子客户', 1)")
        db.executescript(after)
        db.commit()
        db.close()
        with open(path, "rb") as f:
            return f.read()


def zip_seeds():
    t = "zip_extract_fuzz"
    reset(t)
    link = (stat.S_IFLNK | 0o777) << 16
    archives = {
        "plain": [("a.txt", b"hello", None), ("dir/", None, None), ("dir/b.bin", bytes(range(256)) * 4, None)],
        "stored": [("s.txt", b"", None)],
        "climb": [("../escaped", b"x", None)],
        "absolute": [("/tmp/escaped", b"x", None)],
        "link": [("l", b"../escaped", link)],
        "deep": [("a/b/c/d/e/f.txt", b"deep", None)],
        "empty": [],
    }
    for name, entries in archives.items():
        write(t, name, zip_bytes(entries))
    return len(archives)


def seal(plain):
    nonce = hashlib.sha256(plain).digest()[:12]  # fixed per seed, so the corpus is the same each run
    return b"ZVRBAK01" + nonce + AESGCM(hashlib.sha256(PASSPHRASE).digest()).encrypt(nonce, plain, None)


def package_seeds():
    t = "backup_package_fuzz"
    reset(t)
    archive = zip_bytes([("db/velmora.db", database_bytes(), None), ("attachment/", None, None),
                         ("attachment/project/1/a.txt", b"attached", None)])
    seeds = {
        "sealed-archive": b"\x01" + archive,  # sealed by the target: reaches the extraction and the checks
        "sealed-no-db": b"\x01" + zip_bytes([("attachment/x.txt", b"x", None)]),
        "sealed-climb": b"\x01" + zip_bytes([("db/velmora.db", database_bytes(), None), ("../x", b"x", None)]),
        "sealed-not-zip": b"\x01" + b"PK\x03\x04 not really",
        # Databases past the authentication: the ledger's own schema reaches the swap and the reopen;
        # a newer version and a missing column stop at the schema check.
        "sealed-ledger": b"\x01" + zip_bytes([("db/velmora.db", ledger_bytes(), None)]),
        "sealed-newer": b"\x01" + zip_bytes([("db/velmora.db", ledger_bytes(after="PRAGMA user_version = %d;" % newer_schema_version()), None)]),
        "sealed-no-column": b"\x01" + zip_bytes([("db/velmora.db", ledger_bytes(
            edit=lambda s: s.replace("  phone TEXT NOT NULL DEFAULT '',\n", "")), None)]),
        "package": b"\x00" + seal(archive),  # a whole package as a file: the magic, nonce and tag
        "package-wrong-magic": b"\x00" + b"ZVRBAK02" + seal(archive)[8:],
        "package-short": b"\x00" + b"ZVRBAK01" + b"\x00" * 20,
    }
    for name, data in seeds.items():
        write(t, name, data)
    return len(seeds)


def workbook_seeds():
    t = "workbook_reader_fuzz"
    reset(t)
    types = (b'<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
             b'content-types"><Default Extension="xml" ContentType="application/xml"/></Types>')
    rels = (b'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
            b'2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            b'relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    book = (b'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/'
            b'spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            b'<sheets><sheet name="\xe5\xae\xa2\xe6\x88\xb7" sheetId="1" r:id="rId1"/></sheets></workbook>')
    book_rels = (b'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                 b'package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/'
                 b'officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship '
                 b'Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
                 b'sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    shared = (b'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/'
              b'2006/main"><si><t>\xe5\xae\xa2\xe6\x88\xb7\xe5\x90\x8d\xe7\xa7\xb0</t></si>'
              b'<si><r><t>\xe5\x8d\x8e</t></r><r><t>\xe4\xb8\x9c</t></r></si></sst>')
    sheet = (b'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/'
             b'spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="inlineStr">'
             b'<is><t>phone</t></is></c></row><row r="3"><c r="A3" t="s"><v>1</v></c><c r="B3"><v>0.1</v></c>'
             b'<c r="C3"><v>13800001111</v></c><c r="D3" t="b"><v>1</v></c><c r="E3" t="e"><v>#N/A</v></c>'
             b'<c r="F3"><f>B3*2</f><v>0.2</v></c></row></sheetData></worksheet>')
    parts = [("[Content_Types].xml", types, None), ("_rels/.rels", rels, None), ("xl/workbook.xml", book, None),
             ("xl/_rels/workbook.xml.rels", book_rels, None), ("xl/sharedStrings.xml", shared, None),
             ("xl/worksheets/sheet1.xml", sheet, None)]
    seeds = {
        "workbook": zip_bytes(parts),
        "no-shared-strings": zip_bytes([p for p in parts if p[0] != "xl/sharedStrings.xml"]),
        "doctype": zip_bytes(parts[:-1] + [("xl/worksheets/sheet1.xml", b'<?xml version="1.0"?><!DOCTYPE x '
                                           b'[<!ENTITY a "aaaa">]><worksheet>&a;</worksheet>', None)]),
        "far-reference": zip_bytes(parts[:-1] + [("xl/worksheets/sheet1.xml", sheet.replace(b'r="C3"',
                                                                                             b'r="XFE3"'), None)]),
        "not-zip": b"PK\x03\x04 not a workbook",
        # One token past the cap: a row's attribute of 3 MiB, a shared string of 3 MiB. Deflated, a
        # few KiB each.
        "long-attribute": zip_bytes(parts[:-1] + [("xl/worksheets/sheet1.xml", sheet.replace(
            b'<row r="3">', b'<row r="3" spans="' + b"1" * (3 << 20) + b'">'), None)]),
        "long-shared-string": zip_bytes([p for p in parts if p[0] != "xl/sharedStrings.xml"] + [(
            "xl/sharedStrings.xml", shared.replace(b"<si><r>", b"<si><t>" + b"x" * (3 << 20) + b"</t></si><si><r>"),
            None)]),
        # A token within it, with cells after it: read in pieces that grow with it.
        "long-attribute-within-cap": zip_bytes(parts[:-1] + [("xl/worksheets/sheet1.xml", sheet.replace(
            b'<row r="3">', b'<row r="3" spans="' + b"1" * (3 << 19) + b'">'), None)]),
    }
    for name, data in seeds.items():
        write(t, name, data)
    return len(seeds)


def sheet_text_seeds():
    """Cell texts for the sheet writer, separated by 0x1E: plain, XML's special characters, escapes,
    controls, non-characters, astral code points and bytes that are not UTF-8."""
    t = "sheet_writer_fuzz"
    reset(t)
    seeds = {
        "texts": "客户名称\x1e  留白  \x1e_x0041_ _x005F_\x1e&<>\"'".encode(),
        "controls": b"a\x00b\x01\x08\x0b\x0c\x1f\r\n\t\x7f\x1e\xef\xbf\xbe\xef\xbf\xbf",
        "astral": "\U0001F600 \U00020000 \U0010FFFF".encode(),
        # Digits left open before a character the writer escapes: the two must not join into one escape.
        "open-escape": b"_x0041\x00\x1e_x0041\r\x1e_x004",
        "broken-utf8": b"\xff\x1e\xe4\xb8\x1e\xc0\xaf\x1e\xed\xa0\x80\x1e\xf4\x90\x80\x80\x1e\x80",
    }
    for name, data in seeds.items():
        write(t, name, data)
    return len(seeds)


def deflate_seeds():
    """Inputs for the parallel Deflate: a header of four bytes (threads and level, piece size,
    repeats), then the body that is repeated past a chunk border: sheet text, noise-like bytes,
    long runs."""
    t = "parallel_deflate_fuzz"
    reset(t)
    row = '<row r="7"><c r="A7" t="inlineStr"><is><t>长沙宝丰电气安装工程有限公司</t></is></c></row>'.encode()
    seeds = {
        "sheet-rows": b"\x03\x10\x00\x02" + row * 8,
        "noise": b"\x81\x00\x07\x05" + bytes((i * 7919 + 13) % 251 for i in range(3000)),
        "runs": b"\x02\xff\xff\x00" + b"\x00" * 600 + b"ab" * 300,
        "one-byte": b"\x00\x00\x00\x07" + b"z",
    }
    for name, data in seeds.items():
        write(t, name, data)
    return len(seeds)


if __name__ == "__main__":
    for make in (bridge_seeds, time_seeds, keyword_seeds, sign_in_seeds, path_seeds, server_input_seeds, zip_seeds,
                 package_seeds, workbook_seeds, sheet_text_seeds, deflate_seeds):
        print(make.__name__, make())
