/** The screen, window, thumbnail and system-audio capture addon. */
export * as capture from './capture';
/** The global mouse and key input addon. */
export * as input from './input';
/**
 * Full path of the transcriber: whisper.cpp's command-line program (whisper-cli), beside the
 * addons: in the package's build folder when it was built from source, else in its prebuild
 * folder. The addons never start it.
 */
export declare const transcriberPath: string;
