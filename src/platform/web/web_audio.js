// The sound layer's side in the page: the song's samples in an AudioBuffer, played by the page's
// AudioContext, the play clock read from that context's own output clock, and the spectrum of
// the samples being heard, with fft.js (bundled into the script as Module.FFT).
//
// The AudioContext comes from the page, which makes and resumes it in the start button's click:
// browsers start sound only after a gesture.
mergeInto(LibraryManager.library, {
  $webAudio: {
    context: null,   // the page's AudioContext; null on the manual clock
    buffer: null,    // AudioBuffer with the decoded song, planar float
    source: null,    // the AudioBufferSourceNode playing now
    startTime: 0,    // context time (s) at which the source's first sample plays
    fft: null,
    fftInput: null,
    fftOutput: null,
    window: null,
  },

  webAudioOpen__deps: ['$webAudio'],
  webAudioOpen: function(rate, device) {
    webAudio.context = null;
    if (!device) return 1;
    var context = Module['audioContext'];
    if (!context || context.state !== 'running' || context.sampleRate !== rate) return 0;
    webAudio.context = context;
    return 1;
  },

  webAudioStop__deps: ['$webAudio'],
  webAudioStop: function() {
    var source = webAudio.source;
    webAudio.source = null;
    if (!source) return;
    source.onended = null;
    try { source.stop(); } catch (e) {}
    source.disconnect();
  },

  webAudioClose__deps: ['$webAudio', 'webAudioStop'],
  webAudioClose: function() {
    _webAudioStop();
    webAudio.context = null;
  },

  // Room for `frames` stereo frames at `rate` Hz; 0 when the browser refuses the memory.
  webAudioAllocate__deps: ['$webAudio'],
  webAudioAllocate: function(frames, rate) {
    try {
      webAudio.buffer = new AudioBuffer({length: frames, numberOfChannels: 2, sampleRate: rate});
      return 1;
    } catch (e) {
      webAudio.buffer = null;
      return 0;
    }
  },

  // Stores `count` frames from the planar float arrays at `left` and `right` at frame `first`,
  // growing the buffer when the song is longer than first thought. 0 when memory runs out.
  webAudioStore__deps: ['$webAudio'],
  webAudioStore: function(left, right, first, count) {
    var buffer = webAudio.buffer;
    if (!buffer) return 0;
    if (first + count > buffer.length) {
      var grown;
      try {
        grown = new AudioBuffer({length: Math.max(first + count, Math.ceil(buffer.length * 1.5)),
                                 numberOfChannels: 2, sampleRate: buffer.sampleRate});
      } catch (e) {
        return 0;
      }
      grown.copyToChannel(buffer.getChannelData(0).subarray(0, first), 0);
      grown.copyToChannel(buffer.getChannelData(1).subarray(0, first), 1);
      buffer = webAudio.buffer = grown;
    }
    buffer.getChannelData(0).set(HEAPF32.subarray(left >> 2, (left >> 2) + count), first);
    buffer.getChannelData(1).set(HEAPF32.subarray(right >> 2, (right >> 2) + count), first);
    return 1;
  },

  webAudioRelease__deps: ['$webAudio', 'webAudioStop'],
  webAudioRelease: function() {
    _webAudioStop();
    webAudio.buffer = null;
  },

  // Plays from frame `first` of a song of `length` frames, looping it or to its end; the source's
  // end calls the program's webSoundEnded with `generation`.
  webAudioPlay__deps: ['$webAudio', 'webAudioStop'],
  webAudioPlay: function(first, length, loop, generation) {
    _webAudioStop();
    var context = webAudio.context, buffer = webAudio.buffer;
    if (!context || !buffer) return 0;
    var rate = buffer.sampleRate;
    var source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    var now = context.currentTime;
    if (loop) {
      source.loop = true;
      source.loopStart = 0;
      source.loopEnd = length / rate;
      source.start(now, first / rate);
    } else {
      source.start(now, first / rate, Math.max(0, length - first) / rate);
    }
    source.onended = function() {
      if (webAudio.source === source) Module['_webSoundEnded'](generation);
    };
    webAudio.source = source;
    webAudio.startTime = now;
    return 1;
  },

  // Seconds of the playing source heard so far, on the output's own clock: the context time of
  // what the speakers play now, followed on the page's clock between the output's updates but
  // never past what the context has rendered.
  webAudioHeardSeconds__deps: ['$webAudio'],
  webAudioHeardSeconds: function() {
    var context = webAudio.context;
    if (!context || !webAudio.source) return 0;
    var heard;
    var stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
    if (stamp && stamp.performanceTime > 0) {
      heard = stamp.contextTime + Math.max(0, performance.now() - stamp.performanceTime) / 1000;
    } else {
      heard = context.currentTime - (context.baseLatency || 0) - (context.outputLatency || 0);
    }
    heard = Math.min(heard, context.currentTime);
    return Math.max(0, heard - webAudio.startTime);
  },

  // The magnitudes of the `bins` lowest bins of a Hann-windowed FFT over the 2 x `bins` mono
  // samples before stream frame `end`, into the floats at `out`, scaled by `scale`. Frames
  // before the song's start are silence.
  webAudioSpectrum__deps: ['$webAudio'],
  webAudioSpectrum: function(out, bins, end, length, scale) {
    var size = 2 * bins;
    if (!webAudio.fft || webAudio.fftInput.length !== size) {
      var FFT = Module['FFT'];
      webAudio.fft = new FFT(size);
      webAudio.fftInput = new Float32Array(size);
      webAudio.fftOutput = webAudio.fft.createComplexArray();
      webAudio.window = new Float32Array(size);
      for (var i = 0; i < size; i++) webAudio.window[i] = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / size);
    }
    var input = webAudio.fftInput, buffer = webAudio.buffer;
    var left = buffer ? buffer.getChannelData(0) : null, right = buffer ? buffer.getChannelData(1) : null;
    for (var i = 0; i < size; i++) {
      var frame = end - size + i, sample = 0;
      if (left && frame >= 0 && frame < length) sample = Math.fround(0.5 * (left[frame] + right[frame]));
      input[i] = sample * webAudio.window[i];
    }
    webAudio.fft.realTransform(webAudio.fftOutput, input);
    var output = webAudio.fftOutput, base = out >> 2;
    for (var bin = 0; bin < bins; bin++) {
      var re = output[2 * bin], im = output[2 * bin + 1];
      HEAPF32[base + bin] = Math.sqrt(re * re + im * im) * scale;
    }
  },
});
