// Debian's chromium, headless, driven through playwright-core: the one way
// the browser tests and the render benchmark open a report.

import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  throw new Error(`none of ${names.join(', ')} on PATH`);
}

// A browser context with its profile in `profileDir`, offline as far as the
// browser's own services go (no updates, sync or background requests).
export function launchChromium(profileDir, viewport = { width: 1200, height: 800 }) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launchPersistentContext(profileDir, {
    executablePath: findOnPath(['chromium', 'chromium-browser']), headless: true, args, viewport });
}
