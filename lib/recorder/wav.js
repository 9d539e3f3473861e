'use strict';
// 32-bit float WAV: RIFF with a WAVEFORMATEX "fmt " chunk (format tag 3, IEEE float, cbSize 0),
// the "fact" chunk that every non-PCM WAV carries (sample frames per channel), then "data".
// The header goes out with zero sizes first and is rewritten with the real ones on close, so a
// file cut short by a crash still starts with a well-formed header.
const fs = require('node:fs');
const { writeAll } = require('./write-all.js');

const WAVE_FORMAT_IEEE_FLOAT = 3;
const BYTES_PER_SAMPLE = 4;
const WAV_HEADER_BYTES = 58;
const MAX_DATA_BYTES = 0xffffffff - (WAV_HEADER_BYTES - 8);

function wavHeader({ channels, sampleRate, dataBytes }) {
  const header = Buffer.alloc(WAV_HEADER_BYTES);
  const blockAlign = channels * BYTES_PER_SAMPLE;
  header.write('RIFF', 0, 'latin1');
  header.writeUInt32LE(WAV_HEADER_BYTES - 8 + dataBytes, 4);
  header.write('WAVE', 8, 'latin1');
  header.write('fmt ', 12, 'latin1');
  header.writeUInt32LE(18, 16);
  header.writeUInt16LE(WAVE_FORMAT_IEEE_FLOAT, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(sampleRate, 24);
  header.writeUInt32LE(sampleRate * blockAlign, 28);
  header.writeUInt16LE(blockAlign, 32);
  header.writeUInt16LE(BYTES_PER_SAMPLE * 8, 34);
  header.writeUInt16LE(0, 36);
  header.write('fact', 38, 'latin1');
  header.writeUInt32LE(4, 42);
  header.writeUInt32LE(blockAlign > 0 ? Math.floor(dataBytes / blockAlign) : 0, 46);
  header.write('data', 50, 'latin1');
  header.writeUInt32LE(dataBytes, 54);
  return header;
}

// Appends audio chunks ({ data, channels, sampleRate, frames }) to a .wav file. The channel
// count and rate come from the first chunk (2 × 48000 until one arrives); every later chunk
// must match them.
class WavWriter {
  constructor(path) {
    this.fd = fs.openSync(path, 'w');
    this.channels = 2;
    this.sampleRate = 48000;
    this.dataBytes = 0;
    this.chunks = 0;
    writeAll(this.fd, this.header());
  }

  header() {
    return wavHeader({ channels: this.channels, sampleRate: this.sampleRate, dataBytes: this.dataBytes });
  }

  get frames() {
    return this.dataBytes / (this.channels * BYTES_PER_SAMPLE);
  }

  append({ data, channels, sampleRate, frames }) {
    if (this.chunks === 0) {
      this.channels = channels;
      this.sampleRate = sampleRate;
    } else if (channels !== this.channels || sampleRate !== this.sampleRate) {
      throw new Error(
        `the audio format changed from ${this.channels} × ${this.sampleRate} Hz to ${channels} × ${sampleRate} Hz`,
      );
    }
    // Whole sample frames only, so the data stays aligned to the block size.
    const bytes = data.subarray(0, frames * channels * BYTES_PER_SAMPLE);
    if (this.dataBytes + bytes.length > MAX_DATA_BYTES) throw new Error('the audio is too long for a WAV file');
    writeAll(this.fd, bytes);
    this.dataBytes += bytes.length;
    this.chunks += 1;
  }

  close() {
    if (this.fd === null) return;
    try {
      writeAll(this.fd, this.header(), 0);
    } finally {
      fs.closeSync(this.fd);
      this.fd = null;
    }
  }
}

module.exports = { WAV_HEADER_BYTES, wavHeader, WavWriter };
