// The README's picture of the page: examples/WELCOME.ANS loaded through Alt-L in headless Chromium.
//   make web && cd tests/web && node screenshot.mjs [build-web] [out.png]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, servePage, sleep, until } from './page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] || path.join(here, '../../build-web'));
const out = path.resolve(process.argv[3] || path.join(here, '../../docs/screenshots/web.png'));

const server = await servePage(buildDir);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 720, height: 580 });
  await page.goto(server.url);
  const state = () => page.evaluate(() => window.Module && Module.tesserae &&
                                          { frames: Module.tesserae.frames,
                                            sleeping: Module.tesserae.sleeping });
  // Settled: asleep with no frame drawn for 400 ms (the cursor's blink aside).
  const settle = async () => {
    await until(state, 20000, 'the page to start');
    let last = -1;
    await until(async () => {
      const now = await state();
      const quiet = now.sleeping && now.frames - last <= 4;
      last = now.frames;
      await sleep(400);
      return quiet;
    }, 20000, 'the screen to settle');
  };
  await settle();
  await page.keyboard.press('Enter');
  await settle();
  await page.keyboard.down('Alt');
  await page.keyboard.press('KeyL');
  await page.keyboard.up('Alt');
  await settle();
  await page.keyboard.type('WELCOME.ANS');
  await page.keyboard.press('Enter');
  await settle();
  await page.screenshot({ path: out });
  console.log('wrote ' + out);
} finally {
  await browser.close();
  await server.close();
}
