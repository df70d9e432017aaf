// Drives the portal's page in Debian's chromium as people would use it.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';

const url = process.env.PORTAL_URL.replace(/\/$/, '');
const password = process.env.PORTAL_PASSWORD;
const caller = process.env.PORTAL_CALLER;
const downloads = process.env.PORTAL_DOWNLOADS;
const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({
  executablePath, headless: true,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-quic', '--autoplay-policy=no-user-gesture-required'],
});

async function session(name) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1400, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: url });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error' && !m.text().includes('401')) problems.push(m.text()); });
  return { context, page, problems, name };
}

async function login({ page }, name, start = '/') {
  await page.goto(url + start);
  await page.fill('#login-name', name);
  await page.fill('#login-password', password);
  await page.click('#login-submit');
}

try {
  // The supervisor (office North) finds a South call by part of its number... refused: not theirs.
  const boss = await session('boss');
  await login(boss, 'boss');
  await boss.page.waitForSelector('#results-total');
  const part = caller.replace(/\D/g, '').slice(-5, -1);
  await boss.page.fill('#search-number', part);
  await boss.page.click('#search-submit');
  await boss.page.waitForFunction(() => /\d/.test(document.querySelector('#results-total').textContent));
  const bossRows = await boss.page.locator('#results-body td.caller').allTextContents();
  assert.ok(!bossRows.includes(caller), 'a North supervisor must not see a South call');
  await boss.context.close();

  // A supervisor for every station finds it, hears it with seeking, downloads it, copies its link.
  const sup = await session('colleague');
  await login(sup, 'colleague');
  await sup.page.waitForSelector('#results-total');
  await sup.page.fill('#search-number', part);
  const ranged = [];
  sup.page.on('response', (r) => {
    if (r.url().includes('/audio') && r.status() === 206) ranged.push(r.headers()['content-range']);
  });
  await sup.page.click('#search-submit');
  const row = sup.page.locator('#results-body tr', { has: sup.page.locator('td.caller', { hasText: caller }) }).first();
  await row.waitFor();
  await row.click();
  await sup.page.waitForSelector('#player-caller');
  assert.equal(await sup.page.textContent('#player-caller'), caller);
  await sup.page.waitForFunction(() => document.querySelector('#player-audio').readyState >= 1);
  await sup.page.click('#player-play');
  await sup.page.waitForFunction(() => document.querySelector('#player-audio').currentTime > 0.2);
  // Seek: a click on the waveform's second half moves the time past the middle.
  const duration = await sup.page.evaluate(() => document.querySelector('#player-audio').duration);
  const box = await sup.page.locator('#waveform').boundingBox();
  await sup.page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
  await sup.page.waitForFunction((d) => document.querySelector('#player-audio').currentTime > d * 0.6, duration);
  await sup.page.click('#player-back');
  assert.ok(ranged.length > 0, 'the server answered a range');
  // Download: the bytes equal the server's audio.
  const [download] = await Promise.all([sup.page.waitForEvent('download'), sup.page.click('#player-download')]);
  const saved = join(downloads, download.suggestedFilename());
  await download.saveAs(saved);
  const audioUrl = await sup.page.getAttribute('#player-audio', 'src');
  const served = await sup.page.evaluate(async (u) => Array.from(new Uint8Array(await (await fetch(u)).arrayBuffer())), audioUrl);
  assert.deepEqual(Array.from(readFileSync(saved)), served);
  assert.ok(download.suggestedFilename().startsWith('south-desk-1_'));
  await sup.page.click('#player-copy');
  const link = await sup.page.evaluate(() => navigator.clipboard.readText());
  assert.match(link, /\/call\/south-desk-1\/\d+\/\d+$/);
  // English and Chinese.
  await sup.page.selectOption('#language', 'zh');
  await sup.page.waitForFunction(() => document.querySelector('#search-submit').textContent === '搜索');
  await sup.page.selectOption('#language', 'en');
  assert.deepEqual(sup.problems, []);
  await sup.context.close();

  // A colleague opening the link sees the same call after logging in.
  const other = await session('boss');
  // Another office's link opens nothing for a supervisor of North only.
  await login(other, 'boss', new URL(link).pathname);
  await other.page.waitForFunction(() => /\d/.test(document.querySelector('#results-total')?.textContent ?? ''));
  assert.equal(await other.page.locator('#player-caller').count(), 0);
  await other.context.close();
  const colleague = await session('colleague');
  await login(colleague, 'colleague', new URL(link).pathname);
  await colleague.page.waitForSelector('#player-caller');
  assert.equal(await colleague.page.textContent('#player-caller'), caller);
  await colleague.context.close();

  // A listener hears but cannot download.
  const lena = await session('lena');
  await login(lena, 'lena', new URL(link).pathname);
  await lena.page.waitForSelector('#player-caller');
  assert.equal(await lena.page.locator('#player-download').count(), 0);
  const refused = await lena.page.evaluate(async (u) => (await fetch(u + '?download=1')).status,
    await lena.page.getAttribute('#player-audio', 'src'));
  assert.equal(refused, 403);
  await lena.context.close();

  // The auditor sees each of those actions in the log.
  const audrey = await session('audrey');
  await login(audrey, 'audrey');
  await audrey.page.waitForSelector('#log-body tr');
  const entries = await audrey.page.$$eval('#log-body tr', (rows) =>
    rows.map((r) => `${r.children[2].textContent} ${r.children[3].textContent}`));
  for (const expected of ['colleague search', 'colleague play', 'colleague download', 'colleague view',
    'lena play', 'lena denied', 'boss login']) {
    assert.ok(entries.includes(expected), `the log shows "${expected}"`);
  }
  await audrey.page.screenshot({ path: join(downloads, 'auditor.png') });
  await audrey.context.close();
} finally {
  await browser.close();
}
