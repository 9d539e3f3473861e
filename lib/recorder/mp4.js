'use strict';
// recording.mp4, encoded by ffmpeg while the recording runs: which ffmpeg, which H.264 encoder,
// and its command line. ffmpeg is taken from --ffmpeg or from PATH; it runs without a shell,
// with every path absolute.
//
// The video comes as raw NV12 frames on one pipe and the audio as 48 kHz stereo float on another,
// both already placed on the recording's time line, so ffmpeg takes every frame as it comes at
// the constant rate. The MP4 is fragmented, a fragment at every keyframe (one a second), so that
// whatever ends the recording, even a kill, the file plays up to its last whole fragment.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const MP4_NAME = 'recording.mp4';
const FFMPEG_HINT =
  'install ffmpeg (Debian/Ubuntu: sudo apt-get install ffmpeg; macOS: brew install ffmpeg) ' +
  'or pass --ffmpeg PATH';
// The pipes' file descriptors in ffmpeg.
const VIDEO_FD = 3;
const AUDIO_FD = 4;
const AUDIO_RATE = 48000;
const AUDIO_CHANNELS = 2;
const DEFAULT_ENCODER = 'libx264';
const PROBE_TIMEOUT_MS = 15_000;

function isExecutableFile(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

// The ffmpeg to use: `explicit` (resolved against `base`) or the first on PATH. Only absolute
// PATH entries count, so a folder named relatively (".") never supplies the program.
// Returns { program } or { missing: why }.
function findFfmpeg({ explicit = null, base = process.cwd(), env = process.env, platform = process.platform } = {}) {
  if (explicit !== null) {
    const program = path.resolve(base, explicit);
    return isExecutableFile(program) ? { program } : { missing: `${program} is not an executable file` };
  }
  const name = platform === 'win32' ? 'ffmpeg.exe' : 'ffmpeg';
  for (const dir of (env.PATH ?? '').split(path.delimiter)) {
    if (!path.isAbsolute(dir)) continue;
    const program = path.join(dir, name);
    if (isExecutableFile(program)) return { program };
  }
  return { missing: 'no ffmpeg on PATH' };
}

// The encoder's own options: the software encoder at a fast preset and constant quality, the
// hardware ones at a bit rate (their quality scales differ from one maker to the next).
function encoderOptions(name, { renderNode }) {
  switch (name) {
    case 'libx264':
      return { input: [], output: ['-c:v', 'libx264', '-preset', 'veryfast', '-crf', '23'] };
    case 'h264_vaapi':
      return {
        input: ['-vaapi_device', renderNode ?? '/dev/dri/renderD128'],
        output: ['-vf', 'format=nv12,hwupload', '-c:v', 'h264_vaapi', '-b:v', '6M'],
      };
    case 'h264_videotoolbox':
      return { input: [], output: ['-c:v', 'h264_videotoolbox', '-b:v', '6M', '-realtime', '1'] };
    default:
      return { input: [], output: ['-c:v', name] };
  }
}

const COLOUR_TAGS = ['-colorspace', 'bt709', '-color_primaries', 'bt709', '-color_trc', 'bt709', '-color_range', 'tv'];

// The live encoding's command line: NV12 frames of width × height on fd 3, float audio on fd 4,
// the fragmented MP4 to outPath, and progress as key=value lines on stdout.
function liveArguments({ encoder, renderNode = null, width, height, fps, outPath }) {
  const options = encoderOptions(encoder, { renderNode });
  return [
    '-hide_banner', '-nostdin', '-nostats', '-loglevel', 'error', '-progress', 'pipe:1', '-stats_period', '0.5',
    ...options.input,
    '-f', 'rawvideo', '-pix_fmt', 'nv12', '-video_size', `${width}x${height}`, '-framerate', String(fps),
    '-color_range', 'tv', '-colorspace', 'bt709', '-i', `pipe:${VIDEO_FD}`,
    '-f', 'f32le', '-ar', String(AUDIO_RATE), '-ac', String(AUDIO_CHANNELS), '-i', `pipe:${AUDIO_FD}`,
    '-map', '0:v:0', '-map', '1:a:0',
    // No B-frames: the first frame is shown at 0, with the audio, and fragments end sooner.
    ...options.output, '-g', String(fps), '-bf', '0', ...COLOUR_TAGS, '-fps_mode', 'passthrough',
    '-c:a', 'aac', '-b:a', '160k',
    // Each fragment reaches the disk as soon as it is complete.
    '-movflags', '+frag_keyframe+empty_moov+default_base_moof', '-flush_packets', '1', '-f', 'mp4', '-n', outPath,
  ];
}

// The first render node, where VA-API encodes on Linux.
function findRenderNode(dir = '/dev/dri') {
  try {
    const node = fs.readdirSync(dir).filter((name) => name.startsWith('renderD')).sort()[0];
    return node === undefined ? null : path.join(dir, node);
  } catch {
    return null;
  }
}

// The platform's hardware encoder, where ffmpeg could have one.
function hardwareEncoder(platform, renderNode) {
  if (platform === 'darwin') return 'h264_videotoolbox';
  if (platform === 'linux' && renderNode !== null) return 'h264_vaapi';
  return null;
}

// Encodes a few frames of the recording's size with `encoder`; null when that worked, else why not.
function probeEncoder(program, encoder, { renderNode, width, height, fps }) {
  const options = encoderOptions(encoder, { renderNode });
  const result = spawnSync(
    program,
    [
      '-hide_banner', '-nostdin', '-loglevel', 'error', ...options.input,
      '-f', 'lavfi', '-i', `color=c=black:size=${width}x${height}:rate=${fps}`, '-frames:v', '3',
      '-pix_fmt', 'nv12', ...options.output, '-f', 'null', '-',
    ],
    { encoding: 'utf8', timeout: PROBE_TIMEOUT_MS, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  if (result.error) return result.error.message;
  if (result.status === 0) return null;
  const lines = result.stderr.split('\n').filter((line) => line.trim() !== '');
  return lines.at(-1) ?? `exit status ${result.status}`;
}

// The encoder to record with: `requested` (--encoder) or the platform's hardware encoder, each
// tried once on a few frames, else libx264. Returns { encoder, note }: note says why a tried one
// was passed over (null when nothing was).
function chooseEncoder({
  program,
  requested = null,
  platform = process.platform,
  renderNode = findRenderNode(),
  width,
  height,
  fps,
  probe = probeEncoder,
}) {
  const wanted = requested ?? hardwareEncoder(platform, renderNode);
  if (wanted === null || wanted === DEFAULT_ENCODER) return { encoder: DEFAULT_ENCODER, renderNode, note: null };
  const why = probe(program, wanted, { renderNode, width, height, fps });
  if (why === null) return { encoder: wanted, renderNode, note: null };
  const note = `${wanted} did not work here (${why}); encoding with ${DEFAULT_ENCODER} instead`;
  return { encoder: DEFAULT_ENCODER, renderNode, note };
}

module.exports = {
  MP4_NAME,
  FFMPEG_HINT,
  VIDEO_FD,
  AUDIO_FD,
  AUDIO_RATE,
  AUDIO_CHANNELS,
  findFfmpeg,
  liveArguments,
  chooseEncoder,
};
