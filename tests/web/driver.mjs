// The web page under the end-to-end tests' control: serves the built page, starts Debian's
// Chromium headless once, and takes one command a line on standard input, answering each with one
// line on standard output, "ok ..." or "error WHY". Words in a line are parted by spaces; texts
// that may hold spaces are URI-encoded both ways.
//   node driver.mjs PAGE_FOLDER
//
//   open WIDTH HEIGHT RATIO EPOCH_MS
//                               a new page, its storage empty, at this viewport (CSS pixels) and
//                               device pixel ratio, its clock held at EPOCH_MS in UTC, so that the
//                               program reads a known time of day; answers once Module.tesserae
//                               exists
//   reload                      the page loaded again (the clock still held), as open answers
//   press KEY...                puppeteer key names; MOD+KEY holds Alt, Control or Shift around it
//   canvas PATH                 the canvas's RGBA bytes into PATH; answers "ok WIDTH HEIGHT"
//   state                       Module.tesserae's numbers and the page's own: name=value words
//   errors                      every console error, page error and failed request so far
//   downloads FOLDER            downloads go into FOLDER
//   click SELECTOR              a mouse click on the element
//   click-to-load SELECTOR      the same for an element that loads the page again; answers as open
//   shown SELECTOR              "ok 1" when the element is displayed, else "ok 0"
//   drop NAME PATH              PATH's bytes dropped on the page as a file named NAME
//   choose SELECTOR PATH        PATH chosen in the file input
//   clipboard                   the browser's clipboard text, URI-encoded
//   quit
import fs from 'node:fs';
import readline from 'node:readline';
import { launchChromium, servePage, until } from './page.mjs';

const kWaitMs = 30000;
const served = await servePage(process.argv[2]);
const browser = await launchChromium();
let context = null;  // each page in a context of its own: its storage starts empty
let page = null;
let errors = [];
let navigations = 0;

const answer = line => process.stdout.write(line.replace(/\n/g, ' ') + '\n');

// Once the program has started: a keydown listener of the test's own, added after the page's, so
// that it sees whether the page kept the browser from acting on a key; and a mark on the window and
// on Module.tesserae, which a navigation or a second start of the program would lose.
async function started() {
  await until(() => page.evaluate(() => !!(window.Module && Module.tesserae)), kWaitMs,
              'Module.tesserae');
  await page.evaluate(() => {
    window.leftToTheBrowser = [];
    // A modifier alone is no shortcut: only the key it is held with counts.
    const modifiers = ['Alt', 'Control', 'Shift', 'Meta'];
    window.addEventListener('keydown', event => {
      if (!event.defaultPrevented && !modifiers.includes(event.key))
        window.leftToTheBrowser.push(event.key);
    });
    window.pageMark = 'this page';
    Module.tesserae.mark = 'this program';
  });
}

async function open(width, height, ratio, epochMs) {
  if (context) await context.close();
  errors = [];
  navigations = 0;
  context = await browser.createIncognitoBrowserContext();
  // The page may write the clipboard (a key's user activation would allow it in a browser with a
  // window); the tests read it back.
  await context.overridePermissions(new URL(served.url).origin,
                                    ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  page = await context.newPage();
  page.on('console', message => {
    if (message.type() === 'error') errors.push('console: ' + message.text());
  });
  page.on('pageerror', error => errors.push('page: ' + error.message));
  page.on('requestfailed', request =>
    errors.push(`request failed: ${request.url()} ${request.failure()?.errorText}`));
  page.on('response', response => {
    if (response.status() >= 400) errors.push(`response ${response.status()}: ${response.url()}`);
  });
  page.on('framenavigated', frame => {
    if (frame === page.mainFrame()) navigations++;
  });
  await page.setViewport({ width, height, deviceScaleFactor: ratio });
  await page.emulateTimezone('UTC');
  await page.evaluateOnNewDocument(at => {
    Date.now = () => at;
  }, epochMs);
  await page.goto(served.url, { waitUntil: 'load', timeout: kWaitMs });
  await started();
}

// "Alt+KeyI" as Alt held around KeyI; a lone "+" is the key itself.
async function press(name) {
  const parts = name.length > 1 ? name.split('+') : [name];
  const key = parts.pop();
  for (const modifier of parts) await page.keyboard.down(modifier);
  await page.keyboard.press(key);
  for (const modifier of parts.reverse()) await page.keyboard.up(modifier);
}

async function canvas(path) {
  const { width, height, base64 } = await page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let at = 0; at < data.length; at += 0x8000)
      binary += String.fromCharCode.apply(null, data.subarray(at, at + 0x8000));
    return { width: canvas.width, height: canvas.height, base64: btoa(binary) };
  });
  fs.writeFileSync(path, Buffer.from(base64, 'base64'));
  return `${width} ${height}`;
}

async function state() {
  const words = await page.evaluate(() => {
    const t = Module.tesserae;
    const canvas = document.getElementById('canvas');
    return {
      frames: t.frames, lastFrameAt: t.lastFrameAt, now: performance.now(), sleeping: t.sleeping ? 1 : 0,
      ended: t.ended === null ? 'null' : t.ended, added: t.added, kept: t.kept,
      canvasWidth: canvas.width, canvasHeight: canvas.height,
      shownWidth: Math.round(canvas.getBoundingClientRect().width * devicePixelRatio),
      shownHeight: Math.round(canvas.getBoundingClientRect().height * devicePixelRatio),
      sameProgram: t.mark === 'this program' ? 1 : 0, samePage: window.pageMark === 'this page' ? 1 : 0,
      leftToTheBrowser: encodeURIComponent((window.leftToTheBrowser || []).join(',')),
    };
  });
  words.navigations = navigations;
  words.errors = errors.length;
  return Object.entries(words).map(([name, value]) => `${name}=${value}`).join(' ');
}

async function drop(name, path) {
  const base64 = fs.readFileSync(path).toString('base64');
  await page.evaluate((fileName, bytes) => {
    const binary = atob(bytes);
    const data = Uint8Array.from(binary, c => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], fileName));
    for (const type of ['dragenter', 'dragover', 'drop']) {
      document.body.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true,
                                                        cancelable: true }));
    }
  }, name, base64);
}

const commands = {
  open: (width, height, ratio, epochMs) =>
    open(Number(width), Number(height), Number(ratio), Number(epochMs)),
  reload: async () => {
    await page.reload({ waitUntil: 'load', timeout: kWaitMs });
    await started();
  },
  press: async (...names) => { for (const name of names) await press(name); },
  canvas,
  state,
  errors: () => errors.map(encodeURIComponent).join(' '),
  downloads: async folder => {
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior',
                       { behavior: 'allow', downloadPath: folder, browserContextId: context.id });
  },
  click: selector => page.click(selector),
  'click-to-load': async selector => {
    await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: kWaitMs }),
                       page.click(selector)]);
    await started();
  },
  shown: selector => page.evaluate(s => {
    const element = document.querySelector(s);
    if (!element) return '0';
    const style = getComputedStyle(element);
    return element.getClientRects().length > 0 && style.visibility !== 'hidden' ? '1' : '0';
  }, selector),
  drop,
  clipboard: async () => encodeURIComponent(await page.evaluate(() => navigator.clipboard.readText())),
  choose: async (selector, path) => {
    const input = await page.$(selector);
    if (!input) throw new Error('no ' + selector);
    await input.uploadFile(path);
  },
};

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  const [name, ...words] = line.trim().split(/ +/);
  if (name === 'quit') break;
  try {
    if (!commands[name]) throw new Error('no such command: ' + name);
    if (name !== 'open' && !page) throw new Error('no page open');
    const said = await commands[name](...words);
    answer('ok' + (said ? ' ' + said : ''));
  } catch (error) {
    answer('error ' + (error && error.message || error));
  }
}
await browser.close();
await served.close();
