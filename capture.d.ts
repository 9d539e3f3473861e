/// <reference types="node" />

/**
 * Options of `startScreen` and `startScreenAsync`. Every property is optional. Numbers are cut to
 * whole numbers and never wrap: anything above 4294967295 (Infinity included) counts as
 * 4294967295, anything below 0 and NaN as 0.
 */
export interface ScreenCaptureOptions {
  /**
   * Largest frame width in pixels; 0 or absent means no limit. Frames are never scaled up, and
   * both sides are always even and at least 2, however small the limits (a frame is never
   * smaller than 2 × 2).
   */
  maxWidth?: number;
  /** Largest frame height in pixels; 0 or absent means no limit. */
  maxHeight?: number;
  /** Frames per second, 1 to 120 (0, NaN and negatives count as 1, more than 120 as 120). Default 30. */
  fps?: number;
  /** Pixel format of the frames. Default "bgra". */
  format?: PixelFormat;
  /** Whether the cursor is drawn. Default true. */
  showCursor?: boolean;
}

export type PixelFormat = 'bgra' | 'nv12';
export type PermissionStatus = 'granted' | 'denied' | 'not-determined';
export type CaptureErrorCode =
  | 'NOT_AVAILABLE'
  | 'PERMISSION_DENIED'
  | 'SOURCE_NOT_FOUND'
  | 'SOURCE_LOST'
  | 'INVALID_ARGUMENT'
  | 'FAILED';

/** A display or window that can be captured. Positions and sizes are in points. */
export interface Source {
  id: string;
  name: string;
  kind: 'display' | 'window';
  x: number;
  y: number;
  width: number;
  height: number;
  /** Pixels per point. */
  scale: number;
  /** Whether this is the main display. */
  primary: boolean;
}

/**
 * One video frame or thumbnail. "bgra": width × height × 4 bytes, rows packed. "nv12": a luma
 * plane of width × height bytes, then interleaved Cb/Cr at half resolution.
 */
export interface Capabilities {
  /**
   * Whether display captures leave the excluded windows out. False on "pipewire": the desktop
   * picks what it shares, and the excluded set is kept but not applied.
   */
  windowExclusion: boolean;
}

export interface Frame {
  data: Buffer;
  width: number;
  height: number;
  format: PixelFormat;
  /** Time on the shared clock (`nowUs`), microseconds. */
  timestampUs: number;
  /** The backend's frame number; gaps are frames dropped on the way. */
  sequence: number;
}

/** Interleaved 32-bit float little-endian samples. */
export interface AudioChunk {
  data: Buffer;
  channels: number;
  sampleRate: number;
  /** Samples per channel. */
  frames: number;
  /** Time of the first sample on the shared clock, microseconds. */
  timestampUs: number;
}

/** What an error callback receives. */
export interface CaptureErrorRecord {
  code: CaptureErrorCode;
  message: string;
}

/**
 * What the functions throw or reject with: `code` is a Node-API status name ("GenericFailure"
 * for backend failures, "InvalidArg" for an unknown pixel format, "NumberExpected", ...), and
 * the message of a backend failure starts with the error code in square brackets. An exception
 * that a getter or `toJSON` of the caller's own objects throws is passed on unchanged instead.
 */
export interface CaptureError extends Error {
  code: string;
  /**
   * The error code, so callers need not parse the message: the backend's ("SOURCE_NOT_FOUND",
   * "PERMISSION_DENIED", ...), "INVALID_ARGUMENT" for an argument of the wrong type or value,
   * "FAILED" for anything else.
   */
  reason: CaptureErrorCode;
}

/**
 * Stops and releases a session; false when no session has that id. Blocks while it stops. An id
 * that is not an integer from 0 to 4294967295 (2 ** 32 + 1, 1.9, -1, NaN) names no session.
 * Frames, chunks and errors queued before the stop may still arrive afterwards.
 */
export function stop(id: number): boolean;
/** Microseconds on the monotonic clock shared by every timestamp of both addons. */
export function nowUs(): number;
/**
 * The backend in use for this process: ScreenCaptureKit on macOS; on Linux the ScreenCast portal
 * and PipeWire on a Wayland desktop whose portal answers, else X11; or the mock.
 */
export function backend(): 'screencapturekit' | 'pipewire' | 'x11' | 'mock';
/** What the backend in use can do that others may not. */
export function capabilities(): Capabilities;
/**
 * One still picture of a source, in "bgra", scaled to fit the maxima (0 = no limit; read as the
 * options' sizes are). At least 2 × 2.
 */
export function thumbnail(sourceId: string, maxWidth: number, maxHeight: number): Promise<Frame>;
/**
 * `stop` on a worker thread. Never rejects, and never throws for want of a thread: with none to
 * be had it stops the session on the calling thread and still settles. The threads behind the
 * promise-returning functions are a few per process; calls beyond them wait their turn, and
 * stops have threads of their own.
 */
export function stopAsync(id: number): Promise<boolean>;
/** The displays and windows that can be captured. */
export function listSources(): Promise<Source[]>;
/**
 * Starts capturing a display or window; returns the session id. Blocks while the backend starts.
 * At most 3 frames of a session wait for or run in `onFrame`; further frames are dropped before
 * they are drawn or copied, and `sequence` shows the gap. An exception thrown by `onFrame` is
 * discarded and frames go on; one thrown by `onError` reaches the process's
 * 'uncaughtException' handling.
 */
export function startScreen(
  sourceId: string,
  options: ScreenCaptureOptions,
  onFrame: (frame: Frame) => void,
  onError: (error: CaptureErrorRecord) => void,
): number;
/** Hides a window from every display capture. */
export function excludeWindow(windowId: bigint): boolean;
/** Stops hiding a window. */
export function includeWindow(windowId: bigint): boolean;
/** The windows currently excluded, ascending. */
export function excludedWindows(): bigint[];
/** The screen-recording permission; never prompts. */
export function permissionStatus(): PermissionStatus;
/** Asks for the screen-recording permission; may prompt the user. */
export function requestPermission(): PermissionStatus;
/** `startScreen` without blocking: the backend starts on a worker thread. */
export function startScreenAsync(
  sourceId: string,
  options: ScreenCaptureOptions,
  onFrame: (frame: Frame) => void,
  onError: (error: CaptureErrorRecord) => void,
): Promise<number>;
/**
 * Starts capturing what the machine plays; returns the session id. Chunks are never dropped. An
 * exception thrown by `onAudio` or `onError` reaches the process's 'uncaughtException' handling,
 * and the session goes on.
 */
export function startSystemAudio(
  onAudio: (chunk: AudioChunk) => void,
  onError: (error: CaptureErrorRecord) => void,
): number;
