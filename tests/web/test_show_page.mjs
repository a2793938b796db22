// The web build in headless Chromium: the page loads cleanly, the show starts from the form with
// the sound allowed and draws, its clock follows the audio output, also after frames stopped for
// a while, and the keys move it as on the desktop.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import {launchBrowser, serveSite, site, siteCopy, waitForState, pageMessage, canvasPixels, psnr} from './browser.mjs';

const patternMs = (60000 * 16) / 130;  // one pattern at 130 beats per minute

// One browser for every test, with sound allowed to start; each test has a page of its own.
let browser;
before(async () => {
  browser = await launchBrowser(['--autoplay-policy=no-user-gesture-required']);
});
after(async () => {
  await browser.close();
});

// Runs `body({page, url})` on a fresh page of the built folder (or `dir`) served on 127.0.0.1;
// nothing may reach the console as an error meanwhile. The page is small: SwiftShader draws on
// a shared CPU, and the keys and clocks are checked from frame to frame.
async function withPage(dir, body) {
  const server = await serveSite(dir);
  const {page, consoleErrors} = await browser.newPage();
  await page.setViewportSize({width: 400, height: 225});
  try {
    await body({page, url: server.url});
    assert.deepEqual(consoleErrors, []);
  } finally {
    await page.close();
    await server.close();
  }
}

const songPosition = (page) => page.evaluate(() => window.brelloc.module._webSongPosition());
const framesShown = (page) => page.evaluate(() => window.brelloc.module._webFramesShown());

// Waits until the show has drawn frames with the music running.
async function startShow(page, url, query) {
  await page.goto(url + query);
  assert.equal(await waitForState(page, ['ready', 'failed']), 'ready', JSON.stringify(await pageMessage(page)));
  await page.click('#run');
  await page.waitForFunction(() => window.brelloc.module._webFramesShown() > 5, null, {timeout: 30000});
}

test('the page loads, shows the form and gets ready without a console error', async () => {
  await withPage(site, async ({page, url}) => {
    await page.goto(url + '?aspect=16:10&loop=1&fullscreen=0');
    assert.equal(await waitForState(page, ['ready', 'failed']), 'ready');
    assert.equal(await pageMessage(page), null);
    const form = await page.evaluate(() => ({
      aspect: document.getElementById('aspect').value,
      loop: document.getElementById('loop').checked,
      fullscreen: document.getElementById('fullscreen').checked,
      run: !document.getElementById('run').disabled,
      banner: document.getElementById('banner').naturalWidth,
    }));
    assert.deepEqual(form, {aspect: '16:10', loop: true, fullscreen: false, run: true, banner: 320});
  });
});

// The share of a picture's pixels that are lit (a channel above 32 of 255).
function litShare({rgb}) {
  let lit = 0;
  for (let i = 0; i < rgb.length; i += 3) lit += Math.max(rgb[i], rgb[i + 1], rgb[i + 2]) > 32;
  return lit / (rgb.length / 3);
}

// The song position and the audio output's clock, read in the animation frame after the next
// frame of the show (frames come slowly from SwiftShader; this keeps the two readings together).
async function clocksAtFrame(page) {
  const frames = await framesShown(page);
  const handle = await page.waitForFunction((n) => {
    const module = window.brelloc.module;
    return module._webFramesShown() > n && [module._webSongPosition(), window.brelloc.audio.currentTime];
  }, frames, {polling: 'raf', timeout: 30000});
  const [position, audioSeconds] = await handle.jsonValue();
  return {songMs: position * patternMs, audioMs: audioSeconds * 1000};
}

test('with sound allowed the show starts, draws, and its clock follows the audio output', async () => {
  await withPage(site, async ({page, url}) => {
    await startShow(page, url, '?aspect=16:9&fullscreen=0');
    const audio = await page.evaluate(() => [window.brelloc.audio.state, window.brelloc.audio.sampleRate]);
    assert.deepEqual(audio, ['running', 44100]);
    const canvas = await page.evaluate(() => {
      const c = document.getElementById('canvas');
      return [c.width, c.height, c.clientWidth, c.clientHeight];
    });
    assert.deepEqual(canvas.slice(0, 2), canvas.slice(2), 'the canvas is as large as the page shows it');
    // The song clock against the output's own clock: over a wall-clock stretch both advance alike.
    const before = await clocksAtFrame(page);
    await page.waitForTimeout(1500);
    const after = await clocksAtFrame(page);
    const songMs = after.songMs - before.songMs, audioMs = after.audioMs - before.audioMs;
    assert.ok(audioMs > 1000, `the audio output ran ${audioMs} ms`);
    assert.ok(Math.abs(songMs - audioMs) < 150, `song clock ${songMs} ms against the output's ${audioMs} ms`);
    // The canvas shows the show: lit pictures that change as the clock advances.
    await page.waitForFunction(() => window.brelloc.module._webSongPosition() > 0.4, null, {timeout: 30000});
    const first = await canvasPixels(page);
    const at = await songPosition(page);
    await page.waitForFunction((p) => window.brelloc.module._webSongPosition() > p + 0.15, at, {timeout: 30000});
    const second = await canvasPixels(page);
    for (const picture of [first, second]) assert.ok(litShare(picture) > 0.01, `${litShare(picture)} of the pixels lit`);
    assert.ok(psnr(first, second) < 40, 'the picture moves on with the clock');
    // No frames for three seconds, as while the tab is hidden: the sound plays on, and the next
    // frame is where the sound is.
    const held = await clocksAtFrame(page);
    await page.evaluate(() => {
      const end = performance.now() + 3000;
      while (performance.now() < end);
    });
    const resumed = await clocksAtFrame(page);
    const heldSongMs = resumed.songMs - held.songMs, heldAudioMs = resumed.audioMs - held.audioMs;
    assert.ok(heldAudioMs > 3000, `the audio output ran ${heldAudioMs} ms`);
    assert.ok(Math.abs(heldSongMs - heldAudioMs) < 150, `song clock ${heldSongMs} ms against the output's ${heldAudioMs} ms`);
  });
});

test('the keys pause, move and end the show as on the desktop', async () => {
  await withPage(site, async ({page, url}) => {
    await startShow(page, url, '?fullscreen=0');
    // Page Down from inside pattern 0 goes to the start of pattern 1, again to pattern 2.
    await page.keyboard.press('PageDown');
    await page.waitForFunction(() => window.brelloc.module._webSongPosition() >= 1.0, null, {timeout: 10000});
    await page.keyboard.press('PageDown');
    await page.waitForFunction(() => window.brelloc.module._webSongPosition() >= 2.0, null, {timeout: 10000});
    const atTwo = await songPosition(page);
    assert.ok(atTwo < 2.1, `Page Down twice lands at the start of pattern 2, not ${atTwo}`);
    // Page Up from inside pattern 2 goes to the start of pattern 1, not back to 2.
    await page.waitForTimeout(200);
    await page.keyboard.press('PageUp');
    await page.waitForFunction(() => window.brelloc.module._webSongPosition() < 1.5, null, {timeout: 10000});
    assert.ok((await songPosition(page)) >= 1.0);
    // Pause holds the position exactly; the frames go on, held back to one every tenth of a second.
    await page.keyboard.press('Pause');
    await page.waitForTimeout(300);
    const held = await songPosition(page);
    const heldFrames = await framesShown(page);
    await page.waitForTimeout(1000);
    assert.equal(await songPosition(page), held);
    const pausedFrames = (await framesShown(page)) - heldFrames;
    assert.ok(pausedFrames >= 3 && pausedFrames <= 12, `${pausedFrames} frames in a paused second`);
    // Page Down while paused moves the stream, but the picture stays where it was paused.
    await page.keyboard.press('PageDown');
    await page.waitForTimeout(300);
    assert.equal(await songPosition(page), held);
    // Pause again resumes at about the held position; Home goes back to the start.
    await page.keyboard.press('Pause');
    await page.waitForTimeout(500);
    const resumed = await songPosition(page);
    assert.ok(resumed > held && resumed < held + 0.2, `resumed at ${resumed} after holding ${held}`);
    await page.keyboard.press('Home');
    await page.waitForFunction(() => window.brelloc.module._webSongPosition() < 0.2, null, {timeout: 10000});
    // Esc ends the show: the sound stops and the page says so.
    await page.keyboard.press('Escape');
    assert.equal(await waitForState(page, ['ended', 'failed'], 10000), 'ended');
    assert.equal((await pageMessage(page)).text, 'The show has ended.');
    assert.equal(await page.evaluate(() => window.brelloc.audio), null);
  });
});

test('Fullscreen puts the show on the whole screen; a double click leaves and enters it', async () => {
  await withPage(site, async ({page, url}) => {
    await page.setViewportSize({width: 640, height: 400});
    await startShow(page, url, '?fullscreen=1');
    const state = () => page.evaluate(() => {
      const canvas = document.getElementById('canvas');
      return {fullscreen: document.fullscreenElement === document.getElementById('stage'),
              canvas: [canvas.width, canvas.height], screen: [screen.width, screen.height]};
    });
    const first = await state();
    assert.equal(first.fullscreen, true);
    assert.deepEqual(first.canvas, first.screen);
    await page.dblclick('#canvas');
    await page.waitForFunction(() => !document.fullscreenElement, null, {timeout: 5000});
    await page.dblclick('#canvas');
    await page.waitForFunction(() => !!document.fullscreenElement, null, {timeout: 5000});
  });
});

// A copy of the folder whose music is a tone of `seconds` made by sox.
function siteWithShortMusic(seconds) {
  return siteCopy((dir) => {
    fs.rmSync(`${dir}/data/80s.ogg`);
    execFileSync('sox', ['-q', '-n', '-r', '44100', '-c', '2', `${dir}/data/80s.ogg`, 'synth', String(seconds), 'sine', '440', 'vol', '0.5']);
  });
}

test('the end of the music ends the show, unless it loops', async () => {
  const dir = siteWithShortMusic(2);
  try {
    for (const loop of [0, 1]) {
      await withPage(dir, async ({page, url}) => {
        await startShow(page, url, `?fullscreen=0&loop=${loop}`);
        if (loop) {
          // Two seconds of music are 0.27 patterns: the position comes back to the start.
          await page.waitForFunction(() => window.brelloc.module._webSongPosition() > 0.2, null, {timeout: 10000});
          await page.waitForFunction(() => window.brelloc.module._webSongPosition() < 0.1, null, {timeout: 10000});
          assert.equal(await page.evaluate(() => window.brelloc.state), 'playing');
        } else {
          assert.equal(await waitForState(page, ['ended', 'failed'], 15000), 'ended');
          assert.equal((await pageMessage(page)).text, 'The show has ended.');
        }
      });
    }
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
});
