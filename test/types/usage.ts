// Uses every export of the declarations the package ships, as an application would, and records
// every name they declare: the compiler checks the use and the lists against the declarations,
// and test/js/declarations.test.js runs the compiled program against the mock addons, which must
// export exactly the declared functions and make records with exactly the declared properties.
import { capture, input, transcriberPath } from 'tessorin-native';
import type {
  AudioChunk,
  Capabilities,
  CaptureError,
  CaptureErrorRecord,
  Frame,
  PermissionStatus,
  ScreenCaptureOptions,
  Source,
} from 'tessorin-native/capture';
import type { InputError, InputErrorRecord, InputEvent, InputStartOptions } from 'tessorin-native/input';

// Every name and property, and no other: a mapped type with each key required makes the compiler
// reject a missing name, and an object literal rejects an extra one.
type Every<T> = { [K in keyof T]-?: true };
const captureExports: Every<typeof capture> = {
  stop: true, nowUs: true, backend: true, capabilities: true, thumbnail: true, stopAsync: true, listSources: true,
  startScreen: true, excludeWindow: true, includeWindow: true, excludedWindows: true,
  permissionStatus: true, requestPermission: true, startScreenAsync: true, startSystemAudio: true,
};
const inputExports: Every<typeof input> = {
  start: true, stop: true, nowUs: true, backend: true, permissionStatus: true, requestPermission: true,
};
const capabilitiesKeys: Every<Capabilities> = { windowExclusion: true };
const sourceKeys: Every<Source> = {
  id: true, name: true, kind: true, x: true, y: true, width: true, height: true, scale: true, primary: true,
};
const frameKeys: Every<Frame> = { data: true, width: true, height: true, format: true, timestampUs: true, sequence: true };
const audioKeys: Every<AudioChunk> = { data: true, channels: true, sampleRate: true, frames: true, timestampUs: true };
const captureErrorRecordKeys: Every<CaptureErrorRecord> = { code: true, message: true };
const inputErrorRecordKeys: Every<InputErrorRecord> = { code: true, message: true };
const inputEventKeys: Every<InputEvent> = {
  kind: true, x: true, y: true, button: true, dx: true, dy: true, timestampUs: true, key: true,
};

// The properties of each record the addons made, by record type.
const seen: Record<string, string[]> = {};
function note(what: string, value: object): void {
  seen[what] = Object.keys(value).sort();
}
const thrown: Record<string, { code: string; reason: string }> = {};

function failOnError(error: CaptureErrorRecord | InputErrorRecord): void {
  throw new Error(`unexpected ${error.code}: ${error.message}`);
}

async function main(): Promise<void> {
  const options: ScreenCaptureOptions = { maxWidth: 320, maxHeight: 200, fps: 30, format: 'nv12', showCursor: true };
  const sources: Source[] = await capture.listSources();
  const display = sources.find((source) => source.kind === 'display' && source.primary) ?? sources[0];
  note('Source', display);

  const picture: Frame = await capture.thumbnail(display.id, 64, 64);
  note('Frame', picture);

  const firstFrame = new Promise<Frame>((resolve) => {
    const id: number = capture.startScreen(display.id, options, (frame) => {
      capture.stop(id);
      resolve(frame);
    }, failOnError);
  });
  const frame = await firstFrame;
  const bytes: number = frame.data.length;

  const asyncId: number = await capture.startScreenAsync(display.id, {}, () => {}, failOnError);
  const stopped: boolean = await capture.stopAsync(asyncId);

  const chunk = await new Promise<AudioChunk>((resolve) => {
    const id = capture.startSystemAudio((audio) => {
      capture.stop(id);
      resolve(audio);
    }, failOnError);
  });
  note('AudioChunk', chunk);

  const windowId = 5n;
  const excluded: boolean = capture.excludeWindow(windowId);
  const list: bigint[] = capture.excludedWindows();
  const included: boolean = capture.includeWindow(windowId);

  try {
    capture.startScreen('no-such-source', options, () => {}, failOnError);
  } catch (caught) {
    const error = caught as CaptureError;
    thrown.CaptureError = { code: error.code, reason: error.reason };
  }

  // The mock capture loses its source on request; the error callback gets the bare record.
  const lost = await new Promise<CaptureErrorRecord>((resolve) => {
    const id = capture.startScreen(display.id, options, () => {}, (error) => {
      capture.stop(id);
      resolve(error);
    });
  });
  note('CaptureErrorRecord', lost);

  const status: PermissionStatus = capture.permissionStatus();
  const asked: PermissionStatus = capture.requestPermission();
  const captureClock: number = capture.nowUs();
  const captureBackend: 'screencapturekit' | 'pipewire' | 'x11' | 'mock' = capture.backend();
  const capabilities: Capabilities = capture.capabilities();
  note('Capabilities', capabilities);
  const windowExclusion: boolean = capabilities.windowExclusion;

  const inputOptions: InputStartOptions = { hz: 240, keys: true };
  const events = await new Promise<InputEvent[]>((resolve) => {
    const seenKinds = new Map<string, InputEvent>();
    const id: number = input.start(inputOptions, (batch: InputEvent[]) => {
      for (const event of batch) seenKinds.set(event.kind, event);
      if (seenKinds.has('key') && seenKinds.has('move')) {
        input.stop(id);
        resolve([...seenKinds.values()]);
      }
    }, failOnError);
  });
  for (const event of events) note(`InputEvent ${event.kind}`, event);
  try {
    input.start({ hz: 60 }, () => {}, 'not a function' as unknown as (error: InputErrorRecord) => void);
  } catch (caught) {
    const error = caught as InputError;
    thrown.InputError = { code: error.code, reason: error.reason };
  }
  const inputStatus: PermissionStatus = input.permissionStatus();
  const inputAsked: PermissionStatus = input.requestPermission();
  const inputClock: number = input.nowUs();
  const inputBackend: 'cgeventtap' | 'xinput2' | 'mock' = input.backend();
  const program: string = transcriberPath;

  process.stdout.write(
    JSON.stringify({
      declared: {
        capture: Object.keys(captureExports).sort(),
        input: Object.keys(inputExports).sort(),
        Source: Object.keys(sourceKeys).sort(),
        Capabilities: Object.keys(capabilitiesKeys).sort(),
        Frame: Object.keys(frameKeys).sort(),
        AudioChunk: Object.keys(audioKeys).sort(),
        CaptureErrorRecord: Object.keys(captureErrorRecordKeys).sort(),
        InputErrorRecord: Object.keys(inputErrorRecordKeys).sort(),
        InputEvent: Object.keys(inputEventKeys).sort(),
      },
      exported: { capture: Object.keys(capture).sort(), input: Object.keys(input).sort() },
      seen,
      thrown,
      values: {
        bytes, stopped, excluded, list: list.map(String), included, status, asked, captureClock, captureBackend, windowExclusion,
        inputStatus, inputAsked, inputClock, inputBackend, program,
      },
    }),
  );
}

main().catch((error: unknown) => {
  console.error(error);
  process.exit(1);
});
