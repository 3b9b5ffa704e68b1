// node bench/report_render.mjs PAGE...: opens each HTML report in Debian's
// chromium (headless, as the browser tests do) and prints how long it took
// until the page had loaded and until its first frame after that was drawn,
// in milliseconds since the navigation began, best of 3 loads.
// Needs `npm ci` in tests/browser (make test does it) and chromium on PATH.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { launchChromium } = await import(
  pathToFileURL(path.join(here, '../tests/browser/chromium.mjs')).href);

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tandor-render-'));
const context = await launchChromium(profile, { width: 1400, height: 900 });
const page = await context.newPage();
for (const file of process.argv.slice(2)) {
  let best = null;
  for (let i = 0; i < 3; ++i) {
    await page.goto(pathToFileURL(path.resolve(file)).href, { waitUntil: 'load' });
    const times = await page.evaluate(() => new Promise((resolve) => {
      requestAnimationFrame(() => requestAnimationFrame(() => resolve({
        loaded: performance.getEntriesByType('navigation')[0].loadEventEnd,
        drawn: performance.now() })));
    }));
    if (!best || times.drawn < best.drawn) best = times;
  }
  const rows = await page.locator('g.row').count();
  console.log(`${file}: ${rows} rows, loaded ${best.loaded.toFixed(0)} ms, ` +
    `first frame ${best.drawn.toFixed(0)} ms`);
}
await context.close();
fs.rmSync(profile, { recursive: true, force: true });
