// The web build's folder size and its load time in the test browser (headless Chromium with
// SwiftShader, served on 127.0.0.1): from the start of the navigation until the page is ready to
// start the show (program compiled, every data file in its memory), and from Run until the
// show's first frame (its loading behind the bar, the two black seconds, the music decoded), at
// the page size SIZE (default 1280x720), over RUNS fresh browsers without a cache. Run after
// scripts/web: node bench/web_load.mjs [RUNS] [SIZE]
import {execFileSync} from 'node:child_process';
import {launchBrowser, serveSite, site, waitForState} from '../tests/web/browser.mjs';

const runs = Number(process.argv[2] || 5);
const [width, height] = (process.argv[3] || '1280x720').split('x').map(Number);
const bytes = Number(execFileSync('du', ['-sb', site]).toString().split('\t')[0]);
console.log(`folder ${site}: ${(bytes / 1048576).toFixed(2)} MiB`);
const server = await serveSite(site);
const times = [], starts = [];
for (let run = 0; run < runs; run++) {
  const browser = await launchBrowser(['--autoplay-policy=no-user-gesture-required']);
  const {page} = await browser.newPage();
  await page.setViewportSize({width, height});
  await page.goto(server.url + '?fullscreen=0');
  if ((await waitForState(page, ['ready', 'failed'])) !== 'ready') throw new Error('the page did not get ready');
  times.push(await page.evaluate(() => window.brelloc.readyMs));
  const run0 = await page.evaluate(() => performance.now());
  await page.click('#run');
  await page.waitForFunction(() => window.brelloc.module._webFramesShown() > 0, null, {timeout: 120000});
  starts.push((await page.evaluate(() => performance.now())) - run0);
  await browser.close();
}
await server.close();
const report = (what, values) => {
  values.sort((a, b) => a - b);
  console.log(`${what}, ms: median ${values[Math.floor(runs / 2)].toFixed(0)}, ` +
              `min ${values[0].toFixed(0)}, max ${values[runs - 1].toFixed(0)} (${runs} runs)`);
};
report('load until ready', times);
report(`Run until the show's first frame at ${width}x${height}`, starts);
