// The peer of `kelvora --snapshot -i LIST -o DIR --jobs N`: puppeteer-core
// driving Debian's chromium, one browser, N tabs each taking the next address,
// 982x462 JPEG at quality 90.
//   node bench/list_peer.js LIST DIR N
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

async function main() {
  const [list, folder, jobs] = process.argv.slice(2);
  const addresses = fs.readFileSync(list, 'utf8').split('\n').filter((line) => line && !line.startsWith('#'));
  fs.mkdirSync(folder, { recursive: true });
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
  let next = 0;
  const tab = async () => {
    const page = await browser.newPage();
    await page.setViewport({ width: 982, height: 462 });
    while (next < addresses.length) {
      const index = next++;
      await page.goto(addresses[index], { waitUntil: 'load' });
      await page.screenshot({ path: path.join(folder, `${index}.jpg`), type: 'jpeg', quality: 90 });
    }
  };
  await Promise.all(Array.from({ length: Number(jobs) }, tab));
  await browser.close();
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
