'use strict';
// How much disk a recording takes, and whether it fits, so that a recording that can't fit is
// refused before it starts. Raw video is big (Y4M holds every frame uncompressed); the encoded
// MP4 is estimated generously, from what screen recordings measured here come to.
const fs = require('node:fs');
const { y4mFrameBytes } = require('./y4m.js');

const AUDIO_BYTES_PER_SECOND = 48000 * 2 * 4; // 48 kHz stereo 32-bit float
// H.264 bits per pixel and frame for the estimate (a busy screen; still ones take far less),
// and the AAC rate.
const ENCODED_BITS_PER_PIXEL = 0.1;
const AAC_BYTES_PER_SECOND = 160_000 / 8;
// Room left for the thumbnail, input events and the file system's own needs.
const SPARE_BYTES = 64 * 1024 * 1024;
// Common display sizes in pixels, for the size table in --help.
const COMMON_SIZES = [
  [1280, 720],
  [1920, 1080],
  [2560, 1440],
  [2880, 1800],
  [3456, 2234],
  [3840, 2160],
  [5120, 2880],
];

function videoBytesPerSecond(width, height, fps) {
  return y4mFrameBytes(width, height) * fps;
}

function encodedBytesPerSecond(width, height, fps) {
  return (width * height * fps * ENCODED_BITS_PER_PIXEL) / 8 + AAC_BYTES_PER_SECOND;
}

// What the outputs ({ raw, wav, encoder }, as the recorder chooses them) take a second.
function bytesPerSecond({ width, height, fps, outputs }) {
  let perSecond = 0;
  if (outputs.raw) perSecond += videoBytesPerSecond(width, height, fps);
  if (outputs.wav) perSecond += AUDIO_BYTES_PER_SECOND;
  if (outputs.encoder) perSecond += encodedBytesPerSecond(width, height, fps);
  return perSecond;
}

function formatBytes(bytes) {
  const units = ['bytes', 'kB', 'MB', 'GB', 'TB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return unit === 0 ? `${value} bytes` : `${value.toFixed(value < 10 ? 2 : 1)} ${units[unit]}`;
}

function sizeTable(fps) {
  return COMMON_SIZES.map(([width, height]) => {
    const perSecond = videoBytesPerSecond(width, height, fps) + AUDIO_BYTES_PER_SECOND;
    const perHour = perSecond * 3600;
    return `${`${width}×${height}`.padEnd(11)} ${formatBytes(perSecond).padStart(9)} a second, ${formatBytes(perHour)} an hour`;
  });
}

// Free bytes for an unprivileged user on the file system of `dir`, or null where Node can't say.
function freeBytes(dir) {
  if (typeof fs.statfsSync !== 'function') return null;
  const stats = fs.statfsSync(dir);
  return stats.bavail * stats.bsize;
}

// Null when the recording fits, else the reason it doesn't.
function diskSpaceShortfall({
  dir,
  seconds,
  width,
  height,
  fps,
  outputs = { raw: true, wav: true, encoder: null },
  free = freeBytes(dir),
}) {
  if (free === null) return null;
  const perSecond = bytesPerSecond({ width, height, fps, outputs });
  const needed = perSecond * seconds + SPARE_BYTES;
  if (needed <= free) return null;
  const fitting = Math.max(0, Math.floor((free - SPARE_BYTES) / perSecond));
  return (
    `${seconds} s of ${outputs.raw ? 'raw' : 'encoded'} ${width}×${height} video at ${fps} fps and audio ` +
    `need about ${formatBytes(needed)} ` +
    `(${formatBytes(perSecond)} a second), but only ${formatBytes(free)} is free in ${dir}; ` +
    (fitting > 0 ? `at most ${fitting} s would fit` : 'not even a second would fit')
  );
}

module.exports = {
  AUDIO_BYTES_PER_SECOND,
  videoBytesPerSecond,
  encodedBytesPerSecond,
  formatBytes,
  sizeTable,
  freeBytes,
  diskSpaceShortfall,
};
