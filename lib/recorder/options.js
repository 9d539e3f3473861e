'use strict';
// The recorder's command line.
const { parseArgs } = require('node:util');
const { sizeTable, formatBytes, AUDIO_BYTES_PER_SECOND } = require('./disk-space.js');

const FPS = 30;
const MAX_SECONDS = 24 * 60 * 60;

const USAGE = `Usage: tessorin-record [--seconds N] [--out DIR] [--mock] [--ffmpeg PATH] [--transcribe MODEL]

Records the main display at ${FPS} fps, the system audio and mouse and key input, and writes
video.y4m, audio.wav, thumbnail.png and input.jsonl into DIR; with ffmpeg at hand also
recording.mp4 (H.264 and AAC) made from them.

  --seconds N         how long to record, in seconds of the recording's time line (default 3;
                      fractions allowed; at most ${MAX_SECONDS})
  --out DIR           output folder, relative to the folder the command was run from
                      (default recordings/<date>_<time> there); it must be new or empty
  --mock              use the mock backends (without it: the real ones on macOS, and on Linux
                      when DISPLAY names an X display; the mocks elsewhere)
  --ffmpeg PATH       the ffmpeg program that makes recording.mp4 (default: ffmpeg on PATH;
                      without one the raw files are kept and the summary says how to get it)
  --transcribe MODEL  afterwards, transcribe the audio with this whisper.cpp model (a ggml
                      .bin file) into video.txt and video.srt
  --help              show this text

Raw video is large: every frame is kept uncompressed. A second of recording takes, by display
size in pixels (video at ${FPS} fps and ${formatBytes(AUDIO_BYTES_PER_SECOND)} a second of audio):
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
  return {
    seconds,
    out: values.out ?? null,
    mock: values.mock,
    ffmpeg: values.ffmpeg ?? null,
    model: values.transcribe ?? null,
    help: values.help,
  };
}

module.exports = { FPS, USAGE, UsageError, parseCommandLine };
