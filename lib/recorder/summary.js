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
  if (snapshot.encoder !== null && elapsedSeconds > 0) {
    const captured = (snapshot.video.received / elapsedSeconds).toFixed(1);
    const encoded = (snapshot.encoder.frames / snapshot.video.fps).toFixed(1);
    parts.push(`${snapshot.encoder.name} encoding ${snapshot.encoder.fps.toFixed(1)} fps (captured ${captured}), ${encoded} s encoded`);
  }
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

function fileLine(name, parts) {
  return `${name} (${parts.filter(Boolean).join(', ')})`;
}

function encodedLines(files) {
  const { encoded, rawFrom } = files;
  const name = path.basename(files.paths.mp4);
  if (encoded === null) return [];
  const filled = encoded.repeated > 0 ? `${encoded.repeated} repeated to fill gaps` : null;
  const lines = [
    `  mp4: ${encoded.seconds.toFixed(3)} s, ` +
      fileLine(name, [
        `H.264 by ${encoded.encoder}, BT.709 limited range`,
        `${encoded.frames} frames`,
        `${encoded.width}×${encoded.height} at ${encoded.fps} fps`,
        filled,
        `AAC ${encoded.audioSeconds.toFixed(3)} s`,
      ]),
  ];
  if (rawFrom !== null) {
    lines.push(
      `  warning: ${rawFrom.why}; ${name} holds the recording up to about ${rawFrom.seconds.toFixed(3)} s, ` +
        'the raw files hold it from there on',
    );
  }
  if (encoded.finishProblem !== null) lines.push(`  warning: ${name} may be cut short: ${encoded.finishProblem}`);
  return lines;
}

// The lengths of the video and the audio, and a warning when they differ by more than a frame.
function lengthLines(files, fps) {
  const lines = encodedLines(files);
  const { video, audio } = files;
  // Raw files only take over part-way when the encoder ended early; their lengths are their own.
  const partial = files.rawFrom !== null;
  if (video !== null) {
    const filled = video.repeated > 0 ? `${video.repeated} repeated to fill gaps` : null;
    lines.push(
      `  video: ${video.seconds.toFixed(3)} s, ` +
        fileLine(path.basename(files.paths.video), [
          `${video.frames} frames`,
          `${video.width}×${video.height} at ${video.fps} fps`,
          filled,
        ]),
    );
  } else if (files.encoded === null) {
    lines.push('  video: none (no frame arrived)');
  }
  if (audio !== null) {
    const silence = audio.silenceSeconds > 0 ? `${audio.silenceSeconds.toFixed(3)} s of silence filling gaps` : null;
    lines.push(
      `  audio: ${audio.seconds.toFixed(3)} s, ` +
        fileLine(path.basename(files.paths.audio), [
          `${audio.channels} channels`,
          `${audio.sampleRate} Hz`,
          '32-bit float',
          audio.rf64 ? 'RF64' : null,
          silence,
        ]),
    );
  } else if (files.encoded === null) {
    lines.push('  audio: none (no audio arrived)');
  }
  const encoded = files.encoded !== null && !partial;
  const videoSeconds = encoded ? files.encoded.seconds : (video?.seconds ?? 0);
  const audioSeconds = encoded ? files.encoded.audioSeconds : (audio?.seconds ?? 0);
  const something = encoded || video !== null || audio !== null;
  if (something && Math.abs(videoSeconds - audioSeconds) > 1 / fps + 1e-9) {
    lines.push(
      `  warning: the video (${videoSeconds.toFixed(3)} s) and the audio (${audioSeconds.toFixed(3)} s) ` +
        'differ in length by more than a frame',
    );
  }
  return lines;
}

// Frames and audio left out because the writer thread's queue or the encoder's pipes were full.
function keepUpLines({ snapshot: s, files, seconds }) {
  const encoded = files?.encoded?.leftOut ?? { frames: 0, audioSeconds: 0 };
  const frames = s.turnedAway.frames + encoded.frames;
  const audioSeconds = s.turnedAway.audioSeconds + encoded.audioSeconds;
  if (frames === 0 && audioSeconds === 0) return [];
  const behind =
    s.encoder !== null
      ? `the encoder could not keep up (${s.encoder.name} encoded ${s.encoder.fps.toFixed(1)} frames a second at the end, ` +
        `${(s.video.received / seconds).toFixed(1)} a second were captured)`
      : 'the disk could not keep up';
  return [
    `  warning: ${behind}: ${frames} frames and ${audioSeconds.toFixed(3)} s of audio were left out ` +
      '(their places repeat the frame before or stay silent)',
  ];
}

// report: { snapshot, files, removedFolder, source, backends, seconds, requestedSeconds,
// interrupted, inputNote }
function formatSummary(report) {
  const { snapshot: s, files } = report;
  const lines = [
    `Recorded ${report.seconds.toFixed(3)} s of ${report.source} into ${s.outDir}` +
      (report.interrupted ? ` (stopped early, of ${report.requestedSeconds} s)` : ''),
    `  backends: capture ${report.backends.capture}, input ${report.backends.input ?? 'none'}`,
  ];
  if (files !== null) lines.push(...lengthLines(files, s.video.fps));
  lines.push(
    `  frames received: ${s.video.received}, lost to the in-flight limit: ${s.video.lost}`,
    `  audio received: ${s.audio.seconds.toFixed(3)} s in ${s.audio.chunks} chunks`,
  );
  lines.push(...keepUpLines(report));
  if (s.video.span.count > 0 && s.audio.span.count > 0) {
    lines.push(`  first audio chunk vs first frame: ${formatMs(s.audio.span.first - s.video.span.first)}`);
  }
  const file = (key) => path.basename(s.paths[key]);
  if (files?.thumbnail) lines.push(`  thumbnail: ${file('thumbnail')}, ${files.thumbnail.width}×${files.thumbnail.height}`);
  else lines.push('  thumbnail: none');
  if (s.input !== null) {
    const kinds = s.input.events > 0 ? `: ${formatKinds(s.input.kinds)}` : '';
    lines.push(`  input events: ${s.input.events}${s.input.events > 0 ? ` (${file('input')})` : ''}${kinds}`);
  } else {
    lines.push(`  input events: not recorded (${report.inputNote})`);
  }
  const streams = [
    ['frames', s.video.span],
    ['audio', s.audio.span],
  ];
  if (s.input !== null) streams.push(['input', s.input.span]);
  lines.push(...formatTimeLine(streams));
  if (report.removedFolder) lines.push(`  nothing was written; ${s.outDir} was removed again`);
  return lines.join('\n');
}

module.exports = { formatProgress, formatSummary };
