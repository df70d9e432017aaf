// A screenshot of the logged-in search page, taken with headless Chromium (tools/run-portal.sh).
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';

const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({
  executablePath, headless: true,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-quic'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(process.env.PORTAL_URL);
  await page.fill('#login-name', 'admin');
  await page.fill('#login-password', process.env.PORTAL_PASSWORD);
  await page.click('#login-submit');
  await page.waitForSelector('#results-body tr');
  await page.locator('#results-body tr').first().click();
  await page.waitForSelector('#waveform div');
  await page.waitForTimeout(300);
  await page.screenshot({ path: process.env.PORTAL_SHOT });
} finally {
  await browser.close();
}
