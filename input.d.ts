/** Options of `start`. Every property is optional; other properties are ignored. */
export interface InputStartOptions {
  /**
   * How often per second the cursor is sampled and a batch is flushed. Fractions are cut off;
   * 0, NaN and negatives count as 1, more than 240 (Infinity included) as 240. Default 60.
   */
  hz?: number;
  /** Whether key presses are reported. Only the boolean true turns them on. Default false. */
  keys?: boolean;
}

export type InputEventKind = 'move' | 'down' | 'up' | 'scroll' | 'key';
export type PermissionStatus = 'granted' | 'denied' | 'not-determined';
export type InputErrorCode =
  | 'NOT_AVAILABLE'
  | 'PERMISSION_DENIED'
  | 'SOURCE_NOT_FOUND'
  | 'SOURCE_LOST'
  | 'INVALID_ARGUMENT'
  | 'FAILED';

/**
 * One input event. Positions are in global display points (origin at the main display's
 * top-left, y downwards; other displays may give negative values). Fields a kind does not use
 * are 0.
 */
export interface InputEvent {
  kind: InputEventKind;
  x: number;
  y: number;
  /** 0 left, 1 right, 2 any other button (down and up only). */
  button: number;
  /** Horizontal scroll amount (scroll only). */
  dx: number;
  /** Vertical scroll amount (scroll only). */
  dy: number;
  /** Time on the clock shared by both addons (`nowUs`), microseconds, fractional. */
  timestampUs: number;
  /**
   * Key events only: the modifier glyphs in the order ⌃⌥⇧⌘ followed by the key's name, for
   * example "⇧⌘A", "Space", "⌃⌥Delete". Absent on every other kind.
   */
  key?: string;
}

/** What `onError` receives: the bare code and message. */
export interface InputErrorRecord {
  code: InputErrorCode;
  message: string;
}

/**
 * What the functions throw: `code` is a Node-API status name ("GenericFailure" when the backend
 * fails to start, with a message like "[PERMISSION_DENIED] ..."; "NumberExpected",
 * "BooleanExpected" or "InvalidArg" for bad arguments).
 */
export interface InputError extends Error {
  code: string;
  /**
   * The error code, so callers need not parse the message: the backend's ("PERMISSION_DENIED",
   * "FAILED"), or "INVALID_ARGUMENT" for an argument of the wrong type.
   */
  reason: InputErrorCode;
}

/**
 * Starts a session and returns its id (1, 2, ... per process). `onEvents` receives one
 * non-empty array per batch, in time order; batches are never dropped. An exception thrown by
 * `onEvents` or `onError` reaches the process's 'uncaughtException' handling, and the session
 * goes on. The session keeps the event loop alive until `stop`. Blocks while the backend starts.
 */
export function start(
  options: InputStartOptions,
  onEvents: (events: InputEvent[]) => void,
  onError: (error: InputErrorRecord) => void,
): number;
/**
 * Stops a session; false when no session has that id. Blocks until the session's thread has
 * ended (up to one sampling period). Batches already queued may still arrive afterwards. An id
 * that is not an integer from 0 to 4294967295 (2 ** 32 + 1, 1.9, -1, NaN) names no session.
 */
export function stop(id: number): boolean;
/** Microseconds on the monotonic clock shared by every timestamp of both addons. */
export function nowUs(): number;
/** The backend in use for this process: the Quartz event tap on macOS, XInput2 on Linux, or the mock. */
export function backend(): 'cgeventtap' | 'xinput2' | 'mock';
/** The Input Monitoring permission; never prompts. */
export function permissionStatus(): PermissionStatus;
/** Asks for the Input Monitoring permission; may prompt the user. */
export function requestPermission(): PermissionStatus;
