// A small, realistic ledger for the project screens: an administrator's customers and a few dozen
// projects with plans and payments, and a staff member with customers and projects of his own.
// Everything goes in through the service, as the screens would put it there.
import { addCustomers as saveCustomers, asAdmin, scriptDialogs, signInAs } from './ledger.js'

// The sign-in and the scripted file dialogs are the shared ones; named here too so a test of the
// project screens imports its helpers from one place.
export { signInAs, scriptDialogs as queueDialogAnswers }

export const STAFF = Object.freeze({ username: 'xiaowang', password: 'qiuShi2026' })

export const LONG_PROJECT_NAME = '华东区域城市更新示范片区综合管廊及地下空间开发利用一期工程'
export const LONG_CUSTOMER_NAME = '上海浦江城市建设投资发展（集团）股份有限公司第三工程分公司'

const ADMIN_CUSTOMERS = [
  LONG_CUSTOMER_NAME, '华东建设集团', '滨海物业管理有限公司', '杭州云栖科技有限公司', '南京紫金置业', '苏州工业园区市政公司',
  '宁波港口机械厂', '合肥新城开发有限公司',
]
const PLACES = ['滨江花园', '世纪广场', '滨湖新区', '高新产业园', '老城区', '临港物流园', '西湖文化馆', '东站枢纽']
const WORKS = ['幕墙工程', '弱电智能化改造', '消防维保', '屋面防水', '景观绿化', '空调机房改造', '地下车库照明', '电梯更新']
const STATES = ['执行中', '洽谈中', '已完工', '执行中', '暂停']

const addCustomers = (host, names) => saveCustomers(host, names.map((name) => ({ name, type: '工程客户', level: 'B' })))

/** Creates one project with the given payments ([date, amount] pairs); answers its id. */
export async function addProject(host, fields, payments = []) {
  const id = await host.call('SaveProject', { id: 0, contractNo: '', signDate: '', remark: '', status: '执行中', ...fields })
  for (const [date, amount] of payments) {
    await host.call('AddPaymentRecord', { projectId: id, realDate: date, realAmount: amount, remark: '银行转账' })
  }
  return id
}

/**
 * Fills the ledger; answers the ids the tests need. Leaves the service signed in as the
 * administrator.
 */
export async function seedLedger(host, { adminProjects = 32 } = {}) {
  await asAdmin(host)
  await host.call('CreateUser', STAFF.username, STAFF.password, 'staff')
  const customers = await addCustomers(host, ADMIN_CUSTOMERS)
  const adminProjectIds = []
  for (let i = 0; i < adminProjects; i += 1) {
    const contract = 20000 + ((i * 7919) % 40) * 12500
    const paidShare = [0, 0.3, 0.5, 1, 1.2][i % 5]
    const payments = paidShare ? [[`2026-0${1 + (i % 9)}-15`, Math.round(contract * paidShare * 100) / 100]] : []
    const name = i === 3 ? LONG_PROJECT_NAME : `${PLACES[i % PLACES.length]}${WORKS[(i * 3) % WORKS.length]}${i > 15 ? '（二期）' : ''}`
    adminProjectIds.push(
      await addProject(
        host,
        {
          customerId: customers[i % customers.length],
          projectName: name,
          contractNo: `HT-2026-${String(100 + i).padStart(3, '0')}`,
          contractAmount: contract,
          signDate: `2026-0${1 + (i % 9)}-0${1 + (i % 8)}`,
          status: STATES[i % STATES.length],
        },
        payments,
      ),
    )
  }

  await host.call('Login', STAFF.username, STAFF.password)
  const [staffCustomer] = await addCustomers(host, ['小王的老客户·丽水建材'])
  const staffProjectIds = []
  for (const [name, contract] of [['丽水仓库货架安装', 38000], ['丽水门店装修', 126000], ['缙云展厅灯光', 9800], ['青田别墅智能家居', 56000]]) {
    staffProjectIds.push(await addProject(host, { customerId: staffCustomer, projectName: name, contractAmount: contract, status: '执行中' }))
  }
  await asAdmin(host)
  return { customers, adminProjectIds, staffCustomer, staffProjectIds }
}

/** The file dialogs the page asked the host for so far, with their titles and filters. */
export async function askedDialogs(host) {
  const response = await fetch(`${host.url}test/dialogs`, { headers: { 'X-Bridge-Token': host.token } })
  if (response.status !== 200) throw new Error(`reading the dialogs: HTTP ${response.status}`)
  return response.json()
}
