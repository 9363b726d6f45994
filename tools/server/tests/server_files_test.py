#!/usr/bin/python3
"""Uploads and downloads of the team server through real TLS: every kind, with the desktop's
messages, and nothing left behind in the staging folder.

  server_files_test.py VELMORA_SERVER_EXE [unittest options]
"""
import json
import os
import sys
import tempfile
import unittest
from urllib.parse import quote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_harness import Client, Server  # noqa: E402
from server_tls_test import sign_in_admin  # noqa: E402

EXE = None
NOT_STAGED = "服务器模式下只能使用上传的文件或下载保存，不能指定服务器上的路径"
UPLOAD_GONE = "上传的文件已失效，请重新选择文件"
LONG_NAME = "华东区域二〇二五年第三季度设备采购与安装工程报价单（含税·最终确认版）"


def staged_files(data_dir):
    found = []
    for root, _, files in os.walk(os.path.join(data_dir, "server-staging")):
        found.extend(os.path.join(root, f) for f in files)
    return found


class FilesTest(unittest.TestCase):
    extra = ("--upload-limit-mb", "2")

    @classmethod
    def setUpClass(cls):
        data_dir = tempfile.mkdtemp(prefix="h-server-files-")
        # Backups in server mode need a pass phrase of the installation's own.
        with open(os.path.join(data_dir, "installation.json"), "w") as f:
            json.dump({"backupPassphrase": "团队服务器自己的备份密码-7Qx"}, f, ensure_ascii=False)
        cls.server = Server(EXE, *cls.extra, data_dir=data_dir)
        cls.data_dir = data_dir

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        import shutil
        shutil.rmtree(cls.data_dir, ignore_errors=True)

    def setUp(self):
        self.admin = Client(self.server)
        self.addCleanup(self.admin.close)
        sign_in_admin(self.admin)

    def upload(self, client, name, content):
        r, answer = client.upload(name, content)
        self.assertEqual(r.status, 200, answer)
        self.assertTrue(answer["result"].startswith("upload:"), answer)
        return answer["result"]

    def download(self, client, answer_envelope):
        r, data = client.request("GET", answer_envelope["download"])
        self.assertEqual(r.status, 200)
        self.assertIn("attachment;", r.getheader("Content-Disposition"))
        return r, data

    def envelope(self, client, name, *args):
        r, answer = client.call_raw(name, *args)
        self.assertNotIn("error", answer)
        return answer

    def customer(self, name="上传测试客户"):
        return self.admin.call("SaveCustomer", {"id": 0, "name": name})

    def test_attachment_upload_and_copy_download_round_trip(self):
        content = ("报价明细\n" * 2000).encode()
        for kind in ("customer", "project"):
            with self.subTest(kind):
                owner = self.customer()
                if kind == "project":
                    owner = self.admin.call("SaveProject", {"id": 0, "customerId": owner, "projectName": "上传项目"})
                handle = self.upload(self.admin, LONG_NAME + ".txt", content)
                op = "UploadCustomerAttachment" if kind == "customer" else "UploadProjectAttachment"
                result = self.admin.call(op, owner, handle)
                self.assertEqual(result["fileName"], LONG_NAME + ".txt")
                self.assertEqual(result["fileSize"], len(content))
                self.assertEqual(staged_files(self.data_dir), [])  # used, so removed
                # The handle was for one call.
                self.assertEqual(self.admin.error_of(op, owner, handle), UPLOAD_GONE)

                answer = self.envelope(self.admin, "SaveAttachmentAs", result["savePath"], "download:" + LONG_NAME + ".txt")
                self.assertTrue(answer["download"].startswith("/download/"))
                r, data = self.download(self.admin, answer)
                self.assertEqual(data, content)
                self.assertIn(quote(LONG_NAME, safe=""), r.getheader("Content-Disposition"))
                # Handed out once, then gone from the disk.
                r, _ = self.admin.request("GET", answer["download"])
                self.assertEqual(r.status, 404)
                self.assertEqual(staged_files(self.data_dir), [])

    def test_exports_and_template_are_downloads_and_an_export_imports_back(self):
        self.customer("导出导入客户甲")
        for op, name in (("ExportCustomers", "客户清单.xlsx"), ("ExportProjectSummary", "项目回款汇总.xlsx"),
                         ("DownloadCustomerImportTemplate", "客户导入模板.xlsx")):
            with self.subTest(op):
                answer = self.envelope(self.admin, op, "download:" + name)
                self.assertEqual(answer["result"]["filePath"], name)  # no server path shown
                _, data = self.download(self.admin, answer)
                self.assertTrue(data.startswith(b"PK"))
                if op == "ExportCustomers":
                    workbook = data
        self.assertEqual(staged_files(self.data_dir), [])
        handle = self.upload(self.admin, "客户清单.xlsx", workbook)
        result = self.admin.call("ImportCustomers", handle)
        self.assertGreaterEqual(result["success"] + result["failed"], 1, result)
        self.assertEqual(staged_files(self.data_dir), [])

    def test_backup_downloads_and_restores_from_an_upload(self):
        marker = self.customer("备份前的客户")
        answer = self.envelope(self.admin, "CreateBackup", "download:")
        self.assertTrue(answer["result"]["filePath"].startswith("velmora_backup_"))
        _, package = self.download(self.admin, answer)
        self.assertEqual(len(package), answer["result"]["fileSize"])
        self.admin.call("DeleteCustomer", marker)
        handle = self.upload(self.admin, answer["result"]["filePath"], package)
        bystander = Client(self.server)
        self.addCleanup(bystander.close)
        sign_in_admin(bystander)
        self.admin.call("RestoreBackup", handle)
        r, _ = bystander.call_raw("CurrentUserInfo")
        self.assertEqual(r.status, 403)
        self.assertEqual(staged_files(self.data_dir), [])
        # A restore ends every session, the restoring one too.
        r, _ = self.admin.call_raw("CurrentUserInfo")
        self.assertEqual(r.status, 403)
        self.admin.open_session()
        sign_in_admin(self.admin)
        names = [c["name"] for c in self.admin.call("ListCustomers", {"page": 1, "pageSize": 200})["list"]]
        self.assertIn("备份前的客户", names)

    def test_a_path_on_the_server_is_refused_for_every_file_argument(self):
        customer = self.customer()
        cases = [
            ("ImportCustomers", ["/etc/passwd"]),
            ("RestoreBackup", [self.data_dir + "/velmora.db"]),
            ("UploadCustomerAttachment", [customer, "/etc/hostname"]),
            ("UploadProjectAttachment", [1, "/etc/hostname"]),
            ("ExportCustomers", ["/tmp/h-server-export.xlsx"]),
            ("ExportProjectSummary", ["/tmp/h-server-export.xlsx"]),
            ("DownloadCustomerImportTemplate", ["/tmp/h-server-template.xlsx"]),
            ("CreateBackup", ["/tmp"]),
            ("SaveAttachmentAs", ["attachment\\customer\\1\\x.txt", "/tmp/h-server-copy.txt"]),
            ("ImportCustomers", ["download:x.xlsx"]),
            ("ExportCustomers", ["upload:0123"]),
        ]
        for op, args in cases:
            with self.subTest(op=op, args=args):
                self.assertEqual(self.admin.error_of(op, *args), NOT_STAGED)
        self.assertFalse(os.path.exists("/tmp/h-server-export.xlsx"))
        self.assertIn("不能打开附件", self.admin.error_of("OpenAttachment", "attachment\\customer\\1\\x.txt"))

    def test_empty_choices_answer_the_desktop_messages(self):
        customer = self.customer()
        cases = [
            ("ImportCustomers", [""], "请选择要导入的 Excel 文件"),
            ("RestoreBackup", [""], "请选择备份包"),
            ("UploadCustomerAttachment", [customer, ""], "请选择要上传的文件"),
            ("ExportCustomers", ["download:"], "请选择导出保存位置"),
            ("ExportProjectSummary", ["download:"], "请选择导出保存位置"),
            ("DownloadCustomerImportTemplate", ["download:"], "请选择保存位置"),
            ("CreateBackup", [""], "请选择备份输出目录"),
        ]
        for op, args, message in cases:
            with self.subTest(op):
                self.assertEqual(self.admin.error_of(op, *args), message)
        self.assertEqual(staged_files(self.data_dir), [])

    def test_an_uploaded_file_gets_the_same_checks_as_a_chosen_one(self):
        handle = self.upload(self.admin, "不是表格.xlsx", b"plain text, not a workbook")
        self.assertEqual(self.admin.error_of("ImportCustomers", handle), "无法打开 Excel 文件，请确认文件格式为 .xlsx")
        handle = self.upload(self.admin, "不是备份.zip", b"PK\x03\x04 not really")
        self.assertTrue(self.admin.error_of("RestoreBackup", handle).startswith("备份包"))
        self.assertEqual(staged_files(self.data_dir), [])

    def test_upload_limits_and_names(self):
        r, answer = self.admin.upload("太大的文件.bin", b"x" * (2 * 1024 * 1024 + 1))
        self.assertEqual((r.status, answer), (413, {"error": "上传的文件过大（上限 2 MB）"}))
        for name in ("", ".", "..", "/", "a/..", "\x01\x02"):
            with self.subTest(name=name):
                r, answer = self.admin.upload(name, b"abc")
                self.assertEqual((r.status, answer), (400, {"error": "上传文件名无效"}))
        # A name with a folder in it keeps only its last part.
        handle = self.upload(self.admin, "../../etc/报价单.txt", b"abc")
        result = self.admin.call("UploadCustomerAttachment", self.customer(), handle)
        self.assertEqual(result["fileName"], "报价单.txt")
        self.assertEqual(staged_files(self.data_dir), [])

    def test_uploads_and_downloads_belong_to_their_session(self):
        other = Client(self.server)
        self.addCleanup(other.close)
        sign_in_admin(other)
        handle = self.upload(self.admin, "a.txt", b"abc")
        self.assertEqual(other.error_of("UploadCustomerAttachment", self.customer(), handle), UPLOAD_GONE)
        answer = self.envelope(self.admin, "DownloadCustomerImportTemplate", "download:模板.xlsx")
        r, _ = other.request("GET", answer["download"])
        self.assertEqual(r.status, 404)
        # Signing out removes what the session had staged.
        self.assertNotEqual(staged_files(self.data_dir), [])
        self.admin.call("Logout")
        self.assertEqual(staged_files(self.data_dir), [])

    def test_staging_left_by_an_earlier_run_is_removed_at_start(self):
        leftover = os.path.join(self.data_dir + "-restart", "server-staging", "0123456789ab", "up-1")
        os.makedirs(leftover)
        with open(os.path.join(leftover, "旧文件.txt"), "w") as f:
            f.write("left behind")
        again = Server(EXE, data_dir=self.data_dir + "-restart")
        try:
            self.assertEqual(staged_files(again.data_dir), [])
        finally:
            again.stop(remove=False)
            import shutil
            shutil.rmtree(self.data_dir + "-restart", ignore_errors=True)


if __name__ == "__main__":
    EXE = sys.argv.pop(1)
    unittest.main()
