// Every way the web build can fail gives a message in the page, never a blank page: missing or
// damaged data files, a missing program file, a bad address, no WebGL 2, sound refused; a picture
// cut short is a warning, and the show goes on.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {launchBrowser, serveSite, siteCopy, site, waitForState, pageMessage} from './browser.mjs';

let browser;
before(async () => {
  browser = await launchBrowser(['--autoplay-policy=no-user-gesture-required']);
});
after(async () => {
  await browser.close();
});

// Serves a changed copy of the built folder, opens `query` and presses Run when the page gets
// ready; returns the page's message once it has failed.
async function failureOf(change, query = '?fullscreen=0') {
  const dir = siteCopy(change);
  const server = await serveSite(dir);
  const {page} = await browser.newPage();
  try {
    await page.goto(server.url + query);
    if ((await waitForState(page, ['ready', 'failed'])) === 'ready') await page.click('#run');
    assert.equal(await waitForState(page, ['failed', 'ended'], 30000), 'failed');
    const shown = await page.evaluate(() => ({
      stage: !document.getElementById('stage').hidden,
      setup: !document.getElementById('setup').hidden,
    }));
    assert.deepEqual(shown, {stage: false, setup: false}, 'the message replaces the form and the canvas');
    return await pageMessage(page);
  } finally {
    await page.close();
    await server.close();
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

const music = (dir) => `${dir}/data/80s.ogg`;
// The music file's first pages (identification, comments, setup) with every byte after the
// first 200 garbled: the headers are there but broken.
function garbleHeaders(dir) {
  const bytes = fs.readFileSync(music(dir));
  for (let i = 200; i < 6000; i++) bytes[i] ^= 0x5a;
  fs.writeFileSync(music(dir), bytes);
}

const cases = [
  {what: 'a missing music file', change: (dir) => fs.rmSync(music(dir)), text: 'error opening file: data/80s.ogg'},
  {what: 'a music file that is not Ogg Vorbis', change: (dir) => fs.writeFileSync(music(dir), 'not music\n'.repeat(100)),
   text: 'error playing music file data/80s.ogg: Unknown file format'},
  {what: 'an empty music file', change: (dir) => fs.writeFileSync(music(dir), ''),
   text: 'error playing music file data/80s.ogg: Unknown file format'},
  {what: 'a music file with broken headers', change: garbleHeaders,
   text: 'error playing music file data/80s.ogg: Error loading file'},
  {what: 'a missing picture', change: (dir) => fs.rmSync(`${dir}/data/flare.jpg`), text: 'error opening file: data/flare.jpg'},
  {what: 'a picture that is not a JPEG', change: (dir) => fs.writeFileSync(`${dir}/data/metal.jpg`, 'not a picture\n'),
   text: /^error decoding JPEG file: data\/metal\.jpg \(.+\)$/},
  {what: 'a missing WebAssembly file', change: (dir) => fs.rmSync(`${dir}/brelloc.wasm`), text: /^The show stopped on an internal fault: .*/},
  {what: 'a missing list of data files', change: (dir) => fs.rmSync(`${dir}/data/files.json`),
   text: "error loading data/files.json: the list of the show's data files"},
  {what: 'a bad address', change: () => {}, query: '?aspect=5:4', text: "The page's address has a bad parameter: aspect=5:4: give 4:3, 16:10 or 16:9"},
  {what: 'a still past the music\'s end', change: () => {}, query: '?still=40&size=64x36',
   text: /^The page asked for a still picture the show cannot draw: --still 40 is past the music, which ends at \d+\.\d{4} patterns$/},
  {what: 'a still with a bad size', change: () => {}, query: '?still=3&size=640', text: "The page's address has a bad parameter: size=640: give WxH, each from 1 to 16384 pixels"},
];

for (const {what, change, query, text} of cases) {
  test(`${what} gives its message in the page`, async () => {
    const message = await failureOf(change, query);
    assert.equal(message.kind, 'error');
    assert.equal(message.title, 'Brelloc Summer 2007 invitation');
    if (text instanceof RegExp) assert.match(message.text, text);
    else assert.equal(message.text, text);
  });
}

test('a picture cut short gives the desktop\'s warning, and the show goes on', async () => {
  const dir = siteCopy((copy) => {
    const picture = `${copy}/data/sunset.jpg`;
    const bytes = fs.readFileSync(picture);
    fs.writeFileSync(picture, bytes.subarray(0, Math.floor((bytes.length * 2) / 3)));
  });
  const server = await serveSite(dir);
  const {page} = await browser.newPage();
  try {
    await page.setViewportSize({width: 400, height: 225});
    await page.goto(server.url + '?fullscreen=0');
    assert.equal(await waitForState(page, ['ready', 'failed']), 'ready');
    await page.click('#run');
    await page.waitForFunction(() => window.brelloc.module._webFramesShown() > 3, null, {timeout: 60000});
    assert.deepEqual(await pageMessage(page), {kind: 'warning', title: 'Brelloc Summer 2007 invitation',
                                               text: 'damaged JPEG file: data/sunset.jpg (Premature end of JPEG file)'});
    assert.equal(await page.evaluate(() => window.brelloc.state), 'playing');
  } finally {
    await page.close();
    await server.close();
    fs.rmSync(dir, {recursive: true, force: true});
  }
});

test('a browser without WebGL 2 gets the show\'s message', async () => {
  const server = await serveSite(site);
  const noWebGl2 = await launchBrowser(['--disable-webgl2', '--autoplay-policy=no-user-gesture-required']);
  try {
    const {page} = await noWebGl2.newPage();
    await page.goto(server.url + '?fullscreen=0');
    assert.equal(await waitForState(page, ['ready', 'failed']), 'ready');
    await page.click('#run');
    assert.equal(await waitForState(page, ['failed', 'ended'], 30000), 'failed');
    assert.match((await pageMessage(page)).text, /^This browser cannot give the show a WebGL 2 context/);
  } finally {
    await noWebGl2.close();
    await server.close();
  }
});

// The browser's refusals, made at its AudioContext: headless Chromium under the test driver
// counts every page as activated by the user, so its autoplay policy never refuses by itself.
const refusals = [
  {what: 'a sound output that stays suspended', text: 'The browser refused to play sound: allow this page to play audio, then start again.',
   script: () => {
     const Real = window.AudioContext;
     window.AudioContext = class extends Real {
       constructor(options) {
         super(options);
         this.suspend();
       }
       resume() {
         return new Promise(() => {});
       }
     };
   }},
  {what: 'no sound output at all', text: 'The browser refused to play sound (no audio device); the show needs it for its clock.',
   script: () => {
     window.AudioContext = function () {
       throw new DOMException('no audio device', 'NotSupportedError');
     };
   }},
];

for (const {what, text, script} of refusals) {
  test(`${what} gives a message instead of a silent show`, async () => {
    const server = await serveSite(site);
    const {page} = await browser.newPage();
    try {
      await page.addInitScript(script);
      await page.goto(server.url + '?fullscreen=0');
      assert.equal(await waitForState(page, ['ready', 'failed']), 'ready');
      await page.click('#run');
      assert.equal(await waitForState(page, ['failed', 'playing'], 30000), 'failed');
      assert.equal((await pageMessage(page)).text, text);
    } finally {
      await page.close();
      await server.close();
    }
  });
}
