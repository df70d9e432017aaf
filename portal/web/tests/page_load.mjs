// Cold page loads in headless Chromium (bench/portal_page.sh). Each load in a browser context of
// its own (nothing cached), with the session's cookie as a login leaves it: the time from the
// start of the navigation to the first row of results on the page. Then, as the peer, the same
// page's files served by nginx, each load cold too: the time to the page's load event (its
// scripts and styles all fetched and run). One line per load: "portal_ms=… peer_ms=…".
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';

const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({
  executablePath, headless: true,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-quic'],
});
const portal = new URL(process.env.PORTAL_URL);
const [cookieName, ...cookieValue] = process.env.PORTAL_COOKIE.split('=');
const loads = Number(process.env.LOADS || 10);

async function portalLoad() {
  const context = await browser.newContext();
  await context.addCookies([{ name: cookieName, value: cookieValue.join('='), url: portal.origin }]);
  const page = await context.newPage();
  // When the first row shows, by the page's own clock (from the navigation's start).
  await page.addInitScript(() => {
    new MutationObserver((_, observer) => {
      if (document.querySelector('#results-body tr')) {
        window.firstRowAt = performance.now();
        observer.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(portal.href);
  await page.waitForSelector('#results-body tr');
  const ms = await page.evaluate(() => window.firstRowAt);
  await context.close();
  return ms;
}

async function peerLoad() {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(process.env.PEER_URL, { waitUntil: 'load' });
  const ms = await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd);
  await context.close();
  return ms;
}

try {
  // One of each first, not counted: the browser's own start-up.
  await portalLoad();
  await peerLoad();
  for (let i = 0; i < loads; ++i) {
    const p = await portalLoad();
    const q = await peerLoad();
    console.log(`portal_ms=${p.toFixed(1)} peer_ms=${q.toFixed(1)}`);
  }
} finally {
  await browser.close();
}
