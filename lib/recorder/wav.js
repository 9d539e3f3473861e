'use strict';
// 32-bit float WAV: RIFF with a WAVEFORMATEX "fmt " chunk (format tag 3, IEEE float, cbSize 0),
// the "fact" chunk that every non-PCM WAV carries (sample frames per channel), then "data".
//
// A RIFF file counts its size in 32 bits, so it ends at 4 GiB (about 3.1 h of 48 kHz stereo
// float). Past that the file becomes RF64 (EBU Tech 3306, read by ffmpeg and most players): the
// header reserves room for it from the start with a "JUNK" chunk, which turns into the "ds64"
// chunk holding the 64-bit sizes while the 32-bit fields read 0xFFFFFFFF.
//
// The header is rewritten after every append, so the file on disk always says what it holds:
// a process that dies between two appends leaves a playable file. A failed write is cut back to
// the last whole sample frame before the error is passed on.
const { AppendOnlyFile } = require('./append-only-file.js');
const { writeAll } = require('./write-all.js');

const WAVE_FORMAT_IEEE_FLOAT = 3;
const BYTES_PER_SAMPLE = 4;
const DS64_BYTES = 28;
const WAV_HEADER_BYTES = 12 + (8 + DS64_BYTES) + (8 + 18) + (8 + 4) + 8;
const MAX_U32 = 0xffffffff;
// Data beyond this makes the RIFF size field overflow.
const RIFF_DATA_LIMIT = MAX_U32 - (WAV_HEADER_BYTES - 8);
const SILENCE = Buffer.alloc(64 * 1024);

function wavHeader({ channels, sampleRate, dataBytes, rf64 = false }) {
  const header = Buffer.alloc(WAV_HEADER_BYTES);
  const blockAlign = channels * BYTES_PER_SAMPLE;
  const frames = blockAlign > 0 ? Math.floor(dataBytes / blockAlign) : 0;
  const riffBytes = WAV_HEADER_BYTES - 8 + dataBytes;
  let at = 0;
  const tag = (text) => {
    header.write(text, at, 'latin1');
    at += 4;
  };
  const u32 = (value) => {
    header.writeUInt32LE(value, at);
    at += 4;
  };
  const u16 = (value) => {
    header.writeUInt16LE(value, at);
    at += 2;
  };
  const u64 = (value) => {
    header.writeBigUInt64LE(BigInt(value), at);
    at += 8;
  };
  tag(rf64 ? 'RF64' : 'RIFF');
  u32(rf64 ? MAX_U32 : riffBytes);
  tag('WAVE');
  tag(rf64 ? 'ds64' : 'JUNK');
  u32(DS64_BYTES);
  if (rf64) {
    u64(riffBytes);
    u64(dataBytes);
    u64(frames);
    u32(0); // no table of other chunk sizes
  } else {
    at += DS64_BYTES;
  }
  tag('fmt ');
  u32(18);
  u16(WAVE_FORMAT_IEEE_FLOAT);
  u16(channels);
  u32(sampleRate);
  u32(sampleRate * blockAlign);
  u16(blockAlign);
  u16(BYTES_PER_SAMPLE * 8);
  u16(0);
  tag('fact');
  u32(4);
  u32(rf64 ? MAX_U32 : frames);
  tag('data');
  u32(rf64 ? MAX_U32 : dataBytes);
  return header;
}

// Writes sample frames of one format ({ channels, sampleRate }) to a .wav file, opened with the
// first audio that arrives. `rf64AfterBytes` is the data size past which the file turns RF64.
class WavWriter extends AppendOnlyFile {
  constructor(path, { io, rf64AfterBytes = RIFF_DATA_LIMIT } = {}) {
    super(path, io);
    this.rf64AfterBytes = rf64AfterBytes;
    this.channels = 2;
    this.sampleRate = 48000;
    this.dataBytes = 0;
  }

  get blockAlign() {
    return this.channels * BYTES_PER_SAMPLE;
  }

  get frames() {
    return this.dataBytes / this.blockAlign;
  }

  get rf64() {
    return this.dataBytes > this.rf64AfterBytes;
  }

  // Opens the file for this format on first use; a later change of format is refused.
  useFormat(channels, sampleRate) {
    if (this.opened) {
      if (channels !== this.channels || sampleRate !== this.sampleRate) {
        throw new Error(
          `the audio format changed from ${this.channels} × ${this.sampleRate} Hz to ${channels} × ${sampleRate} Hz`,
        );
      }
      return;
    }
    this.channels = channels;
    this.sampleRate = sampleRate;
    this.open();
    this.writeHeader();
  }

  header() {
    return wavHeader({
      channels: this.channels,
      sampleRate: this.sampleRate,
      dataBytes: this.dataBytes,
      rf64: this.rf64,
    });
  }

  writeHeader() {
    writeAll(this.fd, this.header(), 0, this.io);
  }

  // Appends whole sample frames from `bytes` (interleaved float32); a trailing part frame is
  // left out.
  appendSamples(bytes) {
    const whole = bytes.length - (bytes.length % this.blockAlign);
    if (whole > 0) this.commit(whole, (at) => writeAll(this.fd, bytes.subarray(0, whole), at, this.io));
  }

  appendSilence(frames) {
    let bytes = frames * this.blockAlign;
    if (bytes <= 0) return;
    this.commit(bytes, (at) => {
      while (bytes > 0) {
        const step = Math.min(bytes, SILENCE.length - (SILENCE.length % this.blockAlign));
        writeAll(this.fd, SILENCE.subarray(0, step), at, this.io);
        at += step;
        bytes -= step;
      }
    });
  }

  // Writes `bytes` more data through `write(position)`, then the header that counts them. On a
  // failure the whole sample frames that reached the disk are kept and the rest is cut off.
  commit(bytes, write) {
    const before = this.dataBytes;
    try {
      write(WAV_HEADER_BYTES + before);
      this.dataBytes = before + bytes;
      this.writeHeader();
    } catch (error) {
      let reached = 0;
      try {
        reached = Math.min(bytes, Math.max(0, this.io.fstatSync(this.fd).size - WAV_HEADER_BYTES - before));
      } catch {
        // Nothing is kept of this append.
      }
      this.dataBytes = before + reached - (reached % this.blockAlign);
      this.cutBack();
      throw error;
    }
  }

  // Keeps only the first `frames` sample frames.
  truncateFrames(frames) {
    const bytes = frames * this.blockAlign;
    if (!this.opened || bytes >= this.dataBytes) return;
    this.dataBytes = bytes;
    this.cutBack();
  }

  // Makes the file exactly header + counted data, with a header that says so; errors here leave
  // the first error to be reported.
  cutBack() {
    try {
      this.io.ftruncateSync(this.fd, WAV_HEADER_BYTES + this.dataBytes);
      this.writeHeader();
    } catch {
      // The disk refuses even this; the header written last still counts only whole appends.
    }
  }
}

module.exports = { WAV_HEADER_BYTES, RIFF_DATA_LIMIT, wavHeader, WavWriter };
