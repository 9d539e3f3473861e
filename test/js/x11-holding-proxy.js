'use strict';
// A display in front of a private X server that passes everything through until the client
// sends a request of one chosen major opcode, and from then on holds the server's answers: to
// that client the server has stopped answering at exactly that request, while the server itself
// (and every other client) goes on. Lives in the test's own process.

const fs = require('node:fs');
const net = require('node:net');
const { execFileSync } = require('node:child_process');
const { toolEnv } = require('./desktop-servers.js');

// The major opcode of `extension` on the server of `env`.
function extensionOpcode(env, extension) {
  const out = execFileSync('xdpyinfo', ['-queryExtensions'], { env: toolEnv(env), encoding: 'utf8' });
  const found = new RegExp(`^\\s*${extension}\\s+\\(opcode: (\\d+)`, 'm').exec(out);
  if (!found) throw new Error(`the X server has no ${extension}`);
  return Number(found[1]);
}

// Reads the client's byte stream (little-endian clients only, as libxcb on x86 and ARM is) and
// calls onRequest(majorOpcode) for each request after the connection setup.
function requestReader(onRequest) {
  let pending = Buffer.alloc(0);
  let setupDone = false;
  return (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      if (!setupDone) {
        if (pending.length < 12) return;
        const pad = (n) => (n + 3) & ~3;
        const size = 12 + pad(pending.readUInt16LE(6)) + pad(pending.readUInt16LE(8));
        if (pending.length < size) return;
        pending = pending.subarray(size);
        setupDone = true;
        continue;
      }
      if (pending.length < 4) return;
      let words = pending.readUInt16LE(2);
      if (words === 0) {
        if (pending.length < 8) return;
        words = pending.readUInt32LE(4);
      }
      if (pending.length < words * 4) return;
      onRequest(pending[0]);
      pending = pending.subarray(words * 4);
    }
  };
}

// Starts the proxy for the server of `desktop` (startDesktop's result). Resolves with
// { env, held(), close() }: env names the proxy's display (its own number, the same cookie);
// held() says whether a request of `holdAtOpcode` has come.
async function startHoldingProxy(desktop, { holdAtOpcode }) {
  const serverNumber = /^:(\d+)$/.exec(desktop.env.DISPLAY)[1];
  const serverSocket = `/tmp/.X11-unix/X${serverNumber}`;
  let number = 600 + (process.pid % 300);
  while (fs.existsSync(`/tmp/.X11-unix/X${number}`)) number += 1;
  const socketPath = `/tmp/.X11-unix/X${number}`;
  const authority = desktop.env.XAUTHORITY;
  const env = toolEnv(desktop.env);
  const cookie = /MIT-MAGIC-COOKIE-1\s+([0-9a-f]+)/.exec(
    execFileSync('xauth', ['-f', authority, 'list', desktop.env.DISPLAY], { env, encoding: 'utf8' }),
  )[1];
  execFileSync('xauth', ['-q', '-f', authority, 'add', `:${number}`, 'MIT-MAGIC-COOKIE-1', cookie], { env });

  let holding = false;
  const sockets = new Set();
  const proxy = net.createServer((client) => {
    const server = net.createConnection(serverSocket);
    for (const socket of [client, server]) {
      sockets.add(socket);
      socket.on('error', () => {});
      socket.on('close', () => {
        client.destroy();
        server.destroy();
      });
    }
    const read = requestReader((opcode) => {
      if (opcode === holdAtOpcode) holding = true;
    });
    client.on('data', (chunk) => {
      read(chunk);
      server.write(chunk);
    });
    server.on('data', (chunk) => {
      if (!holding) client.write(chunk);
    });
  });
  await new Promise((resolve, reject) => {
    proxy.once('error', reject);
    proxy.listen(socketPath, resolve);
  });
  return {
    env: { ...desktop.env, DISPLAY: `:${number}` },
    held: () => holding,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        proxy.close(() => resolve());
        fs.rmSync(socketPath, { force: true });
      }),
  };
}

module.exports = { startHoldingProxy, extensionOpcode };
