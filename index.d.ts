/** The screen, window, thumbnail and system-audio capture addon. */
export * as capture from './capture';
/** The global mouse and key input addon. */
export * as input from './input';
