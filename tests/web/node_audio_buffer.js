// The browser's AudioBuffer, for the web sound layer's tests under node: planar float channels
// of a fixed length, as the sound layer uses them.
if (typeof AudioBuffer === 'undefined') {
  globalThis.AudioBuffer = class AudioBuffer {
    constructor({length, numberOfChannels, sampleRate}) {
      this.length = length;
      this.numberOfChannels = numberOfChannels;
      this.sampleRate = sampleRate;
      this.channels = Array.from({length: numberOfChannels}, () => new Float32Array(length));
    }
    getChannelData(channel) {
      return this.channels[channel];
    }
    copyToChannel(source, channel, start = 0) {
      this.channels[channel].set(source.subarray(0, this.length - start), start);
    }
  };
}
