/// <reference types="node" />

/** Options of `startScreen` and `startScreenAsync`. Every property is optional. */
export interface ScreenCaptureOptions {
  /** Largest frame width in pixels; 0 or absent means no limit. Frames are never scaled up. */
  maxWidth?: number;
  /** Largest frame height in pixels; 0 or absent means no limit. */
  maxHeight?: number;
  /** Frames per second, 1 to 120 (0 counts as 1, more than 120 as 120). Default 30. */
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

/** Stops and releases a session; false when no session has that id. Blocks while it stops. */
export function stop(id: number): boolean;
/** Microseconds on the monotonic clock shared by every timestamp of both addons. */
export function nowUs(): number;
/** The backend in use for this process. */
export function backend(): 'screencapturekit' | 'mock';
/** One still picture of a source, in "bgra", scaled to fit the maxima (0 = no limit). */
export function thumbnail(sourceId: string, maxWidth: number, maxHeight: number): Promise<Frame>;
/** `stop` on a worker thread. Never rejects. */
export function stopAsync(id: number): Promise<boolean>;
/** The displays and windows that can be captured. */
export function listSources(): Promise<Source[]>;
/** Starts capturing a display or window; returns the session id. Blocks while the backend starts. */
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
/** Starts capturing what the machine plays; returns the session id. */
export function startSystemAudio(
  onAudio: (chunk: AudioChunk) => void,
  onError: (error: CaptureErrorRecord) => void,
): number;
