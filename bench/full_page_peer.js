// The peer of `kelvora --snapshot URL -o FILE.png --full-page [--scale F]`:
// puppeteer-core driving Debian's chromium, the whole page at 982 CSS pixels
// wide, as PNG.
//   node bench/full_page_peer.js URL FILE SCALE
const puppeteer = require('puppeteer-core');

async function main() {
  const [url, file, scale] = process.argv.slice(2);
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 982, height: 462, deviceScaleFactor: Number(scale) });
  await page.goto(url, { waitUntil: 'load' });
  await page.screenshot({ path: file, type: 'png', fullPage: true });
  await browser.close();
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
