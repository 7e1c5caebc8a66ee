/*
 * Builds the JavaScript a capture runs in the page, each one a function called at once whose
 * return value is the answer, and clamps numeric answers. Selectors go in as a JSON array literal,
 * so quotes or backslashes in them cannot end the string; TrueScript's expression goes in as code.
 * LazyContentScript returns true at once while its scrolling goes on, leaving a window flag that
 * the caller polls through TrueScript. TileScript keeps each element's earlier visibility in a
 * window map between calls, so a later tile can restore it.
 */
#include "PageScripts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>

namespace capture {

namespace {

// A script's literal for a value: a text, or a list of texts.
QString ScriptLiteral(const QJsonArray& values)
{
    // Compact JSON is a valid script literal: the selector a"b becomes ["a\"b"], and
    // ElementShownScript takes its element [0].
    return QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
}

QJsonArray Texts(const std::vector<std::string>& texts)
{
    QJsonArray array;
    for (const std::string& text : texts)
        array.append(QString::fromStdString(text));
    return array;
}

}  // namespace

const QString kPageHeightScript =
    QStringLiteral("(document.scrollingElement || document.documentElement).scrollHeight");

QString LazyContentScript(int maxHeight)
{
    // The first arg fills %1 with maxHeight and the second fills %2 with the page height script,
    // so the loop stops at the lower of the two. Scrolling starts one view down because the first
    // view has already been seen.
    return QStringLiteral(R"((() => {
  window.__kelvoraLazyLoaded = false;
  const style = document.createElement('style');
  style.textContent = '::-webkit-scrollbar { display: none !important; }';
  document.documentElement.appendChild(style);
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frames = () => Promise.race([pause(100),
    new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)))]);
  const images = () => Promise.all([...document.images].filter((image) => !image.complete).map((image) =>
    new Promise((resolve) => { image.addEventListener('load', resolve); image.addEventListener('error', resolve); })));
  (async () => {
    for (let y = innerHeight; y < Math.min(%2, %1); y += innerHeight) {
      scrollTo({ top: y, behavior: 'instant' });
      await frames();
    }
    await Promise.race([images(), pause(5000)]);
    scrollTo({ top: 0, behavior: 'instant' });
    window.__kelvoraLazyLoaded = true;
  })();
  return true;
})())")
        .arg(maxHeight)
        .arg(kPageHeightScript);
}

QString TileScript(int top, bool pageEnd)
{
    // An element counts as below when it is fixed with its centre in the lower half of the view:
    // in an 800-pixel view, a bar from 700 to 780 has its centre at 740, which is over 400.
    // scrollY can come back smaller than top where the page scrolls no further.
    return QStringLiteral(R"((() => {
  scrollTo({ top: %1, behavior: 'instant' });
  const first = %1 === 0, pageEnd = %2;
  const hidden = window.__kelvoraHidden || (window.__kelvoraHidden = new Map());
  for (const element of document.querySelectorAll('*')) {
    const position = getComputedStyle(element).position;
    if (position !== 'fixed' && position !== 'sticky') continue;
    const box = element.getBoundingClientRect();
    const below = position === 'fixed' && box.top + box.height / 2 > innerHeight / 2;
    if (below ? pageEnd : first) {
      if (hidden.has(element)) element.style.setProperty('visibility', ...hidden.get(element));
      hidden.delete(element);
    } else if (!hidden.has(element)) {
      hidden.set(element, [element.style.getPropertyValue('visibility'), element.style.getPropertyPriority('visibility')]);
      element.style.setProperty('visibility', 'hidden', 'important');
    }
  }
  return scrollY;
})())")
        .arg(top)
        .arg(pageEnd ? QStringLiteral("true") : QStringLiteral("false"));
}

QString ElementShownScript(const std::string& selector)
{
    // querySelector throws on a malformed selector, which is answered as the text 'selector'.
    return QStringLiteral(R"((() => {
  let element;
  try { element = document.querySelector(%1[0]); } catch (e) { return 'selector'; }
  if (!element) return false;
  const box = element.getBoundingClientRect();
  const style = getComputedStyle(element);
  return box.width > 0 && box.height > 0 && style.visibility !== 'hidden' && style.display !== 'none';
})())")
        .arg(ScriptLiteral(Texts({selector})));
}

QString TrueScript(const std::string& expression)
{
    // The newlines around the expression keep a trailing line comment in it from swallowing the
    // closing brackets; !! turns any value into a boolean.
    return QStringLiteral("(() => { try { return !!(\n%1\n); } catch (e) { return false; } })()")
        .arg(QString::fromStdString(expression));
}

QString HideScript(const std::vector<std::string>& selectors)
{
    // This stops at the first bad selector, and the selectors before it stay hidden.
    return QStringLiteral(R"((() => {
  for (const selector of %1) {
    try {
      document.querySelectorAll(selector).forEach((e) => e.style.setProperty('visibility', 'hidden', 'important'));
    } catch (e) { return selector; }
  }
  return true;
})())")
        .arg(ScriptLiteral(Texts(selectors)));
}

QString MaskScript(const std::vector<std::string>& selectors)
{
    // Adding scrollX and scrollY moves the view's coordinates into the document's, so the boxes do
    // not depend on where the page is scrolled.
    return QStringLiteral(R"((() => {
  const boxes = [];
  for (const selector of %1) {
    let found;
    try { found = document.querySelectorAll(selector); } catch (e) { return selector; }
    for (const element of found) {
      const box = element.getBoundingClientRect();
      if (box.width > 0 && box.height > 0)
        boxes.push([box.left + scrollX, box.top + scrollY, box.right + scrollX, box.bottom + scrollY]);
    }
  }
  return boxes;
})())")
        .arg(ScriptLiteral(Texts(selectors)));
}

double PageNumber(const QVariant& answer, double lowest, double highest)
{
    // std::clamp would pass NaN through, so NaN is mapped to lowest first; for example, 1e12 with
    // bounds 800 and 1e8 gives 1e8.
    const double value = answer.toDouble();
    return std::isnan(value) ? lowest : std::clamp(value, lowest, highest);
}

}  // namespace capture
