// Fills a browser host's ledger through the bridge, as the screens would, with dates counted from
// the machine's local today: the service takes "today" from the same clock.
import { ADMIN_PASSWORD } from './screens.js'

/** The local date `offset` days from today, as YYYY-MM-DD. */
export function localDate(offset = 0) {
  const day = new Date()
  day.setDate(day.getDate() + offset)
  const pad = (n) => String(n).padStart(2, '0')
  return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`
}

/** Signs the service in as the administrator, so that what follows is written as that user. */
export const signInService = (host) => host.call('Login', 'admin', ADMIN_PASSWORD)

export async function addCustomer(host, { name, contactName, phone, type = '工程客户', level = 'B', visits = [] }) {
  const id = await host.call('SaveCustomer', { name, contactName, phone, type, level, address: '', source: '', tags: '', remark: '' })
  for (const next of visits) {
    await host.call('AddFollow', {
      customerId: id,
      followType: '电话',
      content: next === '' ? '初次电话沟通，了解需求' : '电话回访，约定下次上门时间',
      nextVisitTime: next,
      attachmentPath: '',
    })
  }
  return id
}

export async function addProject(host, { customerId, projectName, contractNo, contractAmount, plans = [], records = [] }) {
  const id = await host.call('SaveProject', {
    customerId,
    projectName,
    contractNo,
    contractAmount,
    signDate: localDate(-90),
    status: '执行中',
    remark: '',
  })
  for (const [planDate, planAmount] of plans) await host.call('AddPaymentPlan', { projectId: id, planDate, planAmount })
  for (const [realDate, realAmount] of records) {
    await host.call('AddPaymentRecord', { projectId: id, realDate, realAmount, remark: '银行转账' })
  }
  return id
}

/**
 * A small business's ledger with visits and instalments due: six customers due for a visit (one
 * with two due follow-ups, one whose only due follow-up is older than a later one not yet due), a
 * project owing with an overdue instalment, one due today, one paid in full, one paid above its
 * contract, one owing with no plan. Answers the ids by name and the figures the dashboard shows.
 */
export async function fillDueLedger(host) {
  await signInService(host)
  const c = {}
  c.pujiang = await addCustomer(host, { name: '上海浦江精密机械制造有限公司', contactName: '张伟', phone: '13812345678', visits: [localDate(-12), localDate(3)] })
  c.xixi = await addCustomer(host, { name: '杭州西溪数字科技有限公司', contactName: '李娜', phone: '13900001111', visits: [localDate(-5), localDate(-1)] })
  c.hengyuan = await addCustomer(host, { name: '苏州工业园区恒远建设有限公司', contactName: '王强', phone: '13706665432', visits: [localDate(0)] })
  c.gangwu = await addCustomer(host, { name: '宁波港务物流集团有限公司', contactName: '陈静', phone: '057487651234', type: '商贸客户', visits: [localDate(-30)] })
  c.nanshan = await addCustomer(host, { name: '深圳南山智能装备股份有限公司', contactName: '欧阳晓峰', phone: '13600002222', visits: [localDate(-2)] })
  c.tianhe = await addCustomer(host, { name: '广州天河国际贸易有限公司', contactName: '赵敏', phone: '13500003333', type: '商贸客户', visits: [localDate(-7)] })
  c.jincheng = await addCustomer(host, { name: '成都高新区锦城软件开发有限公司', contactName: '黄磊', phone: '18980004444', type: '潜在客户', visits: [localDate(1)] })
  c.guanggu = await addCustomer(host, { name: '武汉光谷生物医药研究院有限公司', contactName: '周婷', phone: '02787005555', type: '维保客户' })
  c.yuntu = await addCustomer(host, { name: '北京中关村云图信息技术有限公司', contactName: '孙浩', phone: '13300006666', type: '潜在客户', visits: [''] })

  const p = {}
  p.line = await addProject(host, {
    customerId: c.pujiang, projectName: '浦江厂区二期自动化产线改造', contractNo: 'HT-2025-001', contractAmount: 1280000,
    plans: [[localDate(-20), 320000], [localDate(40), 960000]], records: [[localDate(-25), 100000]],
  })
  p.building = await addProject(host, {
    customerId: c.xixi, projectName: '西溪园区智慧楼宇弱电工程', contractNo: 'HT-2025-002', contractAmount: 86500.5,
    plans: [[localDate(0), 86500.5]],
  })
  p.curtain = await addProject(host, {
    customerId: c.hengyuan, projectName: '恒远大厦幕墙改造', contractNo: 'HT-2025-003', contractAmount: 450000,
    plans: [[localDate(-35), 450000]], records: [[localDate(-34), 450000]],
  })
  p.cold = await addProject(host, {
    customerId: c.gangwu, projectName: '港务仓储冷链监控系统', contractNo: 'HT-2025-004', contractAmount: 200000,
    plans: [[localDate(1), 50000]],
  })
  p.mes = await addProject(host, {
    customerId: c.nanshan, projectName: '南山装备 MES 系统实施', contractNo: 'HT-2025-005', contractAmount: 96000,
    records: [[localDate(-10), 120000]],
  })
  p.docs = await addProject(host, {
    customerId: c.tianhe, projectName: '天河外贸单证管理系统', contractNo: 'HT-2025-006', contractAmount: 30000,
  })

  return {
    customers: c,
    projects: p,
    // Owing: 1,180,000 (line) + 86,500.5 (building) + 200,000 (cold) + 30,000 (docs); the curtain
    // wall is paid in full and the MES project paid above its contract.
    counters: ['6', '2', '9', '¥149.7万'],
  }
}

/** A ledger where nothing has fallen due yet: one customer to visit and one instalment, both tomorrow. */
export async function fillNothingDueLedger(host) {
  await signInService(host)
  const customerId = await addCustomer(host, { name: '成都高新区锦城软件开发有限公司', contactName: '黄磊', phone: '18980004444', visits: [localDate(1)] })
  await addProject(host, {
    customerId, projectName: '锦城软件园机房改造', contractNo: 'HT-2025-101', contractAmount: 9999.5,
    plans: [[localDate(1), 9999.5]],
  })
  return { counters: ['0', '0', '1', '¥9,999.5'] }
}
