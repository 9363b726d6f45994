-- Rows of every kind, written through the triggers of the derived tables, with edits and removals
-- so that ids have gaps and the running figures were changed more than once.
INSERT INTO sys_user (username, password_hash, role, enable) VALUES
  ('zhangsan', '$2a$10$abcdefghijklmnopqrstuuJ0m2pC0sM2c6P0dqA2k0b1cQeQkG1Xy', 'staff', 1),
  ('lisi', '$2a$10$abcdefghijklmnopqrstuuJ0m2pC0sM2c6P0dqA2k0b1cQeQkG1Xz', 'staff', 0),
  ('departed', '$2a$10$abcdefghijklmnopqrstuuJ0m2pC0sM2c6P0dqA2k0b1cQeQkG1X0', 'staff', 1);
DELETE FROM sys_user WHERE username = 'departed';
INSERT INTO customer (name, type, contact_name, phone, address, source, tags, level, owner_user_id, remark) VALUES
  ('北京星河科技有限公司', '正式客户', '王经理', '13800000001', '北京市海淀区', '展会', '重点,华北', 'A', 2, '年度大客户'),
  ('Quantum Widgets Ltd', '潜在客户', 'Alice CHEN', '+86 21 5555 0101', 'Shanghai', 'Web', '', 'B', 3, ''),
  ('已作废的客户', '潜在客户', '赵六', '13900000003', '', '', '', 'C', 2, ''),
  ('管理员自己的客户', '正式客户', '', '', '', '', '', 'C', 1, ''),
  ('将被删除的客户', '潜在客户', '钱七', '13700000005', '', '', '', 'C', 2, '');
UPDATE customer SET is_delete = 1 WHERE name = '已作废的客户';
UPDATE customer SET name = '北京星河科技股份有限公司', level = 'A' WHERE id = 1;
INSERT INTO customer_follow (customer_id, follow_type, content, next_visit_time, attachment_path, create_user_id) VALUES
  (1, '电话', '初次沟通', '2025-03-10', '', 2),
  (1, '上门', '演示产品', '2025-02-01', 'customer/1/20250120101010_纪要.docx', 2),
  (1, '微信', '寄送资料', '', '', 2),
  (2, '邮件', 'Sent the quote', '2025-04-01', '', 3),
  (3, '电话', '客户不再需要', '2025-01-05', '', 2),
  (5, '电话', '将随客户删除', '2025-06-01', '', 2),
  (2, '电话', '撤回的记录', '2024-12-24', '', 3);
UPDATE customer_follow SET next_visit_time = '2025-02-15' WHERE id = 2;
DELETE FROM customer_follow WHERE id = 7;
INSERT INTO customer_quote (customer_id, quote_name, quote_amount, quote_date, version, file_path, create_user_id) VALUES
  (1, '一期报价', 98000.5, '2025-01-02', 'V1', '', 2),
  (1, '一期报价', 95000, '2025-01-09', 'V2', 'customer/1/20250109090909_报价.xlsx', 2),
  (2, 'Widget quote', 12.34, '2025-02-02', 'V1', '', 3);
INSERT INTO project (customer_id, project_name, contract_no, contract_amount, sign_date, owner_user_id, status, remark) VALUES
  (1, '星河 ERP 实施', 'HT-2025-001', 100000.5, '2025-01-10', 2, '执行中', '分两期'),
  (2, 'Widget Portal', 'QW-7', 0.3, '2025-02-10', 3, '洽谈中', ''),
  (3, '作废客户的项目', '', 5000, '', 2, '已终止', ''),
  (5, '客户已删除的项目', 'DEL-1', 800, '2025-03-01', 2, '执行中', ''),
  (4, '撤回的项目', '', 1, '', 1, '洽谈中', '');
UPDATE project SET is_delete = 1 WHERE id = 3;
DELETE FROM project WHERE id = 5;
INSERT INTO project_payment_plan (project_id, plan_date, plan_amount) VALUES
  (1, '2025-01-15', 50000), (1, '2024-12-01', 50000.5), (2, '2025-05-01', 0.3), (4, '2025-03-15', 800), (3, '2025-02-01', 5000);
UPDATE project_payment_plan SET plan_date = '2025-01-31' WHERE id = 1;
INSERT INTO project_payment_record (project_id, real_date, real_amount, remark) VALUES
  (1, '2025-01-16', 30000.25, '首付款'), (1, '2025-01-20', 0.1, ''), (1, '2025-01-21', 0.2, ''),
  (2, '2025-05-02', 0.3, 'paid in full'), (4, '2025-03-16', 900, '多付'), (1, '2025-01-22', 7, '录错');
UPDATE project_payment_record SET real_amount = 20000.25 WHERE id = 1;
DELETE FROM project_payment_record WHERE id = 6;
INSERT INTO project_log (project_id, content, attachment_path, create_user_id) VALUES
  (1, '启动会', '', 2), (1, '完成需求调研', 'project/1/20250115080000_调研.pdf', 2), (2, 'Kick-off', '', 3);
INSERT INTO project_attachment (project_id, file_name, save_path, file_size) VALUES
  (1, '合同扫描件.pdf', 'project/1/20250110120000_合同扫描件.pdf', 204800),
  (2, 'drawings.docx', 'project/2/20250210120000_drawings.docx', 5120);
DELETE FROM customer WHERE id = 5;
