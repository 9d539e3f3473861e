'use strict';
// YUV4MPEG2 video from NV12 frames: one stream header, then "FRAME\n" and planar Y, U, V per frame.
//
// The capture frames are limited-range BT.709 NV12 whose chroma is the average of each 2×2 pixel
// block, so chroma sits in the centre of the block. In Y4M that siting is "C420jpeg" (the name is
// about siting only; "C420mpeg2" would claim left-cosited chroma). Range goes in the XCOLORRANGE
// extension, which ffmpeg reads; Y4M has no field for the matrix, and players pick BT.709 for
// HD sizes on their own.
const fs = require('node:fs');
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

// Writes NV12 frames to a .y4m file. The header is written with the first frame, whose size
// every later frame must keep.
class Y4mWriter {
  constructor(path, fps) {
    this.fd = fs.openSync(path, 'w');
    this.fps = fps;
    this.width = 0;
    this.height = 0;
    this.frames = 0;
  }

  writeNv12Frame({ data, width, height, format }) {
    if (format !== 'nv12') throw new Error(`the video writer takes nv12 frames, got ${format}`);
    if (this.frames === 0) {
      this.width = width;
      this.height = height;
      const chroma = chromaSize(width, height);
      this.u = Buffer.allocUnsafe(chroma.width * chroma.height);
      this.v = Buffer.allocUnsafe(chroma.width * chroma.height);
      writeAll(this.fd, Buffer.from(y4mHeader({ width, height, fps: this.fps }), 'latin1'));
    } else if (width !== this.width || height !== this.height) {
      throw new Error(`the frame size changed from ${this.width}×${this.height} to ${width}×${height}`);
    }
    const planes = nv12ToI420(data, width, height, this.u, this.v);
    writeAll(this.fd, FRAME_MARKER);
    writeAll(this.fd, planes.y);
    writeAll(this.fd, planes.u);
    writeAll(this.fd, planes.v);
    this.frames += 1;
  }

  close() {
    if (this.fd === null) return;
    fs.closeSync(this.fd);
    this.fd = null;
  }
}

module.exports = { y4mHeader, y4mFrameBytes, nv12ToI420, Y4mWriter };
