#!/usr/bin/env node
// npm run cross-macos -- <path to MacOSX.sdk>
//
// Cross-builds both addons for macOS on Linux, with every Apple-only source, for arm64 and
// x86_64 (clang-19 and ld64.lld-19, cmake/macos-cross.cmake) into build-macos/<arch>/, with
// warnings as errors; then checks each Mach-O .node: it is a bundle, exports only
// _napi_register_module_v1, loads exactly the expected frameworks, and leaves no symbol of a
// framework that has a link stub to be looked up at run time. The result proves that the code
// compiles and links against Apple's declarations; it is never run or shipped.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const ARCHS = ['arm64', 'x86_64'];
// Symbols of the frameworks whose stubs a bundle is linked against; any of them left for dyld
// to find is a name that framework does not export.
const FRAMEWORK_SYMBOL = /^_(NS|CF|CG|CV|SC|kCF|kCG|kCV|objc_|OBJC_(META)?CLASS_\$_(NS|SC))/;

function fail(message) {
  console.error(`cross-macos: ${message}`);
  process.exit(1);
}

function findTool(names) {
  for (const name of names) {
    const found = spawnSync('sh', ['-c', 'command -v "$1"', 'sh', name], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
  }
  fail(`none of ${names.join(', ')} is installed (Debian: apt-get install -y clang-19 lld-19 llvm-19)`);
  return undefined;
}

// Runs a command; its output is shown, and a warning anywhere in it fails the build.
function run(command, args) {
  const result = spawnSync(command, args, { cwd: root, encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  if (result.error) fail(`could not run ${command}: ${result.error.message}`);
  const output = `${result.stdout}${result.stderr}`;
  process.stdout.write(output);
  if (result.status !== 0) fail(`${path.basename(command)} ${args.join(' ')} failed with status ${result.status}`);
  if (/\bwarning:/.test(output)) fail(`${path.basename(command)} ${args[0]} printed a warning`);
  return result.stdout;
}

function capture(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  if (result.error || result.status !== 0) {
    fail(`${command} ${args.join(' ')} failed: ${result.error ? result.error.message : result.stderr}`);
  }
  return result.stdout;
}

function headersDir() {
  const pkg = require.resolve('node-api-headers/package.json', { paths: [root] });
  return path.join(path.dirname(pkg), 'include');
}

function hasStub(sdk, framework) {
  return fs.existsSync(path.join(sdk, 'System', 'Library', 'Frameworks', `${framework}.framework`, `${framework}.tbd`));
}

// What each addon must load: the frameworks the addon calls (CoreMedia only where the SDK lets
// it be linked by name) and the Objective-C runtime.
function expectedLoads(sdk) {
  const capture = ['CoreFoundation', 'CoreGraphics', 'CoreVideo', 'Foundation', 'ScreenCaptureKit'];
  if (hasStub(sdk, 'CoreMedia')) capture.push('CoreMedia');
  return {
    tessorin_capture: [...capture.sort(), 'libobjc'],
    tessorin_input: ['CoreFoundation', 'CoreGraphics'],
  };
}

// Frameworks and libobjc among the bundle's load commands (libSystem and libc++ are not judged:
// an SDK subset may have no stubs for them).
function loadedLibraries(otool, file) {
  const names = [];
  for (const line of capture(otool, ['-L', file]).split('\n').slice(1)) {
    const framework = line.match(/\/System\/Library\/Frameworks\/([^/]+)\.framework\//);
    if (framework) names.push(framework[1]);
    else if (/\/usr\/lib\/libobjc\./.test(line)) names.push('libobjc');
  }
  return names.sort();
}

function checkBundle(tools, file, expected) {
  const problems = [];
  const header = capture(tools.otool, ['-hv', file]);
  if (!/\bBUNDLE\b/.test(header)) problems.push('is not a Mach-O bundle (MH_BUNDLE)');

  const exported = capture(tools.nm, ['-gU', '-j', file]).split('\n').filter(Boolean);
  if (exported.length !== 1 || exported[0] !== '_napi_register_module_v1') {
    problems.push(`exports ${JSON.stringify(exported)} instead of only _napi_register_module_v1`);
  }

  const loads = loadedLibraries(tools.otool, file);
  if (JSON.stringify(loads) !== JSON.stringify(expected)) {
    problems.push(`loads ${JSON.stringify(loads)} instead of ${JSON.stringify(expected)}`);
  }

  const lookedUp = capture(tools.nm, ['-m', file])
    .split('\n')
    .filter((line) => line.includes('dynamically looked up'))
    .map((line) => line.trim().split(/\s+/)[2]);
  const unresolved = lookedUp.filter((symbol) => FRAMEWORK_SYMBOL.test(symbol));
  if (unresolved.length > 0) problems.push(`leaves framework symbols unresolved: ${unresolved.join(' ')}`);
  return { problems, lookedUp: lookedUp.length, loads };
}

function main() {
  const sdkArgument = process.argv[2];
  if (!sdkArgument) fail('usage: npm run cross-macos -- <path to MacOSX.sdk>');
  const sdk = path.resolve(sdkArgument);
  if (!fs.existsSync(path.join(sdk, 'System', 'Library', 'Frameworks'))) fail(`${sdk} is not a MacOSX.sdk folder`);

  const tools = {
    clang: findTool(['clang-19']),
    ld: findTool(['ld64.lld-19', 'ld64.lld']),
    otool: findTool(['llvm-otool-19', 'llvm-otool']),
    nm: findTool(['llvm-nm-19', 'llvm-nm']),
  };
  const expected = expectedLoads(sdk);
  const report = [];
  for (const arch of ARCHS) {
    const buildDir = path.join('build-macos', arch);
    run('cmake', [
      '-S', '.',
      '-B', buildDir,
      '-DCMAKE_BUILD_TYPE=Release',
      `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'macos-cross.cmake')}`,
      `-DTESSORIN_MACOS_SDK=${sdk}`,
      `-DTESSORIN_MACOS_ARCH=${arch}`,
      `-DTESSORIN_MACOS_CLANG=${tools.clang}`,
      `-DTESSORIN_MACOS_LD=${tools.ld}`,
      `-DNODE_API_HEADERS_DIR=${headersDir()}`,
      '-DCMAKE_COMPILE_WARNING_AS_ERROR=ON',
      '-DTESSORIN_BUILD_TESTS=OFF',
      '-DTESSORIN_BUILD_BENCH=OFF',
    ]);
    run('cmake', ['--build', buildDir, '--parallel', '2', '--target', 'tessorin_capture', 'tessorin_input']);
    for (const addon of Object.keys(expected)) {
      const file = path.join(root, buildDir, `${addon}.node`);
      if (!fs.existsSync(file)) fail(`${file} was not built`);
      const { problems, lookedUp, loads } = checkBundle(tools, file, expected[addon]);
      if (problems.length > 0) fail(`${path.relative(root, file)} ${problems.join('; ')}`);
      report.push(
        `PASS  ${path.relative(root, file)}: bundle, exports only _napi_register_module_v1, loads ${loads.join(' ')}, ` +
          `${lookedUp} symbols left to dyld (Node-API, libSystem, libc++` +
          `${expected[addon].includes('CoreMedia') || addon === 'tessorin_input' ? '' : ', CoreMedia'})`,
      );
    }
  }
  console.log(report.join('\n'));
}

main();
