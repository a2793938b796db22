// The page around the show: the setup form, the download of the program and its data files, the
// sound output made during the start button's click, and a message in the page for every way
// the show can fail or end. The show itself is brelloc.js / brelloc.wasm.
//
// URL parameters: aspect=4:3|16:10|16:9, loop=0|1 and fullscreen=0|1 fill in the form;
// still=S&size=WxH (aspect optional: the size's own shape without it) asks for the one picture at
// song position S on the manual clock, as brelloc-capture --still S --size WxH draws it.
'use strict';

(function () {
  const caption = 'Brelloc Summer 2007 invitation';
  const sampleRate = 44100;       // Hz, the music's own rate
  const audioStartWaitMs = 3000;  // how long the browser may take to start the sound
  const aspects = ['4:3', '16:10', '16:9'];

  const $ = (id) => document.getElementById(id);
  const page = {
    state: 'loading',  // loading, ready, starting, playing, ended, failed; still: a still is drawn
    readyMs: 0,        // the page's clock when it got ready to start, milliseconds
    module: null,      // the show's module once it is loaded
    audio: null,       // the AudioContext made in the click
    still: null,       // {position, size, aspect} for a still
  };
  window.brelloc = page;

  // ---- Messages --------------------------------------------------------------------------

  function showMessage(title, text, kind) {
    const box = $('message');
    box.className = 'panel ' + kind;
    $('message-title').textContent = title;
    $('message-text').textContent = text;
    $('again').hidden = kind === 'warning';
    box.hidden = false;
    if (kind !== 'warning') {
      $('setup').hidden = true;
      $('stage').hidden = true;
    }
  }

  // Every failure ends here once: the page shows why, and the sound stops.
  function fail(text) {
    if (page.state === 'failed') return;
    page.state = 'failed';
    stopSound();
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    showMessage(caption, text, 'error');
  }

  function ended() {
    if (page.state === 'failed' || page.state === 'ended') return;
    page.state = 'ended';
    stopSound();
    showMessage(caption, 'The show has ended.', 'ended');
  }

  function stopSound() {
    if (page.audio) page.audio.close().catch(() => {});
    page.audio = null;
  }

  window.addEventListener('error', (event) => fail('The page failed: ' + (event.message || 'unknown error')));
  window.addEventListener('unhandledrejection', (event) =>
    fail('The page failed: ' + ((event.reason && event.reason.message) || event.reason)));

  // "Start again" loads the page afresh with the same choices.
  $('again').addEventListener('click', () => {
    const query = page.still ? location.search : '?' + choicesQuery();
    location.href = location.pathname + query;
  });

  // ---- Choices ---------------------------------------------------------------------------

  function readParams() {
    const params = new URLSearchParams(location.search);
    const aspect = params.get('aspect');
    if (aspect !== null) {
      if (!aspects.includes(aspect)) throw new Error(`aspect=${aspect}: give 4:3, 16:10 or 16:9`);
      $('aspect').value = aspect;
    }
    for (const name of ['loop', 'fullscreen']) {
      const value = params.get(name);
      if (value === null) continue;
      if (value !== '0' && value !== '1') throw new Error(`${name}=${value}: give 0 or 1`);
      $(name).checked = value === '1';
    }
    const still = params.get('still'), size = params.get('size');
    if (still === null && size === null) return;
    if (still === null || !/^(\d+(\.\d*)?|\.\d+)$/.test(still))
      throw new Error(`still=${still}: give a song position in patterns, 0 or more`);
    const match = /^(\d{1,5})x(\d{1,5})$/.exec(size || '');
    if (!match || +match[1] < 1 || +match[2] < 1 || +match[1] > 16384 || +match[2] > 16384)
      throw new Error(`size=${size}: give WxH, each from 1 to 16384 pixels`);
    // Without a shape a still takes its size's own, as brelloc-capture does.
    page.still = {position: still, width: +match[1], height: +match[2], aspect};
  }

  function choicesQuery() {
    const params = new URLSearchParams();
    params.set('aspect', $('aspect').value);
    params.set('loop', $('loop').checked ? '1' : '0');
    params.set('fullscreen', $('fullscreen').checked ? '1' : '0');
    return params.toString();
  }

  // ---- Loading ---------------------------------------------------------------------------

  function setProgress(fraction, text) {
    $('progress-bar').style.width = Math.round(Math.min(1, fraction) * 100) + '%';
    $('status').textContent = text;
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`error loading ${src}`));
      document.head.appendChild(script);
    });
  }

  // A data file's bytes, or null when the server has no such file: the show then reports it
  // when it opens the file, with the same message as on the desktop.
  async function fetchData(name, onBytes) {
    let response;
    try {
      response = await fetch(name, {cache: 'no-cache'});
    } catch (e) {
      throw new Error(`error loading ${name}: the server cannot be reached`);
    }
    if (response.status === 404) return null;
    if (!response.ok) throw new Error(`error loading ${name}: the server answered ${response.status} ${response.statusText}`);
    const reader = response.body.getReader();
    const chunks = [];
    let length = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      chunks.push(value);
      length += value.length;
      onBytes(value.length);
    }
    const bytes = new Uint8Array(length);
    let offset = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, offset);
      offset += chunk.length;
    }
    return bytes;
  }

  async function load() {
    // The program loads while the data files are listed and fetched.
    const script = loadScript('brelloc.js');
    script.catch(() => {});
    const listResponse = await fetch('data/files.json', {cache: 'no-cache'}).catch(() => null);
    if (!listResponse || !listResponse.ok) throw new Error('error loading data/files.json: the list of the show\'s data files');
    const list = await listResponse.json();
    const total = list.reduce((sum, file) => sum + file.size, 0);
    let loaded = 0;
    const progress = (bytes) => {
      loaded += bytes;
      setProgress(loaded / total, `Loading the show\u2026 ${Math.floor((100 * loaded) / total)}%`);
    };
    const [files] = await Promise.all([
      Promise.all(list.map((file) => fetchData('data/' + file.name, progress))),
      script,
    ]);
    if (typeof createBrelloc !== 'function') throw new Error('error loading brelloc.js: it holds no show');
    const module = await createBrelloc({
      canvas: $('canvas'),
      noInitialRun: true,
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      brellocMessage: (title, text, icon) => {
        if (icon === 0) fail(text);
        else showMessage(title, text, 'warning');
      },
      brellocEnded: ended,
      brellocStillDrawn: () => {
        if (page.state === 'playing') page.state = 'still';
      },
      onExit: () => ended(),
      onAbort: (what) => fail('The show stopped on an internal fault: ' + what),
    });
    module.FS.mkdir('/data');
    list.forEach((file, i) => {
      if (files[i]) module.FS.writeFile('/data/' + file.name, files[i]);
    });
    page.module = module;
  }

  // ---- Starting --------------------------------------------------------------------------

  function nextFrame() {
    return new Promise((resolve) => requestAnimationFrame(() => resolve()));
  }

  function timeout(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  // The canvas's drawing buffer in device pixels, as large as the stage shows it.
  function canvasSize() {
    const stage = $('stage'), ratio = window.devicePixelRatio || 1;
    return `${Math.max(1, Math.round(stage.clientWidth * ratio))}x${Math.max(1, Math.round(stage.clientHeight * ratio))}`;
  }

  async function run(event) {
    event.preventDefault();
    if (page.state !== 'ready') return;
    page.state = 'starting';
    const fullscreen = $('fullscreen').checked;
    // Both must be asked for during the click: browsers allow sound and full screen only then.
    let audio;
    try {
      audio = new AudioContext({sampleRate, latencyHint: 'playback'});
    } catch (e) {
      fail(`The browser refused to play sound (${e.message}); the show needs it for its clock.`);
      return;
    }
    page.audio = audio;
    const resumed = audio.resume().catch(() => {});
    $('stage').hidden = false;
    $('setup').hidden = true;
    const wentFullscreen = fullscreen ? $('stage').requestFullscreen().then(() => true, () => false) : Promise.resolve(false);
    await Promise.race([resumed, timeout(audioStartWaitMs)]);
    if (audio.state !== 'running') {
      fail('The browser refused to play sound: allow this page to play audio, then start again.');
      return;
    }
    const isFullscreen = await wentFullscreen;
    await nextFrame();
    page.module.audioContext = audio;
    const args = ['--aspect', $('aspect').value, '--size', canvasSize()];
    if ($('loop').checked) args.push('--loop');
    if (isFullscreen) args.push('--fullscreen');
    page.state = 'playing';
    $('canvas').focus();
    page.module.callMain(args);
  }

  function runStill() {
    const still = page.still;
    document.body.classList.add('still');
    $('setup').hidden = true;
    $('stage').hidden = false;
    const canvas = $('canvas');
    canvas.style.width = still.width + 'px';
    canvas.style.height = still.height + 'px';
    page.state = 'playing';
    const args = ['--still', still.position, '--size', `${still.width}x${still.height}`];
    if (still.aspect !== null) args.push('--aspect', still.aspect);
    page.module.callMain(args);
  }

  $('choices').addEventListener('submit', run);

  (async () => {
    try {
      readParams();
    } catch (e) {
      fail('The page\'s address has a bad parameter: ' + e.message);
      return;
    }
    try {
      await load();
    } catch (e) {
      fail(e.message);
      return;
    }
    if (page.state !== 'loading') return;
    page.state = 'ready';
    page.readyMs = performance.now();
    if (page.still) {
      runStill();
      return;
    }
    setProgress(1, 'Ready: choose and press Run.');
    $('run').disabled = false;
    $('run').focus();
  })();
})();
