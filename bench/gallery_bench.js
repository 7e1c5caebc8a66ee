// Opens DIR/index.html and DIR/bare.html in turn, ROUNDS times, each in a
// fresh chromium: time to the first cards on screen and the whole process
// tree's memory, medians and side-by-side ratios.
//   node gallery_bench.js DIR ROUNDS [CHROMIUM_FLAG...]
'use strict';
const { execFileSync } = require('node:child_process');
const puppeteer = require('puppeteer-core');

const [folder, rounds, ...flags] = process.argv.slice(2);
const files = ['index.html', 'bare.html'];

// Milliseconds from the start of the navigation to the frame in which every
// picture in view has been drawn.
const firstCardsOnScreen = () => {
  const inView = [...document.images].filter(image => {
    const box = image.getBoundingClientRect();
    return box.bottom > 0 && box.top < innerHeight && box.right > 0 && box.left < innerWidth;
  });
  return inView.length > 0 && inView.every(image => image.complete && image.naturalWidth > 0) && performance.now();
};

async function measure(file) {
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', args: flags });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1000 });
    await page.goto(`file://${folder}/${file}`, { waitUntil: 'domcontentloaded' });
    const ms = await (await page.waitForFunction(firstCardsOnScreen, { polling: 'raf', timeout: 60000 })).jsonValue();
    await new Promise(resolve => setTimeout(resolve, 1000));  // what loads after the first view
    const pss = Number(execFileSync('python3', ['-c',
      `import process_tree; print(process_tree.tree_pss_mb(${browser.process().pid}))`]).toString());
    return { ms, pss };
  } finally {
    await browser.close();
  }
}

const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const summary = (xs, unit, digits) =>
  `median ${median(xs).toFixed(digits)}${unit}  range ${Math.min(...xs).toFixed(digits)}-${Math.max(...xs).toFixed(digits)}${unit}`;

(async () => {
  const figures = Object.fromEntries(files.map(file => [file, { ms: [], pss: [] }]));
  for (let round = 0; round < Number(rounds); round++) {
    for (const file of round % 2 ? [...files].reverse() : files) {
      const { ms, pss } = await measure(file);
      figures[file].ms.push(ms);
      figures[file].pss.push(pss);
    }
  }
  console.log(`${rounds} rounds, a fresh chromium for each file`);
  for (const [what, unit, digits] of [['ms', ' ms', 0], ['pss', ' MB', 0]]) {
    const [ours, bare] = files.map(file => figures[file][what]);
    console.log(what === 'ms' ? 'first cards on screen' : 'chromium process tree PSS');
    for (const file of files) console.log(`  ${file.padEnd(12)}${summary(figures[file][what], unit, digits)}`);
    console.log(`  ${'ratio'.padEnd(12)}${summary(ours.map((x, i) => x / bare[i]), '', 2)}`);
  }
})();
