// The sign-in screen is the first thing every start shows, so it comes with the entry (its
// files load beside it instead of after it); every other screen is its own chunk, fetched when
// its route is first visited.
import LoginView from '@/views/login/LoginView.vue'

const MainLayout = () => import('@/layout/MainLayout.vue')

export const routes = [
  {
    path: '/login',
    name: 'Login',
    component: LoginView,
    meta: { public: true, title: '登录' },
  },
  {
    path: '/',
    component: MainLayout,
    children: [
      { path: '', redirect: '/dashboard' },
      {
        path: 'dashboard',
        name: 'Dashboard',
        component: () => import('@/views/dashboard/DashboardView.vue'),
        meta: { title: '首页仪表盘', nav: 'dashboard' },
      },
      {
        path: 'customers',
        name: 'Customers',
        component: () => import('@/views/customers/CustomerListView.vue'),
        meta: { title: '客户档案', nav: 'customers' },
      },
      {
        path: 'customers/:id',
        name: 'CustomerDetail',
        component: () => import('@/views/customer-detail/CustomerDetailView.vue'),
        meta: { title: '客户详情', nav: 'customers' },
      },
      {
        path: 'projects',
        name: 'Projects',
        component: () => import('@/views/projects/ProjectListView.vue'),
        meta: { title: '项目台账', nav: 'projects' },
      },
      {
        path: 'projects/:id',
        name: 'ProjectDetail',
        component: () => import('@/views/project-detail/ProjectDetailView.vue'),
        meta: { title: '项目详情', nav: 'projects' },
      },
      {
        path: 'tools',
        name: 'Tools',
        component: () => import('@/views/tools/ToolsView.vue'),
        meta: { title: '系统工具', nav: 'tools' },
      },
      {
        path: 'about',
        name: 'About',
        component: () => import('@/views/about/AboutView.vue'),
        meta: { title: '关于', nav: 'about' },
      },
    ],
  },
  // An address that names no screen (a mistyped or outdated one) leads home instead of to a blank
  // page; signed out, the guard then sends it on to the sign-in screen.
  { path: '/:unknown(.*)*', redirect: '/dashboard' },
]
