import { fileURLToPath } from 'node:url';
import { defineConfig, loadEnv } from 'vite';

// The build output becomes the program's compiled-in asset table: every file must be a
// real file with a hashed name, the page refers to them by relative paths, and nothing
// may be inlined (the content policy allows no inline script and no data-address fonts).
const fontName = /^Tajawal_\d+(\w+)\.ttf$/;

// The built-in server origin and the program's version are each set in one place (the Makefile, and
// CMake's project version), which the Makefile hands to every page build.
const ORIGIN_KEY = 'VITE_QUORVEL_SERVER_ORIGIN';
const VERSION_KEY = 'VITE_QUORVEL_VERSION';

const config = {
  base: './',
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        assetFileNames(info) {
          const name = info.names?.[0] ?? info.name ?? '';
          const font = fontName.exec(name);
          if (font) return `assets/Tajawal-${font[1]}-[hash][extname]`;
          return 'assets/[name]-[hash][extname]';
        },
      },
    },
  },
  // The page's unit tests live beside the other tests, in tests/ui.
  test: {
    dir: fileURLToPath(new URL('../tests/ui', import.meta.url)),
    include: ['**/*.test.js'],
    environment: 'jsdom',
    // A test waits for the page's own events, never for the clock: on a loaded machine jsdom may
    // take many times its usual time, and only a hang should fail.
    testTimeout: 120000,
    hookTimeout: 120000,
    // An origin and a version of the tests' own, so that no test depends on the release's.
    env: { [ORIGIN_KEY]: 'https://shop.example.test', [VERSION_KEY]: '9.8.0' },
  },
  server: { fs: { allow: ['..'] } },
};

export default defineConfig(({ command, mode }) => {
  if (command === 'build') {
    const env = loadEnv(mode, fileURLToPath(new URL('.', import.meta.url)), 'VITE_QUORVEL_');
    for (const [key, what] of [[ORIGIN_KEY, 'the server origin'], [VERSION_KEY, 'the version']]) {
      if (!env[key]) {
        throw new Error(`${key} is not set: the page shows ${what} and cannot be built without it `
          + '(build the page with `make ui`, `make build` or `make app`, which give it)');
      }
    }
  }
  return config;
});
