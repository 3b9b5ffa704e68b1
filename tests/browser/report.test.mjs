// The HTML report of a real run, loaded in Debian's chromium: no script error,
// no network request, one row per adapter with its status, segments in order
// and sized like the tools' sleeps, a result reused from the cache, and no
// sensitive value anywhere.
//
// Needs TANDOR_BIN (the built tandor) and chromium on PATH. With
// TANDOR_SCREENSHOT set, the page is also saved there as a PNG.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from './chromium.mjs';

const SECRET = 'hunter2-s3cr3t';

function tool(name, command, produce = [], require = [], extra = {}) {
  return { name, type: 'ConfiguredExecutable', stage: 'build',
    config: { command: ['sh', '-c', command], produce, require, ...extra } };
}

// gen sleeps 0.6 s and sets project.version; use waits for it, then sleeps
// 0.3 s; lint's result is cached; bad is given the secret and fails with it
// in its error text. Run twice, so that the second run, whose report this
// returns, reuses lint's result.
function runPipeline(dir) {
  fs.writeFileSync(path.join(dir, 'model.json'), JSON.stringify({ version: '0.0.1', schema: {
    'project.version': { type: 'string' },
    'lint.ok': { type: 'bool' },
    'my.secret': { type: 'string', isSensitive: true } } }));
  fs.writeFileSync(path.join(dir, 'a.json'), JSON.stringify([
    tool('gen', 'sleep 0.6; printf \'{"project": {"version": "1.2"}}\' > "$0"',
      ['project.version']),
    tool('lint', 'sleep 0.4; printf \'{"lint": {"ok": true}}\' > "$0"', ['lint.ok'], [],
      { cache: { inputs: [] } }),
    tool('use', 'sleep 0.3', [], ['project.version']),
    tool('bad', 'echo "cannot use $(tr -d \'\\n \' < "$0")" >&2; exit 3', [], ['my.secret']),
  ]));
  for (let run = 0; run < 2; ++run) {
    try {
      execFileSync(process.env.TANDOR_BIN, ['--model', 'model.json', '--adapters', 'a.json',
        '--stage', 'build', `my.secret=${SECRET}`, '--report', 'report.html'],
        { cwd: dir, stdio: 'pipe' });
      assert.fail('the run should fail');
    } catch (err) {
      assert.equal(err.status, 2, String(err.stdout));
    }
  }
  return path.join(dir, 'report.html');
}

async function openInChromium(file, dir) {
  const context = await launchChromium(path.join(dir, 'profile'));
  const page = await context.newPage();
  const problems = [];
  const requests = [];
  const url = pathToFileURL(file).href;
  page.on('pageerror', (err) => problems.push(`page error: ${err.message}`));
  page.on('console', (msg) => { if (msg.type() === 'error') problems.push(msg.text()); });
  page.on('request', (request) => { if (request.url() !== url) requests.push(request.url()); });
  await page.goto(url, { waitUntil: 'load' });
  return { context, page, problems, requests };
}

test('the report of a real run loads whole, offline and without secrets', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tandor-browser-'));
  const file = runPipeline(dir);
  assert.ok(!fs.readFileSync(file, 'utf8').includes(SECRET), 'the secret is in the file');

  const { context, page, problems, requests } = await openInChromium(file, dir);
  try {
    assert.deepEqual(problems, []);
    assert.deepEqual(requests, []);
    assert.ok(!(await page.content()).includes(SECRET));

    const rows = await page.$$eval('g.row', (gs) => gs.map((g) => ({
      name: g.dataset.adapter, status: g.dataset.status,
      segments: [...g.querySelectorAll('rect.seg')].map((r) => ({
        kind: r.dataset.kind, begin: Number(r.dataset.begin), end: Number(r.dataset.end),
        width: Number(r.getAttribute('width')) })) })));
    assert.deepEqual(rows.map((r) => `${r.name} ${r.status}`).sort(),
      ['bad failed', 'gen done', 'lint done', 'use done']);

    // Each row's segments follow each other; the rendered widths are the
    // lengths on one scale.
    let scale = null;
    for (const row of rows) {
      for (let i = 1; i < row.segments.length; ++i) {
        assert.ok(row.segments[i].begin >= row.segments[i - 1].end, `${row.name} overlaps`);
      }
      for (const s of row.segments) {
        if (s.width < 20) continue;
        const perMs = s.width / (s.end - s.begin);
        scale = scale ?? perMs;
        assert.ok(Math.abs(perMs - scale) / scale < 0.02, `${row.name} ${s.kind} is out of scale`);
      }
    }
    const use = rows.find((r) => r.name === 'use');
    assert.deepEqual(use.segments.map((s) => s.kind), ['run', 'wait', 'run']);
    const [, wait, last] = use.segments;
    assert.ok(wait.end - wait.begin >= 550, `use waited ${wait.end - wait.begin} ms for gen`);
    assert.ok(last.end - last.begin >= 280, `use ran ${last.end - last.begin} ms`);
    const gen = rows.find((r) => r.name === 'gen');
    assert.ok(gen.segments.at(-1).end - gen.segments[0].begin >= 580);

    // The wait names what it waited for, the table puts the failure first.
    const title = await page.$eval('g.row[data-adapter="use"] rect[data-kind="wait"] title',
      (t) => t.textContent);
    assert.match(title, /waiting for project\.version \(set by gen\)/);
    const firstRow = await page.$eval('#adapters tr.adapter', (tr) => tr.dataset.adapter);
    assert.equal(firstRow, 'bad');
    assert.match(await page.$eval('pre.tail', (p) => p.textContent), /cannot use .*\*\*\*/);
    assert.equal(await page.locator('#timeline line.flow').count(), 1);

    // lint's result was reused: its row and its table entry say so, with the
    // cache's reason.
    const lint = rows.find((r) => r.name === 'lint');
    assert.equal(lint.segments.at(-1).kind, 'reused');
    assert.match(await page.$eval('g.row[data-adapter="lint"] text', (t) => t.textContent),
      /^lint \(up to date\)$/);
    assert.match(await page.$eval('#adapters tr[data-adapter="lint"]', (tr) => tr.textContent),
      /up to date: reusing the result of the run of /);

    if (process.env.TANDOR_SCREENSHOT) {
      await page.screenshot({ path: process.env.TANDOR_SCREENSHOT, fullPage: true });
    }
  } finally {
    await context.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
