import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'
import * as icons from '@element-plus/icons-vue'

// Unit tests format local times; they are written for a zone eight hours ahead of UTC.
// Set before the test workers start so every worker inherits it; builds are left alone.
if (process.env.VITEST) process.env.TZ = 'Asia/Shanghai'

// Resolves a template tag such as <Odometer /> to the kit's icon of that name, so any screen can use
// the icons by their own names while only the icons actually used end up in the bundle.
const iconNames = new Set(Object.keys(icons).filter((name) => /^[A-Z]/.test(name)))
const elementPlusIconsResolver = () => ({
  type: 'component',
  resolve: (name) => (iconNames.has(name) ? { name, from: '@element-plus/icons-vue' } : undefined),
})

export default defineConfig({
  // The program serves the page from its own origin root, so every reference starts with "/assets/".
  base: '/',
  plugins: [
    vue(),
    // Kit components and icons are imported where a template uses them, with their style files,
    // so each chunk carries only what its screen shows.
    Components({
      dirs: [],
      dts: false,
      resolvers: [ElementPlusResolver({ importStyle: 'css' }), elementPlusIconsResolver()],
    }),
  ],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    // The page runs under a policy that allows images from its own origin (and data: only for the
    // page icon), so every image must be a file rather than an inlined data URI.
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    emptyOutDir: true,
    rollupOptions: {
      output: {
        // Screens keep their own names; code that several screens share goes into "shared" chunks
        // instead of borrowing the name of whichever module happened to come first.
        chunkFileNames: (chunk) =>
          chunk.isDynamicEntry ? 'assets/[name]-[hash].js' : 'assets/shared-[hash].js',
        // A style file is named after its chunk; those of shared chunks get the same treatment.
        assetFileNames: (asset) => {
          const name = asset.names?.[0] ?? ''
          if (name.endsWith('.css') && !/^(index|\w+View|\w+Layout)\.css$/.test(name)) {
            return 'assets/shared-[hash][extname]'
          }
          return 'assets/[name]-[hash][extname]'
        },
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.js'],
    setupFiles: ['./test/setup.js'],
    // Left to Node, the kit would get the validator package's CommonJS exports object instead of its
    // class; every form rule would then throw inside the kit and count as passed. Run through Vite,
    // the kit gets the class, so a rule that fails in the window also fails in a test.
    server: { deps: { inline: ['element-plus'] } },
    env: { TZ: 'Asia/Shanghai' },
    // A screen test that mounts the kit's dialogs takes about a second alone and several when every
    // core is busy; the limit only guards against a test that hangs.
    testTimeout: 20_000,
  },
})
