// The web build's folder size and its load time in the test browser (headless Chromium with
// SwiftShader, served on 127.0.0.1): from the start of the navigation until the page is ready to
// start the show (program compiled, every data file in its memory), over RUNS fresh browsers
// without a cache. Run after scripts/web: node bench/web_load.mjs [RUNS]
import {execFileSync} from 'node:child_process';
import {launchBrowser, serveSite, site, waitForState} from '../tests/web/browser.mjs';

const runs = Number(process.argv[2] || 5);
const bytes = Number(execFileSync('du', ['-sb', site]).toString().split('\t')[0]);
console.log(`folder ${site}: ${(bytes / 1048576).toFixed(2)} MiB`);
const server = await serveSite(site);
const times = [];
for (let run = 0; run < runs; run++) {
  const browser = await launchBrowser();
  const {page} = await browser.newPage();
  await page.goto(server.url);
  if ((await waitForState(page, ['ready', 'failed'])) !== 'ready') throw new Error('the page did not get ready');
  times.push(await page.evaluate(() => window.brelloc.readyMs));
  await browser.close();
}
await server.close();
times.sort((a, b) => a - b);
console.log(`load until ready, ms: median ${times[Math.floor(runs / 2)].toFixed(0)}, ` +
            `min ${times[0].toFixed(0)}, max ${times[runs - 1].toFixed(0)} (${runs} runs)`);
