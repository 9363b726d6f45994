// The longest values the forms take, put in through the bridge as the screens would: names at
// their length limits and amounts of ¥999,999,999.99, on a customer and projects that fall due
// today, so they show on the dashboard, at the head of both lists, in the search and on the details.
import { localDate } from './dueLedger.js'

export const MAX_AMOUNT = 999999999.99

// 100 characters each (the limits of the customer and project name fields).
export const LONGEST_CUSTOMER_NAME = '长三角一体化示范区城市更新与既有建筑节能改造工程建设投资发展（集团）股份有限公司第三工程分公司'.padEnd(100, '华东区域分部')
export const LONGEST_PROJECT_NAME = '华东区域城市更新示范片区综合管廊及地下空间开发利用一期工程施工总承包（含机电安装与智能化系统集成）'.padEnd(100, '二期扩建')
/** Words of both names that a search finds them by. */
export const LONG_NAME_KEYWORD = '长三角一体化示范区'

const repeat = (text, length) => text.repeat(Math.ceil(length / text.length)).slice(0, length)

/**
 * Adds, as whoever the bridge is signed in as: the customer (every field at its limit, a visit due
 * today, a quotation of the largest amount) and two projects: one of the largest contract owing it
 * all with an instalment due, one paid all but a cent. Answers their ids.
 */
export async function addLongValues(host) {
  const customerId = await host.call('SaveCustomer', {
    id: 0,
    name: LONGEST_CUSTOMER_NAME,
    type: '工程客户',
    level: 'A',
    contactName: repeat('欧阳', 50),
    phone: repeat('0571-8888 6666 ', 30),
    address: repeat('浙江省杭州市滨江区长河街道江南大道', 200),
    source: repeat('老客户转介绍', 50),
    tags: repeat('重点,回款及时,', 100),
    remark: repeat('年度框架协议客户，按季度对账结算。', 500),
  })
  await host.call('AddFollow', {
    customerId,
    followType: '上门',
    content: repeat('现场踏勘并确认二期施工范围，约定下周提交深化设计方案与报价。', 1000),
    nextVisitTime: localDate(0),
    attachmentPath: '',
  })
  await host.call('AddQuote', {
    customerId,
    quoteName: repeat('综合管廊机电安装及智能化系统集成报价单', 100),
    quoteAmount: MAX_AMOUNT,
    quoteDate: localDate(-3),
    version: repeat('V12-修订', 20),
    filePath: '',
  })
  const owing = await host.call('SaveProject', {
    id: 0,
    customerId,
    projectName: LONGEST_PROJECT_NAME,
    contractNo: repeat('HT-2026-ZH-0001-', 50),
    contractAmount: MAX_AMOUNT,
    signDate: localDate(-120),
    status: '执行中',
    remark: repeat('甲方要求分三期回款，每期验收后十五个工作日内付款。', 500),
  })
  await host.call('AddPaymentPlan', { projectId: owing, planDate: localDate(-1), planAmount: MAX_AMOUNT })
  await host.call('AddProjectLog', { projectId: owing, content: repeat('完成综合管廊主体结构验收。', 1000), attachmentPath: '' })
  const paid = await host.call('SaveProject', {
    id: 0,
    customerId,
    projectName: `${LONGEST_PROJECT_NAME.slice(0, 96)}（二期）`,
    contractNo: repeat('HT-2026-ZH-0002-', 50),
    contractAmount: MAX_AMOUNT,
    signDate: localDate(-200),
    status: '已完工',
    remark: '',
  })
  await host.call('AddPaymentPlan', { projectId: paid, planDate: localDate(0), planAmount: MAX_AMOUNT })
  await host.call('AddPaymentRecord', { projectId: paid, realDate: localDate(-2), realAmount: 999999999.98, remark: repeat('银行转账（对公账户）', 200) })
  return { customerId, owing, paid }
}
