'use strict';
// The recorder's command line.
const { parseArgs } = require('node:util');
const { sizeTable, formatBytes, AUDIO_BYTES_PER_SECOND } = require('./disk-space.js');

const FPS = 30;
const MAX_SECONDS = 24 * 60 * 60;

const USAGE = `Usage: tessorin-record [--seconds N] [--out DIR] [--mock] [--raw] [--ffmpeg PATH] [--encoder NAME]
                       [--transcribe MODEL]

Records the main display at ${FPS} fps, the system audio and mouse and key input into DIR. With
ffmpeg at hand, the video and audio are encoded while recording into recording.mp4 (H.264 and
AAC), which plays up to its last second whatever ends the recording; without ffmpeg they go to
the raw files video.y4m and audio.wav. Beside them: thumbnail.png and input.jsonl.

  --seconds N         how long to record, in seconds of the recording's time line (default 3;
                      fractions allowed; at most ${MAX_SECONDS})
  --out DIR           output folder, relative to the folder the command was run from
                      (default recordings/<date>_<time> there); it must be new or empty
  --mock              use the mock backends (without it: the real ones on macOS, and on Linux
                      when DISPLAY names an X display; the mocks elsewhere)
  --raw               also write video.y4m and audio.wav when encoding
  --ffmpeg PATH       the ffmpeg that encodes recording.mp4 (default: ffmpeg on PATH)
  --encoder NAME      ffmpeg's H.264 encoder (default: the platform's hardware encoder where it
                      works, h264_videotoolbox on macOS and h264_vaapi on Linux, else libx264)
  --transcribe MODEL  afterwards, transcribe the audio with this whisper.cpp model (a ggml
                      .bin file) into text and SRT subtitles beside the video
  --help              show this text

Raw video is large: every frame is kept uncompressed. A second of raw recording takes, by
display size in pixels (video at ${FPS} fps and ${formatBytes(AUDIO_BYTES_PER_SECOND)} a second of audio):
${sizeTable(FPS)
  .map((line) => `  ${line}`)
  .join('\n')}
A recording that would not fit in the free space of the output folder's disk is refused at the
start. audio.wav turns into RF64 (the WAV extension for files past 4 GiB, about 3.1 hours of
audio), which ffmpeg and common players read.
`;

class UsageError extends Error {}

function parseCommandLine(argv) {
  let values;
  try {
    ({ values } = parseArgs({
      args: argv,
      options: {
        seconds: { type: 'string' },
        out: { type: 'string' },
        mock: { type: 'boolean', default: false },
        raw: { type: 'boolean', default: false },
        encoder: { type: 'string' },
        ffmpeg: { type: 'string' },
        transcribe: { type: 'string' },
        help: { type: 'boolean', short: 'h', default: false },
      },
      strict: true,
      allowPositionals: false,
    }));
  } catch (error) {
    throw new UsageError(error.message);
  }
  const seconds = values.seconds === undefined ? 3 : Number(values.seconds);
  if (!(seconds > 0 && seconds <= MAX_SECONDS) || values.seconds?.trim() === '') {
    throw new UsageError(
      `--seconds wants a number of seconds above 0 and at most ${MAX_SECONDS}, got "${values.seconds}"`,
    );
  }
  for (const name of ['out', 'ffmpeg', 'transcribe']) {
    if (values[name] === '') throw new UsageError(`--${name} wants a path`);
  }
  if (values.encoder !== undefined && !/^[\w-]+$/.test(values.encoder)) {
    throw new UsageError(`--encoder wants the name of an ffmpeg encoder, got "${values.encoder}"`);
  }
  return {
    seconds,
    out: values.out ?? null,
    mock: values.mock,
    raw: values.raw,
    encoder: values.encoder ?? null,
    ffmpeg: values.ffmpeg ?? null,
    model: values.transcribe ?? null,
    help: values.help,
  };
}

module.exports = { FPS, USAGE, UsageError, parseCommandLine };
