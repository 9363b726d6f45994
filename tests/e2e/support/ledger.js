// Filling the ledger through the bridge the way a tool would, and signing in as any account. The
// back end has one signed-in user for all callers, so a helper that signs in here also changes who
// the page acts as: seed first, then sign the page in.
import { ADMIN_PASSWORD, signIn, waitForRoute } from './screens.js'

export const STAFF_PASSWORD = 'staff8Pw'

/** Signs the bridge in as the administrator. */
export const asAdmin = (host) => host.call('Login', 'admin', ADMIN_PASSWORD)

/** Creates a staff account (if it is not there yet) and signs the bridge in as it. */
export async function asStaff(host, username) {
  await asAdmin(host)
  const users = await host.call('ListUsers')
  if (!users.some((user) => user.username === username)) await host.call('CreateUser', username, STAFF_PASSWORD, 'staff')
  return host.call('Login', username, STAFF_PASSWORD)
}

/** Saves the customers as whoever is signed in; answers their ids in the same order. */
export async function addCustomers(host, customers) {
  const ids = []
  for (const customer of customers) ids.push(await host.call('SaveCustomer', { id: 0, ...customer }))
  return ids
}

/** The answers the next native file dialogs give, in order ('' for a cancelled one). */
export async function scriptDialogs(host, answers) {
  const response = await fetch(`${host.url}test/dialogs`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': host.token },
    body: JSON.stringify(answers),
  })
  if (response.status !== 200) throw new Error(`test/dialogs: HTTP ${response.status} ${await response.text()}`)
}

/** Signs the page in through the sign-in screen with any account. */
export async function signInAs(page, username, password) {
  await signIn.username(page).fill(username)
  await signIn.password(page).fill(password)
  await signIn.button(page).click()
  await waitForRoute(page, '/dashboard')
  await page.locator('.app-shell').waitFor()
}

// Realistic names for screenshots and the benchmark: cities, trades and the forms companies take.
const CITIES = ['杭州', '宁波', '苏州', '南京', '合肥', '上海', '无锡', '绍兴', '温州', '常州']
const TRADES = ['建设', '机电', '暖通', '电梯', '消防', '装饰', '环保', '物业', '智能科技', '钢结构']
const FORMS = ['有限公司', '工程有限公司', '集团有限公司', '股份有限公司']
const SURNAMES = ['王', '李', '张', '刘', '陈', '杨', '赵', '黄', '周', '吴']
const TYPES = ['潜在客户', '工程客户', '商贸客户', '维保客户']
const SOURCES = ['老客户转介绍', '展会', '官网咨询', '招投标', '']

/** The i-th made-up customer; every seventh has a name long enough to be cut in the table. */
export function sampleCustomer(i) {
  const city = CITIES[i % CITIES.length]
  const trade = TRADES[Math.floor(i / CITIES.length) % TRADES.length]
  const form = FORMS[i % FORMS.length]
  const long = i % 7 === 3 ? '长三角区域城市更新与既有建筑节能改造' : ''
  return {
    name: `${city}${long}${trade}${form}${i > 99 ? i : ''}`,
    type: TYPES[i % TYPES.length],
    contactName: `${SURNAMES[i % SURNAMES.length]}${i % 2 ? '经理' : '工'}`,
    phone: i % 9 === 4 ? '' : `13${String(800000000 + i * 7919).slice(0, 9)}`,
    address: `${city}市${trade}路${(i % 90) + 10}号`,
    source: SOURCES[i % SOURCES.length],
    tags: i % 3 ? '重点,回款及时' : '',
    level: ['A', 'B', 'C'][i % 3],
    remark: '',
  }
}
