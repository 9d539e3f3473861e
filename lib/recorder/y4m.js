'use strict';
// YUV4MPEG2 video from NV12 frames: one stream header, then "FRAME\n" and planar Y, U, V per frame.
//
// The capture frames are limited-range BT.709 NV12 whose chroma is the average of each 2×2 pixel
// block, so chroma sits in the centre of the block. In Y4M that siting is "C420jpeg" (the name is
// about siting only; "C420mpeg2" would claim left-cosited chroma). Range goes in the XCOLORRANGE
// extension, which ffmpeg reads; Y4M has no field for the matrix, and players pick BT.709 for
// HD sizes on their own.
const { AppendOnlyFile } = require('./append-only-file.js');
const { writeAll } = require('./write-all.js');

const FRAME_MARKER = Buffer.from('FRAME\n', 'latin1');

function chromaSize(width, height) {
  return { width: width - Math.floor(width / 2), height: height - Math.floor(height / 2) };
}

function y4mHeader({ width, height, fps }) {
  return `YUV4MPEG2 W${width} H${height} F${fps}:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n`;
}

// Bytes of one frame record: the marker plus the three planes.
function y4mFrameBytes(width, height) {
  const chroma = chromaSize(width, height);
  return FRAME_MARKER.length + width * height + 2 * chroma.width * chroma.height;
}

// Splits NV12's interleaved Cb/Cr plane into separate planes; luma is used as it is.
function nv12ToI420(nv12, width, height, u, v) {
  const lumaBytes = width * height;
  const chroma = chromaSize(width, height);
  const chromaSamples = chroma.width * chroma.height;
  if (nv12.length < lumaBytes + 2 * chromaSamples) {
    throw new Error(
      `an NV12 frame of ${width}×${height} needs ${lumaBytes + 2 * chromaSamples} bytes, got ${nv12.length}`,
    );
  }
  u = u ?? Buffer.allocUnsafe(chromaSamples);
  v = v ?? Buffer.allocUnsafe(chromaSamples);
  for (let i = 0, p = lumaBytes; i < chromaSamples; i += 1, p += 2) {
    u[i] = nv12[p];
    v[i] = nv12[p + 1];
  }
  return { y: nv12.subarray(0, lumaBytes), u, v };
}

// Writes NV12 frames to a .y4m file, opened with the first frame, whose size every later frame
// must keep. The last picture stays at hand as a whole frame record, so that it can be written
// again where the time line has no newer frame. A failed write is cut back to the last whole
// frame before the error is passed on.
class Y4mWriter extends AppendOnlyFile {
  constructor(path, fps, { io } = {}) {
    super(path, io);
    this.fps = fps;
    this.width = 0;
    this.height = 0;
    this.headerBytes = 0;
    this.frames = 0;
    this.record = null; // "FRAME\n" and the planes of the latest picture
  }

  // Makes `frame` the latest picture (without writing it).
  setPicture({ data, width, height, format }) {
    if (format !== 'nv12') throw new Error(`the video writer takes nv12 frames, got ${format}`);
    if (this.record === null) {
      this.width = width;
      this.height = height;
      this.record = Buffer.allocUnsafe(y4mFrameBytes(width, height));
      FRAME_MARKER.copy(this.record, 0);
    } else if (width !== this.width || height !== this.height) {
      throw new Error(`the frame size changed from ${this.width}×${this.height} to ${width}×${height}`);
    }
    const lumaBytes = width * height;
    const chroma = chromaSize(width, height);
    const chromaSamples = chroma.width * chroma.height;
    const y = this.record.subarray(FRAME_MARKER.length, FRAME_MARKER.length + lumaBytes);
    const u = this.record.subarray(FRAME_MARKER.length + lumaBytes, FRAME_MARKER.length + lumaBytes + chromaSamples);
    const v = this.record.subarray(FRAME_MARKER.length + lumaBytes + chromaSamples);
    const planes = nv12ToI420(data, width, height, u, v);
    y.set(planes.y);
  }

  // Writes the latest picture `count` times.
  writePicture(count = 1) {
    if (count <= 0) return;
    if (this.record === null) throw new Error('there is no picture to write yet');
    if (!this.opened) {
      this.open();
      const header = Buffer.from(y4mHeader({ width: this.width, height: this.height, fps: this.fps }), 'latin1');
      try {
        writeAll(this.fd, header, 0, this.io);
      } catch (error) {
        this.cutBack();
        throw error;
      }
      this.headerBytes = header.length;
    }
    for (let i = 0; i < count; i += 1) {
      try {
        writeAll(this.fd, this.record, this.headerBytes + this.frames * this.record.length, this.io);
      } catch (error) {
        this.cutBack();
        throw error;
      }
      this.frames += 1;
    }
  }

  // Keeps only the first `frames` frames.
  truncateFrames(frames) {
    if (!this.opened || frames >= this.frames) return;
    this.frames = frames;
    this.cutBack();
  }

  // Makes the file end after its last whole frame.
  cutBack() {
    try {
      this.io.ftruncateSync(this.fd, this.headerBytes + this.frames * (this.record?.length ?? 0));
    } catch {
      // The disk refuses even this; the first error is the one reported.
    }
  }
}

module.exports = { y4mHeader, y4mFrameBytes, nv12ToI420, Y4mWriter };
