// The peer of `kelvora --serve`: what people build around a puppeteer pool.
// Node's http module, puppeteer-core driving Debian's chromium, PAGES warm
// tabs, POST /snapshot {"url", "timeout"} answered with a 982x462 JPEG at
// quality 90; requests wait for a free tab in an unbounded queue. Shared:
// the tabs serve every client and keep what they load (cache included).
// Isolated: each request in a tab of a new incognito context, closed after,
// so that no client is shown what another loaded.
//   node bench/service_peer.js PORT PAGES [shared|isolated]
const http = require('http');
const puppeteer = require('puppeteer-core');

async function main() {
  const [port, count] = process.argv.slice(2, 4).map(Number);
  const isolated = process.argv[4] === 'isolated';
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: process.getuid() === 0 ? ['--no-sandbox'] : [],
    handleSIGTERM: false,
  });
  process.on('SIGTERM', () => browser.close().finally(() => process.exit(0)));
  const newTab = async (context) => {
    const page = await context.newPage();
    await page.setViewport({ width: 982, height: 462 });
    return page;
  };
  const newContext = () => (browser.createBrowserContext || browser.createIncognitoBrowserContext).call(browser);
  const idle = [];
  for (let i = 0; i < count; ++i)
    idle.push(isolated ? null : await newTab(browser));
  const waiting = [];
  const takePlace = () => (idle.length ? Promise.resolve(idle.pop()) : new Promise((resolve) => waiting.push(resolve)));
  const giveBack = (place) => (waiting.length ? waiting.shift()(place) : idle.push(place));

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
      const place = await takePlace();
      const context = isolated ? await newContext() : null;
      const page = isolated ? await newTab(context) : place;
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
        if (isolated)
          await context.close().catch(() => {});
        else
          await page.goto('about:blank').catch(() => {});
        giveBack(place);
      }
    });
  });
  server.listen(port, '127.0.0.1', () => console.error(`serving on http://127.0.0.1:${port}`));
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
