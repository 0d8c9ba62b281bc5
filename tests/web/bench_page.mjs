// The web page measured as the benchmark measures the window program: the built page in Debian's
// Chromium, headless, one fresh browser a run. Each frame is seen as the page puts it on the canvas
// (putImageData, watched from a script that runs before the page's own), with the next animation
// frame after it; each key's dispatch in a capturing keydown listener that runs before the page's.
// A run: the load and the title's fade-in, 10 s at the title, single cursor moves in the editor,
// 10 s in the editor, the help screen's fades twice (the second without reading the pixels, for
// the CPU time), Alt-X and 10 s after the end. Prints the runs' figures as JSON on one line.
//   node bench_page.mjs PAGE_FOLDER [RUNS] [--show]
// Exits 1 with the reason on standard error when the page does not behave as a run expects.
import fs from 'node:fs';
import { launchChromium, servePage, sleep, until } from './page.mjs';

const args = process.argv.slice(2).filter(a => !a.startsWith('--'));
const show = process.argv.includes('--show');
const folder = args[0];
const runs = Math.max(1, Number(args[1] || 1));
const log = text => { if (show) process.stderr.write(text + '\n'); };

const kViewport = { width: 1440, height: 1080 + 40 };  // a 1440x1080 canvas above the controls
const kIdleMs = 10_000;
const kMovesEachWay = 50;
const kMoveSpacingMs = 40;  // about three retrace periods: each move gets a frame of its own
const kQuietMs = 300;
// The cursor's blink phase is 8 retrace periods (114 ms): frames closer than this are animation.
const kBlinkPhaseAtLeastMs = 100;
// Frames at the frame rate are one retrace period (14.3 ms) apart, a late one a little more.
const kFrameRateAtMostMs = 25;
const kRunTimeoutMs = 180_000;

// Runs in the page before its own scripts. A frame is the canvas puts made while the page's frame
// count (Module.tesserae.frames) stood at one value: the page counts a frame once its rows are
// all put. For each: when its first and last put came, when the next animation frame after it
// came, a digest of the status line (the bottom text row) where the frame put it, and, while
// `scan` is on, the brightest channel on the whole canvas once it was put.
function watchPage() {
  // raf: whether each frame asks for the next animation frame after it. The idle waits turn it off:
  // a request for an animation frame makes the browser run its whole frame pipeline, which a page
  // whose canvas does not draw through that pipeline would not otherwise pay for.
  const bench = {
    frames: [], keys: [], scan: true, status: false, raf: true, waiters: [],
  };
  window.__bench = bench;
  window.addEventListener('keydown', event => { if (!event.repeat) bench.keys.push(performance.now()); },
                          true);
  const put = CanvasRenderingContext2D.prototype.putImageData;
  let open = null;
  let lineMax = new Uint8Array(0);  // the brightest channel of each canvas line, while scanning
  CanvasRenderingContext2D.prototype.putImageData = function (image, dx, dy, ...rest) {
    put.call(this, image, dx, dy, ...rest);
    const now = performance.now();
    const count = window.Module && Module.tesserae ? Module.tesserae.frames : null;
    const words = new Uint32Array(image.data.buffer, image.data.byteOffset, image.width * image.height);
    const height = this.canvas.height;
    // The status line: the bottom 25th of the canvas, a band of lines inside it: its upper half,
    // which the cursor's underline (blinking after the status line's text) does not reach. The
    // page puts only the pixels that changed, so while the moves are timed the band is read back
    // from the canvas once the frame's puts are all done, when one of them reached it.
    const top = Math.ceil(height * 24 / 25) + 1, bottom = top + Math.floor(height / 50);
    const band = bench.status && dy < bottom && dy + image.height > top;
    const context = this;
    const readBand = () => {
      const lines = context.getImageData(0, top, context.canvas.width, bottom - top);
      const bandWords = new Uint32Array(lines.data.buffer);
      let digest = 0;
      for (let y = 0; y < bottom - top; y += 2) {
        for (let i = y * lines.width, end = i + lines.width; i < end; ++i)
          digest = (Math.imul(digest, 31) + (bandWords[i] & 0xffffff)) >>> 0;
      }
      return digest;
    };
    let max = null;
    if (bench.scan) {
      if (lineMax.length !== height) lineMax = new Uint8Array(height);
      for (let y = 0; y < image.height && dy + y < height; ++y) {
        let m = 0;
        for (let i = y * image.width, end = i + image.width; i < end && m < 255; ++i) {
          const w = words[i];
          m = Math.max(m, w & 0xff, (w >>> 8) & 0xff, (w >>> 16) & 0xff);
        }
        if (dy + y >= 0) lineMax[dy + y] = m;
      }
      max = 0;
      for (const m of lineMax) if (m > max) max = m;
    }
    if (open && open.count === count && (count !== null || now - open.last < 1)) {
      open.puts++;
      open.last = now;
      if (band) open.readBand = readBand;
      if (max !== null) open.max = max;
      return;
    }
    open = { at: now, last: now, raf: null, puts: 1, digest: null, max, count,
             readBand: band ? readBand : null };
    const frame = open;
    bench.frames.push(frame);
    queueMicrotask(() => {
      if (frame.readBand) frame.digest = frame.readBand();
      frame.readBand = null;
      if (bench.raf) requestAnimationFrame(() => { frame.raf = performance.now(); });
      bench.waiters = bench.waiters.filter(waiter => !waiter());
    });
  };
  // Scanning from now on, from the canvas as it is.
  bench.startScan = () => {
    const canvas = document.getElementById('canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const words = new Uint32Array(data.buffer);
    lineMax = new Uint8Array(canvas.height);
    for (let y = 0; y < canvas.height; ++y) {
      let m = 0;
      for (let i = y * canvas.width, end = i + canvas.width; i < end && m < 255; ++i) {
        const w = words[i];
        m = Math.max(m, w & 0xff, (w >>> 8) & 0xff, (w >>> 16) & 0xff);
      }
      lineMax[y] = m;
    }
    bench.scan = true;
  };
  // The first frame put after key number `key` whose status line differs from the one before it.
  bench.statusChange = (key, timeoutMs) => new Promise(resolve => {
    const check = () => {
      const keyAt = bench.keys[key];
      if (keyAt === undefined) return false;
      let digest = null;
      for (const frame of bench.frames) {
        if (frame.digest === null) continue;
        if (frame.at < keyAt) digest = frame.digest;
        else if (frame.digest !== digest) { resolve(bench.frames.indexOf(frame)); return true; }
      }
      return false;
    };
    if (check()) return;
    bench.waiters.push(check);
    setTimeout(() => { if (bench.waiters.includes(check)) resolve(-1); }, timeoutMs);
  });
  // Until no frame has come sooner after the one before than a blink phase for quietMs, counting
  // from now; the frame count then, or -1 at the timeout.
  bench.settled = (quietMs, phaseMs, timeoutMs) => new Promise(resolve => {
    const from = performance.now();
    const poll = () => {
      const f = bench.frames;
      let last = from;
      for (let i = f.length - 1; i > 0; --i) {
        if (f[i].at - f[i - 1].at < phaseMs) { last = Math.max(last, f[i].at); break; }
      }
      const now = performance.now();
      if (now - last >= quietMs) resolve(f.length);
      else if (now - from > timeoutMs) resolve(-1);
      else setTimeout(poll, 20);
    };
    poll();
  });
}

// The nearest rank, as the benchmark's own Percentile.
function percentile(values, p) {
  if (!values.length) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(Math.round(p / 100 * (sorted.length - 1)), sorted.length - 1)];
}
const median = values => percentile(values, 50);

// CPU time (ms) of a process and of every process below it, from /proc.
function processTree(root) {
  const children = new Map();
  const cpu = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8'); } catch { continue; }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const ppid = Number(fields[1]);
    cpu.set(Number(name), (Number(fields[11]) + Number(fields[12])) * 10);  // 100 ticks a second
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(name));
  }
  const tree = new Map();
  const walk = pid => { tree.set(pid, cpu.get(pid) || 0); (children.get(pid) || []).forEach(walk); };
  walk(root);
  return tree;
}
function rendererPids(root) {
  return [...processTree(root).keys()].filter(pid => {
    try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer'); }
    catch { return false; }
  });
}
const cpuOf = (tree, pids) => pids.reduce((sum, pid) => sum + (tree.get(pid) || 0), 0);

// Each run's figures go out as one flat object: the benchmark reads them by name.
const prefixed = (prefix, figures) =>
  Object.fromEntries(Object.entries(figures).map(([name, value]) => [prefix + name, value]));

async function metrics(page) {
  const m = await page.metrics();
  return { task: m.TaskDuration * 1000, script: m.ScriptDuration * 1000 };
}

const framesOf = page => page.evaluate(() => __bench.frames.length);
// The frames seen and the frames the page counts, at one moment.
const bothCounts = page => page.evaluate(() => [__bench.frames.length, Module.tesserae.frames]);

async function settle(page, what) {
  const n = await page.evaluate((q, p) => __bench.settled(q, p, 10_000), kQuietMs, kBlinkPhaseAtLeastMs);
  if (n < 0) throw new Error(`still drawing after 10 s: ${what}`);
  return n;
}

// Waiting 10 s with nothing typed: the tab's main-thread time (tasks, of which script), its
// renderer's and all of Chromium's CPU time from /proc, and the frames.
async function idle(page, browserPid) {
  await page.evaluate(() => { __bench.raf = false; });
  const renderers = rendererPids(browserPid);
  const before = await metrics(page), treeBefore = processTree(browserPid);
  const [framesBefore, pageBefore] = await bothCounts(page);
  await sleep(kIdleMs);
  const after = await metrics(page), treeAfter = processTree(browserPid);
  const [framesAfter, pageAfter] = await bothCounts(page);
  await page.evaluate(() => { __bench.raf = true; });
  if (framesAfter - framesBefore !== pageAfter - pageBefore)
    throw new Error(`idle: ${framesAfter - framesBefore} puts seen, the page counts ` +
                    `${pageAfter - pageBefore} frames`);
  const all = [...treeAfter.keys()];
  const times = await page.evaluate((a, b) => __bench.frames.slice(a, b).map(f => f.at),
                                    framesBefore, framesAfter);
  const gaps = times.slice(1).map((t, i) => t - times[i]);
  return {
    task_ms: after.task - before.task,
    script_ms: after.script - before.script,
    renderer_cpu_ms: cpuOf(treeAfter, renderers) - cpuOf(treeBefore, renderers),
    chromium_cpu_ms: cpuOf(treeAfter, all) - cpuOf(treeBefore, all),
    frames: framesAfter - framesBefore,
    frame_gap_ms: median(gaps),
    // Whether the program says it is waiting: 1 or 0, or -1 where the page does not say.
    sleeping: await page.evaluate(() => ({ true: 1, false: 0 })[Module.tesserae.sleeping] ?? -1),
  };
}

// Single cursor moves, there and back. A move's frame is the first after its key whose status
// line changed (a blink of the cursor alone leaves it as it was).
async function cursorMoves(page) {
  await page.evaluate(() => { __bench.status = true; });
  const moves = [];
  const trips = [];
  for (let i = 0; i < 2 * kMovesEachWay; ++i) {
    const key = i < kMovesEachWay ? 'ArrowRight' : 'ArrowLeft';
    const keys = await page.evaluate(() => __bench.keys.length);
    const sent = Date.now();
    await page.keyboard.press(key);
    const shown = await page.evaluate(k => __bench.statusChange(k, 2000), keys);
    if (shown < 0) throw new Error(`no frame within 2 s for cursor move ${i + 1} (${key})`);
    const state = await page.evaluate(
        () => ({ count: __bench.frames.length, at: Module.tesserae.lastFrameAt }));
    moves.push({ key: keys, frame: shown, lastFrameAt: state.at,
                 lastOfAll: state.count === shown + 1 });
    await sleep(Math.max(0, sent + kMoveSpacingMs / 2 - Date.now()));
    const from = performance.now();
    await page.evaluate(() => 0);
    trips.push(performance.now() - from);
    await sleep(Math.max(0, sent + kMoveSpacingMs - Date.now()));
  }
  await sleep(50);  // the last move's animation frame
  const { keys, frames } = await page.evaluate(() => ({ keys: __bench.keys, frames: __bench.frames }));
  if (keys.length < moves[moves.length - 1].key + 1) throw new Error('a key never reached the page');
  const put = [], paint = [];
  let agreeMs = 0;
  for (const m of moves) {
    const frame = frames[m.frame];
    if (frame.at < keys[m.key]) {
      throw new Error(`cursor move ${moves.indexOf(m) + 1}: its frame came ` +
                      `${(keys[m.key] - frame.at).toFixed(1)} ms before its key`);
    }
    put.push(frame.last - keys[m.key]);
    if (frame.raf === null) throw new Error('a move\'s frame had no animation frame after it');
    paint.push(frame.raf - keys[m.key]);
    // The page's own time of its last frame, where it gives one, against the put seen.
    if (typeof m.lastFrameAt === 'number' && m.lastOfAll)
      agreeMs = Math.max(agreeMs, Math.abs(m.lastFrameAt - frame.last));
  }
  if (agreeMs > 2) throw new Error(`Module.tesserae.lastFrameAt is ${agreeMs.toFixed(2)} ms from the put seen`);
  await page.evaluate(() => { __bench.status = false; });
  const given = moves.some(m => typeof m.lastFrameAt === 'number');
  return {
    moves: moves.length,
    put_p50_ms: percentile(put, 50), put_p99_ms: percentile(put, 99),
    paint_p50_ms: percentile(paint, 50), paint_p99_ms: percentile(paint, 99),
    cdp_rtt_p50_ms: percentile(trips, 50), cdp_rtt_p99_ms: percentile(trips, 99),
    // Moves with another frame between the key and their own.
    blink_first: moves.filter(m => m.frame > 0 && frames[m.frame - 1].at >= keys[m.key]).length,
    last_frame_at_ms_off: given ? agreeMs : -1,
  };
}

// A fade-in from black in frames[from...]: its first frame is the last black one (the text goes in
// while the screen is black), and it ends at the last frame at the frame rate that is brighter
// than the one before (a blink of the cursor, in the fade or after it, is no brighter).
// { text, end }: the black frame and the end.
function fadeIn(frames, from, what) {
  let text = from;
  while (text < frames.length && frames[text].max !== 0) ++text;
  if (text === frames.length) throw new Error(`${what}: no black frame before the fade-in`);
  while (text + 1 < frames.length && frames[text + 1].max === 0) ++text;
  let end = text + 1;
  for (let i = text + 1; i < frames.length && frames[i].at - frames[i - 1].at < kFrameRateAtMostMs; ++i) {
    if (frames[i].max > frames[i - 1].max) end = i + 1;
  }
  if (end === text + 1) throw new Error(`${what}: the screen stays black`);
  return { text, end };
}

function showFrames(what, frames, from) {
  log(`${what}: ${frames.length} frames`);
  frames.forEach((f, i) => log(`  ${String(i).padStart(4)}  +${(f.at - from).toFixed(1).padStart(7)} ms  ` +
                               `${f.puts} puts  brightest ${f.max}  next animation frame ` +
                               `+${(f.raf - f.last).toFixed(1)} ms`));
}

// Alt-H: the editor fades out to black, the help screen's text goes in, the help screen fades in.
// The fade-out runs from the key to the last frame before the text's; the fade-in from the text's
// frame to the last step, its time from the frame before the text's, as the window's is measured.
// With scan off the pixels are not read: the tab's main-thread time over the same fades.
async function helpFades(page, scan) {
  await page.evaluate(s => { if (s) __bench.startScan(); else __bench.scan = false; }, scan);
  const first = await framesOf(page);
  const before = await metrics(page);
  const keyAt = await page.evaluate(() => performance.now());
  await page.keyboard.down('Alt');
  await page.keyboard.press('KeyH');
  await page.keyboard.up('Alt');
  await until(async () => await framesOf(page) > first + 100, 10_000, 'the help screen\'s fades');
  await settle(page, 'the help screen\'s fades');
  const after = await metrics(page);
  const frames = await page.evaluate(f => __bench.frames.slice(f), first);
  await page.evaluate(() => { __bench.scan = false; });
  if (show) showFrames(`help screen's fades (pixels ${scan ? '' : 'not '}read)`, frames, keyAt);
  if (!scan) {
    // The fades' frames follow each other at the frame rate (a blink just after the last may add
    // a period to the time).
    let end = 1;
    while (end < frames.length && frames[end].at - frames[end - 1].at < kFrameRateAtMostMs) ++end;
    if (end < 120) throw new Error(`the second fades: ${end} frames at the frame rate`);
    return { task_percent: 100 * (after.task - before.task) / (frames[end - 1].last - keyAt) };
  }
  const { text, end } = fadeIn(frames, 0, 'the help screen');
  for (let i = 1; i < text; ++i) {
    if (frames[i].max > frames[i - 1].max) throw new Error(`the fade-out's frame ${i} is brighter`);
  }
  return { fade_out_frames: text, fade_out_ms: frames[text - 1].last - keyAt,
           fade_in_frames: end - text, fade_in_ms: frames[end - 1].last - frames[text - 1].last };
}

async function run(url, index) {
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', error => errors.push(error.message));
    page.on('console', message => { if (message.type() === 'error') errors.push(message.text()); });
    await page.setViewport(kViewport);
    await page.evaluateOnNewDocument(watchPage);
    await page.goto(url);
    await until(() => page.evaluate(() => window.Module && Module.tesserae && Module.tesserae.frames > 0),
                10_000, 'a first frame');
    await settle(page, 'the title');
    const load = await page.evaluate(() => {
      const navigation = performance.getEntriesByType('navigation')[0];
      const wasm = performance.getEntriesByType('resource').find(r => r.name.endsWith('.wasm'));
      const canvas = document.getElementById('canvas');
      return { frames: __bench.frames, page: navigation.responseEnd,
               wasm: wasm ? wasm.responseEnd : -1, canvas: `${canvas.width}x${canvas.height}` };
    });
    if (show) showFrames('load and title', load.frames, 0);
    const title = fadeIn(load.frames, 0, 'the title');
    const [seen, counted] = await bothCounts(page);
    if (seen !== counted) throw new Error(`the page counts ${counted} frames, ${seen} were seen`);
    await page.evaluate(() => { __bench.scan = false; });
    const titleIdle = await idle(page, browser.process().pid);

    // The title's key is carried out as the first command: Home changes only the cursor's column.
    let frames = await framesOf(page);
    await page.keyboard.press('Home');
    await until(async () => await framesOf(page) > frames + 60, 10_000, 'the editor screen');
    await settle(page, 'the editor screen');
    const moves = await cursorMoves(page);
    await settle(page, 'before idling');
    const editor = await idle(page, browser.process().pid);

    const help = await helpFades(page, true);
    frames = await framesOf(page);
    await page.keyboard.press('Home');
    await until(async () => await framesOf(page) > frames, 5000, 'leaving the help screen');
    await settle(page, 'leaving the help screen');
    frames = await framesOf(page);
    await page.keyboard.press('Home');
    await until(async () => await framesOf(page) > frames, 5000, 'leaving the help screen');
    await settle(page, 'leaving the help screen');
    const again = await helpFades(page, false);
    frames = await framesOf(page);
    await page.keyboard.press('Home');
    await until(async () => await framesOf(page) > frames, 5000, 'leaving the help screen');
    await settle(page, 'leaving the help screen');
    if (errors.length) throw new Error('the page reported: ' + errors.join('; '));
    // Alt-X: the program ends, and the tab has nothing of ours to run.
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyX');
    await page.keyboard.up('Alt');
    await until(() => page.evaluate(() => Module.tesserae.ended !== null), 5000, 'the end after Alt-X');
    const ended = await page.evaluate(() => Module.tesserae.ended);
    if (ended !== 0) throw new Error('Alt-X ended with ' + ended);
    await sleep(kQuietMs);
    const endedIdle = await idle(page, browser.process().pid);
    log(`run ${index + 1}: canvas ${load.canvas}`);
    const f = load.frames;
    return {
      canvas: load.canvas,
      // Times from the navigation's start, the page's performance.now() zero.
      first_frame_ms: f[0].at, title_ms: f[title.end - 1].last, title_frames: title.end,
      title_fade_frames: title.end - title.text, page_loaded_ms: load.page, wasm_loaded_ms: load.wasm,
      ...prefixed('title_idle_', titleIdle), ...prefixed('editor_idle_', editor),
      ...prefixed('ended_idle_', endedIdle), ...moves,
      fade_out_frames: help.fade_out_frames, fade_out_ms: help.fade_out_ms,
      fade_in_frames: help.fade_in_frames, fade_in_ms: help.fade_in_ms,
      fades_task_percent: again.task_percent,
    };
  } finally {
    await browser.close();
  }
}

const watchdog = setTimeout(() => {
  process.stderr.write(`bench_page: no result after ${runs * kRunTimeoutMs / 1000} s\n`);
  process.exit(1);
}, runs * kRunTimeoutMs);
const server = await servePage(folder);
try {
  const results = [];
  for (let i = 0; i < runs; ++i) {
    process.stderr.write(`page session ${i + 1} of ${runs} ...\n`);
    const result = await run(server.url, i);
    results.push(result);
    // Each run's CPU while idle, as the table gives only the medians of these.
    const cpu = prefix => `renderer ${result[prefix + 'renderer_cpu_ms']} ms, ` +
                          `all of Chromium ${result[prefix + 'chromium_cpu_ms']} ms`;
    process.stderr.write(`  idle 10 s: at the title ${cpu('title_idle_')}; in the editor ` +
                         `${cpu('editor_idle_')}; after Alt-X ${cpu('ended_idle_')}\n`);
  }
  process.stdout.write(JSON.stringify({ runs: results }) + '\n');
} catch (error) {
  process.stderr.write(`bench_page: ${error && (show ? error.stack : error.message) || error}\n`);
  process.exitCode = 1;
} finally {
  await server.close();
  clearTimeout(watchdog);
}
