#!/usr/bin/env node
// Measures what a recording costs while recording.mp4 is encoded live: runs tessorin-record for
// --seconds (default 60) at 1080p30 from the mocks and from a private Xvfb desktop (openbox,
// PulseAudio, an xterm scrolling text, else ffplay's test picture) and prints, for each, the
// peak RSS and CPU time of the recorder and of ffmpeg, the MP4's size, the bytes written to disk
// and the gap between the audio and the video start times in the MP4.
//
//   node scripts/measure-recorder.js [--seconds N] [--only mock|desktop] [--encoder NAME]
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { startDesktop, desktopSkipReason, toolEnv } = require('../test/js/desktop-servers.js');

const root = path.resolve(__dirname, '..');
const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const seconds = Number(option('--seconds', '60'));
const only = option('--only', null);
const encoder = option('--encoder', null);
const SAMPLE_MS = 200;
const TICKS = 100; // clock ticks a second in /proc/<pid>/stat

function readProc(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const io = fs.readFileSync(`/proc/${pid}/io`, 'utf8');
    return {
      peakRssKb: Number(/VmHWM:\s+(\d+)/.exec(status)[1]),
      cpuSeconds: (Number(fields[11]) + Number(fields[12])) / TICKS,
      writtenBytes: Number(/write_bytes: (\d+)/.exec(io)[1]),
    };
  } catch {
    return null;
  }
}

function childrenOf(pid) {
  return fs
    .readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((name) => {
      try {
        const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
        return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid;
      } catch {
        return false;
      }
    })
    .map(Number);
}

function probe(file) {
  const result = spawnSync(
    'ffprobe',
    ['-v', 'error', '-show_entries', 'stream=codec_type,start_time,duration,nb_frames:format=duration', '-of', 'json', file],
    { encoding: 'utf8' },
  );
  return JSON.parse(result.stdout);
}

async function measure(name, { env, extraArgs }) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-measure-'));
  const dir = path.join(out, 'take');
  const recorderArgs = [path.join(root, 'bin', 'tessorin-record.js'), '--seconds', String(seconds), '--out', dir, ...extraArgs];
  if (encoder !== null) recorderArgs.push('--encoder', encoder);
  const started = Date.now();
  const child = spawn(process.execPath, recorderArgs, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  const last = { recorder: null, ffmpeg: null };
  const sampler = setInterval(() => {
    last.recorder = readProc(child.pid) ?? last.recorder;
    for (const pid of childrenOf(child.pid)) last.ffmpeg = readProc(pid) ?? last.ffmpeg;
  }, SAMPLE_MS);
  const code = await new Promise((resolve) => child.on('close', resolve));
  clearInterval(sampler);
  const wallSeconds = (Date.now() - started) / 1000;
  if (code !== 0) throw new Error(`${name}: the recorder ended with ${code}:\n${stderr}`);
  const files = Object.fromEntries(fs.readdirSync(dir).map((file) => [file, fs.statSync(path.join(dir, file)).size]));
  const info = probe(path.join(dir, 'recording.mp4'));
  const start = (type) => Number(info.streams.find((s) => s.codec_type === type).start_time);
  const mb = (bytes) => (bytes / 1e6).toFixed(2);
  const lines = [
    `${name}: ${seconds} s recorded in ${wallSeconds.toFixed(1)} s`,
    `  recorder: peak RSS ${(last.recorder.peakRssKb / 1024).toFixed(0)} MiB, CPU ${last.recorder.cpuSeconds.toFixed(1)} s (${((100 * last.recorder.cpuSeconds) / seconds).toFixed(0)} % of a core)`,
    `  ffmpeg:   peak RSS ${(last.ffmpeg.peakRssKb / 1024).toFixed(0)} MiB, CPU ${last.ffmpeg.cpuSeconds.toFixed(1)} s (${((100 * last.ffmpeg.cpuSeconds) / seconds).toFixed(0)} % of a core)`,
    `  recording.mp4: ${mb(files['recording.mp4'])} MB (${((files['recording.mp4'] * 8) / seconds / 1e6).toFixed(2)} Mbit/s), ${info.format.duration} s`,
    `  files: ${Object.entries(files).map(([file, size]) => `${file} ${mb(size)} MB`).join(', ')}`,
    `  written to disk (write_bytes): recorder ${mb(last.recorder.writtenBytes)} MB, ffmpeg ${mb(last.ffmpeg.writtenBytes)} MB`,
    `  start times in the MP4: video ${start('video')} s, audio ${start('audio')} s (gap ${(Math.abs(start('video') - start('audio')) * 1000).toFixed(1)} ms)`,
    `  ${stdout.split('\n').find((line) => /warning/.test(line)) ?? 'no warnings'}`,
  ];
  console.log(lines.join('\n'));
  fs.rmSync(out, { recursive: true, force: true });
}

// A window with moving content on the desktop.
function startMovingClient(env) {
  const xterm = spawnSync('sh', ['-c', 'command -v xterm'], { encoding: 'utf8' }).stdout.trim();
  const [program, clientArgs] =
    xterm !== ''
      ? [xterm, ['-geometry', '200x60+0+0', '-e', 'sh', '-c', 'while :; do ls -l /usr/lib; sleep 0.1; done']]
      : ['ffplay', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=30']];
  return spawn(program, clientArgs, { env: toolEnv(env), stdio: 'ignore' });
}

async function main() {
  if (only !== 'desktop') await measure('mocks', { env: {}, extraArgs: ['--mock'] });
  if (only === 'mock') return;
  const skip = desktopSkipReason({ windowManager: true, sound: true });
  if (skip) {
    console.log(`desktop: skipped (${skip})`);
    return;
  }
  const desktop = await startDesktop({ screen: '1920x1080', windowManager: true, sound: true });
  const client = startMovingClient(desktop.env);
  try {
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await measure('Xvfb desktop', {
      env: { ...desktop.env, TESSORIN_CAPTURE_MOCK: '0', TESSORIN_INPUT_MOCK: '0' },
      extraArgs: [],
    });
  } finally {
    client.kill();
    await desktop.stop();
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
