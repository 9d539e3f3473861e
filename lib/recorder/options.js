'use strict';
// The recorder's command line, and which backends it asks the addons for.
const path = require('node:path');
const { parseArgs } = require('node:util');

const USAGE = `Usage: tessorin-record [--seconds N] [--out DIR] [--mock] [--transcribe MODEL]

Records the main display at 30 fps, the system audio and mouse and key input, and writes
video.y4m, audio.wav, thumbnail.png and input.jsonl into DIR.

  --seconds N         how long to record, in seconds (default 3; fractions allowed)
  --out DIR           output folder (default recordings/<date>_<time> in the current folder)
  --mock              use the mock backends; off macOS they are always used
  --transcribe MODEL  afterwards, transcribe the audio with this whisper.cpp model (a ggml
                      .bin file) into video.txt and video.srt
  --help              show this text
`;

const MAX_SECONDS = 24 * 60 * 60;
const MOCK_VARIABLES = ['TESSORIN_CAPTURE_MOCK', 'TESSORIN_INPUT_MOCK'];

class UsageError extends Error {}

function timestampFolderName(date) {
  const two = (n) => String(n).padStart(2, '0');
  return (
    `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}_` +
    `${two(date.getHours())}-${two(date.getMinutes())}-${two(date.getSeconds())}`
  );
}

function parseCommandLine(argv, now = new Date()) {
  let values;
  try {
    ({ values } = parseArgs({
      args: argv,
      options: {
        seconds: { type: 'string' },
        out: { type: 'string' },
        mock: { type: 'boolean', default: false },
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
  if (values.out === '') throw new UsageError('--out wants a folder');
  if (values.transcribe === '') throw new UsageError('--transcribe wants a model file');
  return {
    seconds,
    outDir: values.out ?? path.join('recordings', timestampFolderName(now)),
    mock: values.mock,
    model: values.transcribe ?? null,
    help: values.help,
  };
}

// The addons pick their backend once, from these variables, so they are set before either is
// loaded. --mock forces the mocks; off macOS there is no real backend, so the mocks are used
// unless the caller set the variables already.
function chooseBackends(env, platform, forceMock) {
  for (const name of MOCK_VARIABLES) {
    if (forceMock || (platform !== 'darwin' && env[name] === undefined)) env[name] = '1';
  }
}

module.exports = { USAGE, UsageError, parseCommandLine, chooseBackends };
