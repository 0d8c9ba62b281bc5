// What every check of the web page needs: the built page served on 127.0.0.1 by a small static
// server of Node's own (the .wasm must come over http, with its type), Debian's Chromium started
// headless through puppeteer-core, and a poll that gives up after a while.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// Serves the files of folder (nothing outside it) on a free port of 127.0.0.1. Resolves to
// { url, close }, url being the page's address.
export function servePage(folder) {
  const root = path.resolve(folder);
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = path.resolve(root, '.' + name);
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, bytes) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, {
        'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      response.end(bytes);
    });
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}/tesserae.html`,
        close: () => new Promise(done => server.close(done)),
      });
    });
  });
}

// Debian's Chromium, headless. It runs as root here, hence no sandbox.
export function launchChromium(extraArgs = []) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: 'new',
    args: ['--no-sandbox', '--disable-gpu', ...extraArgs],
  });
}

export const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// Polls check() every 10 ms until it gives a true value; throws after timeoutMs.
export async function until(check, timeoutMs, what) {
  const start = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - start > timeoutMs) throw new Error(`timed out after ${timeoutMs} ms: ${what}`);
    await sleep(10);
  }
}
