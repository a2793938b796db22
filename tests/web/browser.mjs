// Support for the browser tests of the web build: headless Chromium (WebGL 2 through SwiftShader)
// driven by playwright-core, against the built folder served on 127.0.0.1.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const site = process.env.BRELLOC_WEB_SITE || path.join(root, 'build-web/site');

const {chromium} = await import(path.join(root, 'web/node_modules/playwright-core/index.mjs'));
const {serve} = await import(path.join(root, 'web/serve.mjs'));

const chromiumFlags = [
  '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu-sandbox',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
  '--disable-quic',
];

// A copy of the built folder in a fresh temporary directory, changed by `change(dir)`.
export function siteCopy(change) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brelloc-site-'));
  fs.cpSync(site, dir, {recursive: true});
  change(dir);
  return dir;
}

// Serves `dir` on 127.0.0.1; returns {url, close}.
export async function serveSite(dir = site) {
  const server = await serve(dir, 0);
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// A fresh headless Chromium with its own profile; `extraFlags` are added to its command line.
// Returns {newPage, close}; newPage() gives {page, consoleErrors}, the console's errors and the
// page's uncaught exceptions as they come.
export async function launchBrowser(extraFlags = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brelloc-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.BRELLOC_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [...chromiumFlags, ...extraFlags],
  });
  let first = context.pages()[0];
  return {
    newPage: async () => {
      const page = first || (await context.newPage());
      first = null;
      const consoleErrors = [];
      page.on('console', (message) => {
        if (message.type() === 'error') consoleErrors.push(message.text());
      });
      page.on('pageerror', (error) => consoleErrors.push(String(error)));
      return {page, consoleErrors};
    },
    close: async () => {
      await context.close();
      fs.rmSync(profile, {recursive: true, force: true});
    },
  };
}

// Waits until the page's state is one of `states` and returns it.
export async function waitForState(page, states, timeout = 60000) {
  await page.waitForFunction((wanted) => window.brelloc && wanted.includes(window.brelloc.state), states, {timeout});
  return page.evaluate(() => window.brelloc.state);
}

// The message shown in the page: {kind, title, text}, or null when none is shown.
export function pageMessage(page) {
  return page.evaluate(() => {
    const box = document.getElementById('message');
    if (box.hidden) return null;
    return {
      kind: box.className.replace('panel', '').trim(),
      title: document.getElementById('message-title').textContent,
      text: document.getElementById('message-text').textContent,
    };
  });
}

// A PNG's pixels through ImageMagick: {width, height, rgb}, rgb holding 3 bytes a pixel, top row
// first.
export function pngPixels(png) {
  const input = Buffer.isBuffer(png) ? png : fs.readFileSync(png);
  const [width, height] = execFileSync('identify', ['-format', '%w %h', 'png:-'], {input}).toString().split(' ').map(Number);
  const rgb = execFileSync('convert', ['png:-', '-depth', '8', 'rgb:-'], {input, maxBuffer: 1 << 30});
  return {width, height, rgb};
}

// What the page shows of its canvas, as pngPixels gives it.
export async function canvasPixels(page) {
  return pngPixels(await page.locator('#canvas').screenshot());
}

// The peak signal-to-noise ratio of two pictures of the same size over their 8-bit RGB
// samples, in dB (Infinity when equal).
export function psnr(a, b) {
  if (a.width !== b.width || a.height !== b.height) throw new Error(`${a.width}x${a.height} against ${b.width}x${b.height}`);
  let sum = 0;
  for (let i = 0; i < a.rgb.length; i++) sum += (a.rgb[i] - b.rgb[i]) ** 2;
  return sum === 0 ? Infinity : 10 * Math.log10((255 * 255 * a.rgb.length) / sum);
}
