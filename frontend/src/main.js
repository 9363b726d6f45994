import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { createAppRouter } from './router/index.js'
import './styles/index.css'

// The kit's Chinese locale is provided by App.vue's config provider; its components and icons are
// imported where used (see vite.config.js), so nothing of the kit is installed globally here.
createApp(App).use(createPinia()).use(createAppRouter()).mount('#app')
