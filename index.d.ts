/** The screen, window, thumbnail and system-audio capture addon. */
export * as capture from './capture';
/** The global mouse and key input addon. */
export * as input from './input';
/**
 * Full path of the transcriber: whisper.cpp's command-line program (whisper-cli), built by
 * `npm install` into the package's build folder beside the addons. The addons never start it.
 */
export declare const transcriberPath: string;
