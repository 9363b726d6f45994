import { createApp, nextTick } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { createAppRouter } from './router/index.js'
import { followSessionEnd } from './router/sessionEnd.js'
import './styles/index.css'

// The kit's Chinese locale is provided by App.vue's config provider; its components and icons are
// imported where used (see vite.config.js), so nothing of the kit is installed globally here.
const router = createAppRouter()
const pinia = createPinia()
followSessionEnd(router, pinia)
createApp(App).use(pinia).use(router).mount('#app')

// The desktop host waits for the first screen to be drawn before it starts work that screen does
// not need; the event says the screen is in the document, and the host waits for its frame.
router
  .isReady()
  .then(() => nextTick())
  .then(() => window.dispatchEvent(new Event('velmora:first-screen')))
