'use strict';
// Text for the live progress line and the closing summary, from a Recording snapshot.
const path = require('node:path');

const KIND_ORDER = ['move', 'down', 'up', 'scroll', 'key'];

function formatProgress(snapshot, elapsedSeconds, totalSeconds) {
  const parts = [
    `recording ${elapsedSeconds.toFixed(1)} / ${totalSeconds} s`,
    `${snapshot.video.received} frames (${snapshot.video.lost} lost)`,
    `${snapshot.audio.seconds.toFixed(2)} s audio`,
  ];
  if (snapshot.input !== null) parts.push(`${snapshot.input.events} input events`);
  return parts.join(' · ');
}

function formatKinds(kinds) {
  const names = [
    ...KIND_ORDER.filter((kind) => kinds.has(kind)),
    ...[...kinds.keys()].filter((kind) => !KIND_ORDER.includes(kind)),
  ];
  return names.map((kind) => `${kind} ${kinds.get(kind)}`).join(', ');
}

function formatMs(us) {
  return `${us >= 0 ? '+' : '−'}${(Math.abs(us) / 1000).toFixed(3)} ms`;
}

function formatTimeLine(streams) {
  const present = streams.filter(([, span]) => span.count > 0);
  if (present.length === 0) return ['  time line: nothing was received'];
  const origin = Math.min(...present.map(([, span]) => span.first));
  const seconds = (us) => `+${((us - origin) / 1e6).toFixed(3)} s`;
  const lines = ['  one time line (timestampUs on the shared clock, and seconds from the earliest first stamp):'];
  for (const [name, span] of present) {
    const first = `first ${span.first.toFixed(1)} (${seconds(span.first)})`;
    const last = `last ${span.last.toFixed(1)} (${seconds(span.last)})`;
    lines.push(`    ${name.padEnd(7)} ${first}  ${last}`);
  }
  return lines;
}

// report: { snapshot, source, backends: { capture, input }, seconds, interrupted, inputNote }
function formatSummary(report) {
  const { snapshot: s } = report;
  const file = (key) => path.basename(s.paths[key]);
  const lines = [
    `Recorded ${report.seconds.toFixed(1)} s of ${report.source} into ${s.outDir}` +
      (report.interrupted ? ' (stopped early)' : ''),
    `  backends: capture ${report.backends.capture}, input ${report.backends.input ?? 'none'}`,
    `  frames received: ${s.video.received} (${file('video')}` +
      (s.video.received > 0 ? `, ${s.video.width}×${s.video.height} at ${s.video.fps} fps)` : ')'),
    `  frames lost to the in-flight limit: ${s.video.lost}`,
    `  audio seconds received: ${s.audio.seconds.toFixed(3)} (${file('audio')}, ${s.audio.chunks} chunks, ` +
      `${s.audio.channels} channels, ${s.audio.sampleRate} Hz, 32-bit float)`,
  ];
  if (s.video.span.count > 0 && s.audio.span.count > 0) {
    lines.push(`  first audio chunk vs first frame: ${formatMs(s.audio.span.first - s.video.span.first)}`);
  }
  if (s.thumbnail !== null) lines.push(`  thumbnail: ${file('thumbnail')}, ${s.thumbnail.width}×${s.thumbnail.height}`);
  else lines.push('  thumbnail: none');
  if (s.input !== null) {
    const kinds = s.input.events > 0 ? `: ${formatKinds(s.input.kinds)}` : '';
    lines.push(`  input events: ${s.input.events} (${file('input')})${kinds}`);
  } else {
    lines.push(`  input events: not recorded (${report.inputNote})`);
  }
  const streams = [
    ['frames', s.video.span],
    ['audio', s.audio.span],
  ];
  if (s.input !== null) streams.push(['input', s.input.span]);
  lines.push(...formatTimeLine(streams));
  return lines.join('\n');
}

module.exports = { formatProgress, formatSummary };
