// The page's still pictures against the desktop's: at a table of song positions, the picture the
// page shows for ?still=S&size=WxH (the shader renderer on WebGL 2, SwiftShader) equals the one
// `brelloc-capture --renderer shaders --still S --size WxH` writes (the same renderer on Mesa's
// llvmpipe) within PSNR 30 dB, what two rasterisers may differ.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFile} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {promisify} from 'node:util';
import {launchBrowser, serveSite, site, root, waitForState, pageMessage, canvasPixels, pngPixels, psnr} from './browser.mjs';

const capture = process.env.BRELLOC_CAPTURE || path.join(root, 'build/brelloc-capture');
const size = '640x360';
const leastPsnr = 30;  // dB
// The opening's swarm (where the web build's flow picture decodes within a step of the
// desktop's), the invitation text over the ring tunnel, and the metaballs behind the logo. Each
// still runs every frame before it, so later positions cost more.
const positions = ['1.3', '4.6', '6.5'];

// The desktop's pictures, made one after another while the browser draws its own; resolves to
// the PNG of each position.
async function capturePictures() {
  const pictures = {};
  for (const position of positions) {
    pictures[position] = path.join(dir, `capture-${position}.png`);
    const options = ['--renderer', 'shaders', '--still', position, '--size', size, '--out', pictures[position]];
    await promisify(execFile)(capture, options, {cwd: root});
  }
  return pictures;
}

let browser, server, dir, captures;
before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brelloc-stills-'));
  captures = capturePictures();
  captures.catch(() => {});
  browser = await launchBrowser();
  server = await serveSite(site);
});
after(async () => {
  await browser.close();
  await server.close();
  fs.rmSync(dir, {recursive: true, force: true});
});

for (const position of positions) {
  test(`the still at ${position} is the desktop's picture`, async () => {
    const {page, consoleErrors} = await browser.newPage();
    try {
      await page.goto(`${server.url}?still=${position}&size=${size}`);
      assert.equal(await waitForState(page, ['still', 'failed', 'ended'], 400000), 'still',
                   JSON.stringify(await pageMessage(page)));
      const shown = await canvasPixels(page);
      const desktop = pngPixels((await captures)[position]);
      const ratio = psnr(shown, desktop);
      console.log(`still ${position}: PSNR ${ratio.toFixed(1)} dB`);
      assert.ok(ratio >= leastPsnr, `PSNR ${ratio.toFixed(1)} dB`);
      assert.deepEqual(consoleErrors, []);
    } finally {
      await page.close();
    }
  });
}
