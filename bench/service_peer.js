// The peer of `kelvora --serve`: what people build around a puppeteer pool.
// Node's http module, puppeteer-core driving Debian's chromium, PAGES warm
// tabs, POST /snapshot {"url", "timeout"} answered with a 982x462 JPEG at
// quality 90; requests wait for a free tab in an unbounded queue.
//   node bench/service_peer.js PORT PAGES
const http = require('http');
const puppeteer = require('puppeteer-core');

async function main() {
  const [port, count] = process.argv.slice(2).map(Number);
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: process.getuid() === 0 ? ['--no-sandbox'] : [],
    handleSIGTERM: false,
  });
  process.on('SIGTERM', () => browser.close().finally(() => process.exit(0)));
  const idle = [];
  for (let i = 0; i < count; ++i) {
    const page = await browser.newPage();
    await page.setViewport({ width: 982, height: 462 });
    idle.push(page);
  }
  const waiting = [];
  const takeTab = () => (idle.length ? Promise.resolve(idle.pop()) : new Promise((resolve) => waiting.push(resolve)));
  const giveBack = (page) => (waiting.length ? waiting.shift()(page) : idle.push(page));

  const server = http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', async () => {
      let asked;
      try {
        asked = JSON.parse(body);
      } catch (error) {
        response.writeHead(400, { 'Content-Type': 'application/json' });
        return response.end(JSON.stringify({ error: error.message }));
      }
      const page = await takeTab();
      try {
        const answer = await page.goto(asked.url, { waitUntil: 'load', timeout: (asked.timeout || 30) * 1000 });
        if (!answer || answer.status() >= 400) throw new Error(`HTTP status ${answer && answer.status()}`);
        const jpeg = await page.screenshot({ type: 'jpeg', quality: 90 });
        response.writeHead(200, { 'Content-Type': 'image/jpeg', 'Content-Length': jpeg.length });
        response.end(jpeg);
      } catch (error) {
        response.writeHead(502, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify({ error: error.message }));
      } finally {
        await page.goto('about:blank').catch(() => {});
        giveBack(page);
      }
    });
  });
  server.listen(port, '127.0.0.1', () => console.error(`serving on http://127.0.0.1:${port}`));
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
