#!/usr/bin/env node
// npm run cross-macos -- <path to MacOSX.sdk>
//
// Cross-builds both addons for macOS on Linux, with every Apple-only source, for arm64 and
// x86_64 (clang-19 and ld64.lld-19, cmake/macos-cross.cmake) into build-macos/<arch>/, with
// warnings as errors; then checks each Mach-O .node: it is a bundle, exports only
// _napi_register_module_v1, loads exactly the expected frameworks, and leaves no symbol of a
// framework that has a link stub to be looked up at run time, and the arm64 one carries a valid
// ad-hoc code signature. Both architectures' bundles are joined into the universal file an install
// on a Mac makes (build-macos/universal/), and the Apple branch is configured as on a Mac, for an
// install and then for the tests, to show the architectures each gets. The result proves that the
// code compiles and links against Apple's declarations; it is never run or shipped.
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

// The ad-hoc code signature that ld64.lld writes into an arm64 image by default, which macOS
// demands before it runs any arm64 code: an LC_CODE_SIGNATURE load command pointing at a
// SuperBlob whose CodeDirectory is ad-hoc and whose page hashes match the file up to the
// signature itself. Returns a problem or null.
function signatureProblem(otool, file) {
  const command = capture(otool, ['-l', file]).match(/cmd LC_CODE_SIGNATURE\s+cmdsize \d+\s+dataoff (\d+)\s+datasize (\d+)/);
  if (!command) return 'has no LC_CODE_SIGNATURE load command';
  const [dataOffset, dataSize] = [Number(command[1]), Number(command[2])];
  const image = fs.readFileSync(file);
  if (dataOffset + dataSize > image.length) return 'has a signature that runs past the end of the file';
  const blob = image.subarray(dataOffset, dataOffset + dataSize);
  if (blob.readUInt32BE(0) !== 0xfade0cc0) return 'has a signature that is not a SuperBlob';
  let directory = null;
  for (let i = 0, count = blob.readUInt32BE(8); i < count; i++) {
    const type = blob.readUInt32BE(12 + i * 8);
    if (type === 0) directory = blob.subarray(blob.readUInt32BE(16 + i * 8));
  }
  if (!directory || directory.readUInt32BE(0) !== 0xfade0c02) return 'has a signature without a CodeDirectory';
  const CS_ADHOC = 0x2;
  const flags = directory.readUInt32BE(12);
  if ((flags & CS_ADHOC) === 0) return `has a signature that is not ad-hoc (flags 0x${flags.toString(16)})`;
  const hashOffset = directory.readUInt32BE(16);
  const codeSlots = directory.readUInt32BE(28);
  const codeLimit = directory.readUInt32BE(32);
  const [hashSize, hashType, , pageShift] = directory.subarray(36, 40);
  if (hashType !== 2 || hashSize !== 32) return `has a signature hashed with type ${hashType}, not SHA-256`;
  if (codeLimit !== dataOffset) return `has a signature covering ${codeLimit} bytes, not the ${dataOffset} before it`;
  const page = 2 ** pageShift;
  if (codeSlots !== Math.ceil(codeLimit / page)) return `has ${codeSlots} page hashes for ${codeLimit} bytes`;
  const crypto = require('node:crypto');
  for (let slot = 0; slot < codeSlots; slot++) {
    const expected = directory.subarray(hashOffset + slot * hashSize, hashOffset + (slot + 1) * hashSize);
    const actual = crypto.createHash('sha256').update(image.subarray(slot * page, Math.min((slot + 1) * page, codeLimit))).digest();
    if (!actual.equals(expected)) return `has a signature whose hash of page ${slot} does not match the file`;
  }
  return null;
}

// What an install on a Mac makes: one universal file of both architectures' bundles. Each slice
// must be the single-architecture bundle byte for byte.
function universalProblem(tools, addon, slices, out) {
  capture(tools.lipo, ['-create', ...slices, '-output', out]);
  const archs = capture(tools.lipo, ['-archs', out]).trim().split(/\s+/).sort();
  if (JSON.stringify(archs) !== JSON.stringify([...ARCHS].sort())) return `holds ${archs.join(' ')}, not ${ARCHS.join(' ')}`;
  for (const [i, arch] of ARCHS.entries()) {
    const thin = `${out}.${arch}`;
    capture(tools.lipo, [out, '-thin', arch, '-output', thin]);
    const same = fs.readFileSync(thin).equals(fs.readFileSync(slices[i]));
    fs.rmSync(thin);
    if (!same) return `has an ${arch} slice that differs from ${addon}'s ${arch} bundle`;
  }
  return null;
}

// This machine's GoogleTest, which the configure below names only so that it goes through.
function hostGoogleTest() {
  for (const dir of ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib', '/usr/local/lib']) {
    const gtest = path.join(dir, 'libgtest.a');
    const main = path.join(dir, 'libgtest_main.a');
    if (fs.existsSync(gtest) && fs.existsSync(main)) return { gtest, main };
  }
  return null;
}

// Configures the Apple branch as on an arm64 Mac: as `npm install` does (no tests), then the same
// folder as `npm test` does, and reports the architectures each compiles the capture addon and a
// test program for. Only configured, never built: nothing links the GoogleTest it names.
function architecturesOfConfigures(tools, sdk) {
  const googletest = hostGoogleTest();
  if (!googletest) return ['(the configures as on a Mac are left out: they need GoogleTest, libgtest-dev)'];
  const buildDir = path.join('build-macos', 'as-on-a-mac');
  fs.rmSync(path.join(root, buildDir), { recursive: true, force: true });
  const archsOf = (target) => {
    const flags = path.join(root, buildDir, target, 'flags.make');
    if (!fs.existsSync(flags)) return '(no such target)';
    return [...new Set(fs.readFileSync(flags, 'utf8').match(/-arch \S+/g) ?? [])].map((a) => a.slice(6)).join(' + ');
  };
  const lines = [];
  const configures = [
    ['npm install', ['-DTESSORIN_BUILD_TESTS=OFF']],
    ['npm test', ['-DTESSORIN_BUILD_TESTS=ON', '-DGTEST_INCLUDE_DIR=/usr/include', `-DGTEST_LIBRARY=${googletest.gtest}`,
      `-DGTEST_MAIN_LIBRARY=${googletest.main}`]],
  ];
  for (const [command, options] of configures) {
    capture('cmake', [
      '-S', root, '-B', path.join(root, buildDir),
      '-DCMAKE_BUILD_TYPE=Release',
      `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'macos-cross.cmake')}`,
      `-DTESSORIN_MACOS_SDK=${sdk}`,
      '-DTESSORIN_MACOS_ARCH=arm64',
      '-DTESSORIN_MACOS_HOST_ARCH=arm64',
      `-DTESSORIN_MACOS_CLANG=${tools.clang}`,
      `-DTESSORIN_MACOS_LD=${tools.ld}`,
      `-DNODE_API_HEADERS_DIR=${headersDir()}`,
      ...options,
    ]);
    const addon = archsOf('capture/CMakeFiles/tessorin_capture.dir');
    const test = archsOf('test/cpp/CMakeFiles/pixels_test.dir');
    lines.push(`${command.padEnd(11)} configures ${buildDir}: tessorin_capture ${addon}; pixels_test ${test}`);
    if (command === 'npm test' && (addon !== 'arm64' || test !== 'arm64')) {
      fail(`a test configure of ${buildDir} after an install builds ${addon} / ${test}, not the host's arm64 alone`);
    }
    if (command === 'npm install' && addon !== 'arm64 + x86_64') fail(`an install builds ${addon}, not universal`);
  }
  return lines;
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
    lipo: findTool(['llvm-lipo-19', 'llvm-lipo']),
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
      if (arch === 'arm64') {
        const problem = signatureProblem(tools.otool, file);
        if (problem) problems.push(problem);
      }
      if (problems.length > 0) fail(`${path.relative(root, file)} ${problems.join('; ')}`);
      report.push(
        `PASS  ${path.relative(root, file)}: bundle, exports only _napi_register_module_v1, loads ${loads.join(' ')}, ` +
          `${lookedUp} symbols left to dyld (Node-API, libSystem, libc++` +
          `${expected[addon].includes('CoreMedia') || addon === 'tessorin_input' ? '' : ', CoreMedia'})` +
          `${arch === 'arm64' ? ', ad-hoc signature valid' : ''}`,
      );
    }
  }
  fs.mkdirSync(path.join(root, 'build-macos', 'universal'), { recursive: true });
  for (const addon of Object.keys(expected)) {
    const out = path.join(root, 'build-macos', 'universal', `${addon}.node`);
    const slices = ARCHS.map((arch) => path.join(root, 'build-macos', arch, `${addon}.node`));
    const problem = universalProblem(tools, addon, slices, out);
    if (problem) fail(`${path.relative(root, out)} ${problem}`);
    report.push(`PASS  ${path.relative(root, out)}: universal (llvm-lipo), ${ARCHS.join(' + ')}, each slice the bundle built for it`);
  }
  report.push(...architecturesOfConfigures(tools, sdk));
  console.log(report.join('\n'));
}

main();
