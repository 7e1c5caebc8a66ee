// The gallery of real list runs, looked through in Debian's chromium driven
// by puppeteer-core: pages of three designs served from loopback here, pages
// that fail, a page with a hostile title, and a recorded list.
//   node gallery_test.js KELVORA
'use strict';
const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');
const puppeteer = require('puppeteer-core');

const kelvora = process.argv[2];
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvora-gallery-'));
const shots = path.join(work, 'shots');
const spins = path.join(work, 'spins');
const tuesday = path.join(work, 'tuesday');
const hostileTitle = '<img src=x onerror="window.hacked=1"></title></script><script>window.hacked=2</script>';

const escapeHtml = text => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const words = n => Array.from({ length: 40 }, (_, i) => `word${(i * 7 + n) % 13}`).join(' ');
const designs = {
  login: n => `<body style="margin:0;font:16px sans-serif;background:#f2f2f2">
    <div style="background:#234;color:#fff;padding:20px">Company ${n}</div>
    <form style="width:300px;margin:60px auto;background:#fff;padding:30px">
    <p>User <input><p>Password <input type=password><p><button>Sign in</button></form>`,
  article: n => `<body style="margin:0;font:16px serif;display:flex">
    <nav style="width:240px;height:100vh;background:#333"></nav>
    <main style="padding:20px"><h1>Story ${n}</h1><p>${words(n)}</p><p>${words(n + 1)}</p></main>`,
  shop: n => `<body style="margin:0;background:#111">
    <div style="display:grid;grid-template-columns:repeat(4,1fr);gap:20px;padding:30px">
    ${Array.from({ length: 8 }, (_, k) => `<div style="height:150px;background:hsl(${k * 40 + n * 5},50%,50%)"></div>`).join('')}</div>`,
};
const titles = { login: 'Sign in', article: 'Article', shop: 'Shop' };
const good = [];  // {path, title}
for (const design of Object.keys(designs))
  for (let n = 1; n <= 4; n++) good.push({ path: `/${design}${n}.html`, title: `${titles[design]} ${n}`, body: designs[design](n) });
good.push({ path: '/hostile.html', title: hostileTitle, body: designs.article(9) });

let server, site, browser;
const requests = [];

function serve(request, response) {
  const page = good.find(p => p.path === new URL(request.url, site).pathname);
  if (!page) {
    response.writeHead(404, { 'Content-Type': 'text/html' }).end('<title>Not here</title>gone');
    return;
  }
  response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  response.end(`<!doctype html><title>${escapeHtml(page.title)}</title>${page.body}`);
}

const run = (...args) => promisify(execFile)(kelvora, args, { cwd: work });

before(async () => {
  server = http.createServer(serve);
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  site = `http://127.0.0.1:${server.address().port}`;
  const closed = http.createServer();
  await new Promise(resolve => closed.listen(0, '127.0.0.1', resolve));
  const closedPort = closed.address().port;
  await new Promise(resolve => closed.close(resolve));
  const list = good.map(page => site + page.path);
  list.push(`${site}/missing.html`, `http://127.0.0.1:${closedPort}/`);
  list.push(JSON.stringify({ url: `${site}/shop1.html?whole`, full_page: true }));
  fs.writeFileSync(path.join(work, 'list.txt'), list.join('\n'));
  await assert.rejects(run('--snapshot', '-i', 'list.txt', '-o', 'shots'), { code: 1 });  // two pages fail
  fs.writeFileSync(path.join(work, 'spins.txt'), `${site}/login1.html\n${site}/shop1.html\n`);
  await run('--record', '-i', 'spins.txt', '-o', 'spins', '--size', '320x240');
  browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    args: process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (!process.env.KELVORA_KEEP) fs.rmSync(work, { recursive: true, force: true });
});

async function open(folder, fragment = '') {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  page.on('request', request => requests.push(request.url()));
  page.on('pageerror', error => assert.fail(`the gallery's script failed: ${error.message}`));
  await page.goto(`file://${folder}/index.html${fragment}`);
  return page;
}

const cardTitles = page => page.$$eval('.card', cards =>
  cards.sort((a, b) => a.dataset.n - b.dataset.n).map(card => card.querySelector('.title').textContent));
const counts = page => page.$$eval('[data-count]', items => Object.fromEntries(items.map(item => [item.dataset.count, Number(item.textContent)])));
const focusedCard = page => page.evaluate(() => Number(document.activeElement.dataset.n));
const viewerFile = page => page.evaluate(() => !document.getElementById('viewer').hidden && decodeURIComponent(document.querySelector('#viewer-body img')?.src || ''));

test('counts, a card for every page, and the hostile title as text', async () => {
  const page = await open(shots);
  assert.deepEqual(await counts(page), { pages: 16, ok: 14, failed: 2, groups: 3 });
  const shown = await cardTitles(page);
  assert.equal(shown.length, 16);
  for (const { title } of good) assert.ok(shown.includes(title), title);
  assert.ok(shown.includes('Shop 1'));
  assert.equal(await page.$$eval('.card.failed', cards => cards.length), 2);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.equal(await page.$$eval('.card img', images => images.filter(image => !image.src.includes('/thumbs/')).length), 0);
  await page.close();
});

test('three designs stand as three stacks, and a stack opens into its pages', async () => {
  const page = await open(shots);
  await page.click('#stacks');
  const stacks = await page.$$eval('.card.stack', cards => cards.map(card =>
    [card.querySelector('.title').textContent, card.querySelector('.count').textContent]));
  assert.deepEqual(stacks, [['Sign in 1', '4 pages'], ['Article 1', '5 pages'], ['Shop 1', '5 pages']]);
  assert.equal(await page.$$eval('.card', cards => cards.length), 5);  // and the two failures
  await page.focus('.card[data-n="1"]');
  await page.keyboard.press('Enter');
  assert.deepEqual((await cardTitles(page)).sort(), ['Article 1', 'Article 2', 'Article 3', 'Article 4', hostileTitle].sort());
  await page.close();
});

test('filter, search and sort', async () => {
  const page = await open(shots);
  await page.click('[data-filter="failed"]');
  assert.deepEqual((await cardTitles(page)).sort(), ['Not here', '127.0.0.1'].sort());
  await page.click('[data-filter="all"]');
  await page.type('#search', 'SHOP');
  assert.deepEqual(await cardTitles(page), ['Shop 1', 'Shop 2', 'Shop 3', 'Shop 4', 'Shop 1']);
  await page.select('#sort', 'title');
  await page.click('#search', { clickCount: 3 });
  await page.type('#search', 'article');
  assert.deepEqual(await cardTitles(page), ['Article 1', 'Article 2', 'Article 3', 'Article 4']);
  await page.select('#sort', 'status');
  await page.$eval('#search', search => { search.value = ''; search.dispatchEvent(new Event('input')); });
  const statuses = await page.$$eval('.card .status', items => items.map(item => item.textContent));
  assert.equal(statuses[0], 'failed');
  assert.equal(statuses.at(-1), 'HTTP 404');
  await page.select('#sort', 'time');
  const times = await page.evaluate(() => JSON.parse(document.getElementById('data').textContent).pages.map(p => p.ms || 0));
  const slowest = Math.max(...times);
  const first = await page.$eval('.card[data-n="0"] .meta', meta => meta.textContent);
  assert.ok(first.includes((slowest < 10000 ? (slowest / 1000).toFixed(1) : Math.round(slowest / 1000)) + ' s'), first);
  await page.close();
});

test('the keyboard moves between cards, and the viewer shows the full picture', async () => {
  const page = await open(shots);
  const report = fs.readFileSync(path.join(shots, 'report.jsonl'), 'utf8').trim().split('\n').map(line => JSON.parse(line));
  const fileOf = title => report.find(line => line.title === title).file;
  await page.focus('.card[data-n="0"]');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focusedCard(page), 1);
  const columns = await page.evaluate(() => Math.floor((document.getElementById('grid').clientWidth + 16) / 280));
  await page.keyboard.press('ArrowDown');
  assert.equal(await focusedCard(page), 1 + columns);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focusedCard(page), 0);
  await page.keyboard.press('Enter');
  assert.ok((await viewerFile(page)).endsWith('/' + fileOf('Sign in 1')));
  assert.match(await page.evaluate(() => location.hash), /open=0/);
  await page.keyboard.press('ArrowRight');
  assert.ok((await viewerFile(page)).endsWith('/' + fileOf('Sign in 2')));
  await page.waitForFunction(() => document.querySelector('#viewer-body img').naturalWidth === 982);
  await page.keyboard.press('Escape');
  assert.equal(await viewerFile(page), false);
  assert.equal(await focusedCard(page), 1);
  assert.doesNotMatch(await page.evaluate(() => location.hash), /open=/);
  await page.close();
});

test('a link restores what was shown, and a crafted one shows the defaults', async () => {
  const crafted = await open(shots, '#sort=__proto__&filter=constructor&open=99999&group=-3');
  assert.equal(await crafted.$eval('#sort', sort => sort.value), 'list');
  assert.equal((await cardTitles(crafted)).length, 16);
  assert.equal(await viewerFile(crafted), false);
  await crafted.close();
  const page = await open(shots, '#filter=ok&q=article&sort=title&open=5');
  assert.equal(await page.$eval('#search', search => search.value), 'article');
  assert.equal(await page.$eval('[data-filter="ok"]', button => button.getAttribute('aria-pressed')), 'true');
  assert.equal(await page.$eval('#sort', sort => sort.value), 'title');
  assert.equal(await page.$eval('#viewer-title', title => title.textContent), 'Article 2');
  assert.equal((await cardTitles(page)).length, 4);
  await page.close();
});

test('a recording plays while its card is hovered', async () => {
  const page = await open(spins);
  const spin = () => page.evaluate(() => {
    const image = document.querySelector('.card[data-n="0"] .spin');
    return image && image.complete && image.naturalWidth > 0 && decodeURIComponent(image.src);
  });
  assert.equal(await spin(), null);
  await page.hover('.card[data-n="0"] .shot');
  await page.waitForFunction(() => document.querySelector('.card[data-n="0"] .spin')?.naturalWidth > 0);
  const report = fs.readFileSync(path.join(spins, 'report.jsonl'), 'utf8').trim().split('\n')
    .map(line => JSON.parse(line)).find(line => line.line === 1);
  assert.ok((await spin()).endsWith('/' + report.file));
  await page.mouse.move(1300, 950);
  assert.equal(await spin(), null);
  await page.close();
});

test('kelvora --gallery makes the gallery again from reports with torn and foreign lines', async () => {
  const report = fs.readFileSync(path.join(shots, 'report.jsonl'), 'utf8');
  fs.writeFileSync(path.join(shots, 'report.jsonl'), '{"torn": \nnot json\n{"url":"x","status":"odd"}\n' + report + '{"url":"http://a.test/","sta');
  fs.rmSync(path.join(shots, 'index.html'));
  await run('--gallery', shots);
  const page = await open(shots);
  assert.equal((await counts(page)).pages, 16);
  await page.close();
});

test('a compared run shows its changed pages first, and only them when asked', async () => {
  fs.writeFileSync(path.join(work, 'again.txt'), ['login1', 'article1', 'shop2'].map(name => `${site}/${name}.html`).join('\n'));
  await run('--snapshot', '-i', 'again.txt', '-o', 'monday');
  const article = good.find(page => page.path === '/article1.html');
  const body = article.body;
  article.body = designs.article(5);
  try {
    await assert.rejects(run('--snapshot', '-i', 'again.txt', '-o', 'tuesday', '--compare-to', 'monday'), { code: 3 });
  } finally {
    article.body = body;
  }
  const page = await open(tuesday);
  assert.deepEqual(await cardTitles(page), ['Article 1', 'Sign in 1', 'Shop 2']);
  await page.click('[data-filter="changed"]');
  assert.deepEqual(await cardTitles(page), ['Article 1']);
  const diff = decodeURIComponent(await page.$eval('.card .change', link => link.href));
  assert.ok(diff.startsWith(`file://${tuesday}/diffs/`) && fs.existsSync(diff.slice('file://'.length)), diff);

  // Its card opens before and after side by side, the changed boxes drawn
  // over after; then one over the other with a slider, blinking, the diff.
  await page.click('.card .shot');
  const shown = () => page.$$eval('#viewer-body img', pictures => pictures.map(picture =>
    ({ file: decodeURIComponent(picture.src).replace(/.*\//, ''), ready: picture.complete && picture.naturalWidth > 0 })));
  const pictures = await shown();
  assert.equal(pictures.length, 2);
  assert.match(pictures[0].file, /-before\.jpg$/);
  assert.ok(fs.existsSync(path.join(tuesday, 'diffs', pictures[0].file)));
  await page.waitForFunction(() => [...document.querySelectorAll('#viewer-body img')].every(p => p.complete && p.naturalWidth));
  // The story's title and words changed: boxes over the picture after, where
  // the viewBox puts them in its pixels.
  const boxes = await page.$$eval('#viewer-body svg.boxes rect', rects => rects.map(rect => rect.getBoundingClientRect().toJSON()));
  const after = await page.$eval('#viewer-body figure:last-child img', picture => picture.getBoundingClientRect().toJSON());
  assert.ok(boxes.length > 0);
  for (const box of boxes)
    assert.ok(box.left >= after.left - 1 && box.right <= after.right + 1 && box.top >= after.top - 1 &&
              box.bottom <= after.bottom + 1 && box.width > 0, JSON.stringify({ box, after }));

  await page.click('[data-view="slider"]');
  const cut = () => page.$eval('#viewer-body img.over', picture => picture.style.clipPath);
  assert.equal(await cut(), 'inset(0px 50% 0px 0px)');
  await page.$eval('#viewer-body input[type=range]', slider => {
    slider.value = 20;
    slider.dispatchEvent(new Event('input'));
  });
  assert.equal(await cut(), 'inset(0px 80% 0px 0px)');

  await page.click('[data-view="blink"]');
  const blinked = new Set();
  for (let i = 0; i < 12 && blinked.size < 2; i++) {
    blinked.add((await shown())[0].file);
    await new Promise(resolve => setTimeout(resolve, 200));
  }
  assert.equal(blinked.size, 2, [...blinked].join());

  await page.click('[data-view="diff"]');
  assert.deepEqual((await shown()).map(picture => picture.file), [path.basename(diff)]);
  await page.keyboard.press('Escape');
  await page.close();
});

test('no request leaves the folder', () => {
  assert.ok(requests.length > 0);
  const folders = [shots, spins, tuesday].map(folder => `file://${folder}/`);
  const outside = requests.filter(url => !folders.some(folder => url.startsWith(folder)));
  assert.deepEqual(outside, []);
});
