// A check by hand of the web page (not part of `make test` yet): serves build-web on 127.0.0.1,
// opens the page in Debian's Chromium, headless, and checks that it loads with no error in the
// console, that the title fades in on the canvas, and that a key is taken (the title gives way to
// the editor and the browser's own action for the key does not happen).
//   cd tests/web && npm install && node smoke.mjs [build-web]
import { spawn } from 'node:child_process';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const buildDir = path.resolve(process.argv[2] || '../../build-web');
const port = 8000 + Math.floor(Math.random() * 1000);
const server = spawn('python3', ['-m', 'http.server', '--bind', '127.0.0.1', String(port)],
                     { cwd: buildDir, stdio: 'ignore' });
const failures = [];
const fail = what => { failures.push(what); console.log('FAIL: ' + what); };

// Polls check() every 20 ms until it gives a true value, up to timeout_ms.
async function until(check, timeoutMs, what) {
  const start = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - start > timeoutMs) { fail('timed out: ' + what); return null; }
    await new Promise(resolve => setTimeout(resolve, 20));
  }
}

// The canvas's pixels: how many are not black, and a digest to tell two frames apart.
const canvasSummary = page => page.evaluate(() => {
  const canvas = document.getElementById('canvas');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let lit = 0, digest = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i] | data[i + 1] | data[i + 2]) lit++;
    digest = (digest * 31 + data[i] + data[i + 1] * 7 + data[i + 2] * 13) >>> 0;
  }
  return { lit, digest, width: canvas.width, height: canvas.height };
});

let browser;
try {
  browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: 'new',
                                     args: ['--no-sandbox'] });
  const page = await browser.newPage();
  await page.setViewport({ width: 1440, height: 1080 });
  page.on('console', message => {
    if (message.type() === 'error') fail('console error: ' + message.text());
  });
  page.on('pageerror', error => fail('page error: ' + error.message));
  const url = `http://127.0.0.1:${port}/tesserae.html`;
  await until(async () => {
    try { await page.goto(url); return true; } catch { return false; }
  }, 5000, 'the server to answer');
  await until(() => page.evaluate(() => window.Module && Module.tesserae &&
                                        Module.tesserae.frames > 0), 10000, 'a first frame');
  const first = await canvasSummary(page);
  if (first.width !== 720 || first.height !== 400) fail(`canvas ${first.width}x${first.height}`);
  // The title fades in over 64 frames (914 ms): the screen fills with lit pixels and then holds.
  const title = await until(async () => {
    const a = await canvasSummary(page);
    await new Promise(resolve => setTimeout(resolve, 300));
    const b = await canvasSummary(page);
    return a.lit > 10000 && a.digest === b.digest ? b : null;
  }, 10000, 'the title to fade in and hold');
  const pageTitle = await page.title();
  console.log(`first frame: ${first.lit} lit pixels; title: ${title && title.lit}; page title "${pageTitle}"`);
  // Nothing runs while nothing changes: the frame count holds still at the title.
  const framesBefore = await page.evaluate(() => Module.tesserae.frames);
  await new Promise(resolve => setTimeout(resolve, 1000));
  const framesIdle = await page.evaluate(() => Module.tesserae.frames) - framesBefore;
  console.log(`frames drawn in 1 s at the title: ${framesIdle}`);
  // A key takes the title away (it fades out, and the editor's screen comes).
  await page.evaluate(() => {
    window.defaultActions = 0;
    window.addEventListener('keydown', event => { if (!event.defaultPrevented) window.defaultActions++; });
  });
  await page.keyboard.press('Enter');
  await until(async () => {
    const now = await canvasSummary(page);
    return title && now.digest !== title.digest;
  }, 5000, 'the key to change the screen');
  // F1 shows the editor's help, not the browser's.
  await page.keyboard.press('F1');
  const unprevented = await page.evaluate(() => window.defaultActions);
  if (unprevented !== 0) fail(`${unprevented} of the keys were left to the browser`);
  const ended = await page.evaluate(() => Module.tesserae.ended);
  if (ended !== null) fail('the program ended: ' + ended);
} catch (error) {
  fail(String(error && error.stack || error));
} finally {
  if (browser) await browser.close();
  server.kill();
}
console.log(failures.length ? `${failures.length} failure(s)` : 'web smoke check: all passed');
process.exit(failures.length ? 1 : 0);
