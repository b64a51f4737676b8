// The look of both pages in both colour schemes, and screenshots of them for
// a person to look at (test-artifacts/pages/ at the repository's root).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { dataURL, launch, openPage, render, template } from './harness.mjs';

const artifacts = fileURLToPath(new URL('../../test-artifacts/pages/', import.meta.url));

let browser;
before(async () => {
  browser = await launch();
  mkdirSync(artifacts, { recursive: true });
});
after(async () => { await browser?.close(); });

const PAGES = {
  setup: {
    html: () => render('setup', {
      token: '0123456789abcdef0123456789abcdef', version: '1.0.0', server: 'https://admin.company.ru:8443',
      view: 'compact', error: 'В адресе не должно быть пробелов.', canCancel: true,
    }),
    width: 560,
  },
  offline: {
    html: () => render('offline', {
      token: '0123456789abcdef0123456789abcdef', version: '1.0.0', server: 'https://admin.company.ru',
      error: 'не удалось установить соединение с сервером',
      hint: 'Проверьте, что компьютер подключён к сети и сервер включён. Если адрес изменился, укажите новый.',
      retry: 15,
    }),
    width: 600,
  },
};

const SCHEMES = {
  light: { bindingInk: 'rgb(184, 200, 191)', stampWash: 'rgb(235, 235, 250)', stampLine: 'rgb(201, 202, 240)', canvas: 'rgb(242, 245, 241)', ink: 'rgb(24, 33, 43)', binding: 'rgb(29, 42, 37)', stamp: 'rgb(76, 79, 176)', stampText: 'rgb(255, 255, 255)', err: 'rgb(180, 35, 24)' },
  dark: { bindingInk: 'rgb(147, 165, 156)', stampWash: 'rgb(37, 41, 71)', stampLine: 'rgb(61, 66, 117)', canvas: 'rgb(15, 20, 18)', ink: 'rgb(227, 234, 230)', binding: 'rgb(11, 16, 14)', stamp: 'rgb(157, 161, 244)', stampText: 'rgb(16, 18, 43)', err: 'rgb(242, 135, 124)' },
};

const clamp = (lo, v, hi) => Math.min(hi, Math.max(lo, v));
// Layout positions come in fractions of a pixel.
const near = (got, want, what) => assert.ok(Math.abs(got - want) < 0.1, `${what}: ${got}, want ${want}`);

async function measure(page) {
  return page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect();
    const style = (el) => getComputedStyle(el);
    const bar = document.querySelector('.bar');
    const mark = bar.querySelector('svg');
    const caption = bar.querySelector('.caption');
    const col = document.querySelector('main');
    const h1 = document.querySelector('h1');
    const primary = document.querySelector('button.primary');
    const buttons = [...document.querySelectorAll('button')].filter((b) => b.offsetParent);
    return {
      bar: [box(bar).top, box(bar).height, style(bar).backgroundColor],
      mark: [box(mark).left, box(mark).width, box(mark).height],
      caption: [caption.textContent, style(caption).fontSize, style(caption).fontWeight],
      col: [box(col).left, box(col).top - box(bar).bottom, box(col).width],
      body: [style(document.body).backgroundColor, style(document.body).color, style(document.body).fontSize, style(document.body).lineHeight],
      h1: [style(h1).fontSize, style(h1).fontWeight],
      buttons: buttons.map((b) => [box(b).height, style(b).borderRadius]),
      primary: [style(primary).backgroundColor, style(primary).color],
      errBar: style(document.querySelector('.error, .problem')).borderLeftColor,
      field: document.getElementById('server').tagName === 'INPUT'
        ? [box(document.getElementById('server')).height, style(document.getElementById('server')).fontSize] : null,
      version: document.getElementById('version')
        ? [style(document.getElementById('version')).fontSize, style(document.getElementById('version')).color,
          Math.round(box(bar).right - box(document.getElementById('version')).right)] : null,
      chosen: document.querySelector('.option.chosen')
        ? [style(document.querySelector('.option.chosen')).backgroundColor, style(document.querySelector('.option.chosen')).borderTopColor] : null,
      overflow: document.documentElement.scrollWidth > innerWidth,
    };
  });
}

// The drawing inside an <svg> element, blanks between elements dropped.
const drawing = (text) => {
  const m = /<svg\b[^>]*>([\s\S]*?)<\/svg>/.exec(text);
  return m ? m[1].replace(/>\s+</g, '><').trim() : null;
};

describe('look', () => {
  test('the mark in the bar is the drawing of the program\'s icon', () => {
    const icon = drawing(readFileSync(new URL('../../cmd/admin/mark.svg', import.meta.url), 'utf8'));
    assert.ok(icon);
    for (const name of Object.keys(PAGES)) assert.equal(drawing(template(name)), icon, name);
  });

  test('the offline page\'s colours are the setup page\'s, in both schemes', () => {
    // The custom properties of :root, light first, then the dark scheme's.
    const palette = (text) => {
      const style = /<style>([\s\S]*?)<\/style>/.exec(text)[1];
      const [light, dark] = style.split('@media (prefers-color-scheme: dark)');
      const colours = (part) => Object.fromEntries(
        [.../:root\s*\{([^}]*)\}/.exec(part)[1].matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
      return { light: colours(light), dark: colours(dark) };
    };
    const setup = palette(template('setup'));
    const offline = palette(template('offline'));
    for (const scheme of ['light', 'dark']) {
      assert.ok(Object.keys(offline[scheme]).length >= 10, `${scheme}: the offline page's palette is read`);
      for (const [name, value] of Object.entries(offline[scheme])) {
        assert.equal(value, setup[scheme][name], `${scheme} ${name}`);
      }
    }
  });

  for (const [name, def] of Object.entries(PAGES)) {
    for (const [scheme, colours] of Object.entries(SCHEMES)) {
      for (const [width, height] of [[1280, 800], [800, 600], [2000, 1200], [360, 640]]) {
        test(`${name}, ${scheme}, ${width}×${height}`, async () => {
          const page = await openPage(browser, { colorScheme: scheme, viewport: { width, height } });
          const requests = [];
          page.on('request', (r) => { if (!r.url().startsWith('data:')) requests.push(r.url()); });
          const url = dataURL(def.html());
          await page.goto(url);
          const m = await measure(page);
          assert.deepEqual(m.bar, [0, 44, colours.binding]);
          assert.deepEqual(m.mark, [20, 24, 24]);
          assert.deepEqual(m.caption, ['Тарвена: Админка', '14px', '600']);
          near(m.col[0], clamp(20, width * 0.11, 168), 'column start from the left');
          near(m.col[1], clamp(28, height * 0.1, 96), 'column start below the bar');
          assert.ok(m.col[2] <= def.width, `column at most ${def.width} px wide`);
          assert.deepEqual(m.body, [colours.canvas, colours.ink, '15px', '22.5px']);
          assert.deepEqual(m.h1, ['28px', '600']);
          assert.ok(m.buttons.length >= 2);
          for (const b of m.buttons) assert.deepEqual(b, [38, '4px']);
          assert.deepEqual(m.primary, [colours.stamp, colours.stampText]);
          assert.equal(m.errBar, colours.err);
          assert.equal(m.overflow, false, 'no sideways scrolling');
          if (name === 'setup') {
            assert.deepEqual(m.field, [40, '16px']);
            assert.deepEqual(m.version, ['13px', colours.bindingInk, 20]);
            assert.deepEqual(m.chosen, [colours.stampWash, colours.stampLine]);
          }
          assert.deepEqual(requests, [], 'nothing is loaded from anywhere');
          if ((width === 1280 && height === 800) || (width === 800 && height === 600)) {
            await page.screenshot({ path: `${artifacts}${name}-${scheme}-${width}x${height}.png` });
          }
          assert.deepEqual(page.errors, []);
          await page.context().close();
        });
      }
    }
  }
});
