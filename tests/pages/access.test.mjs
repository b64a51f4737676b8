// The built-in pages checked by axe-core against the WCAG 2.1 A and AA rules
// and its best practices: both pages, both colour schemes, at a desktop's
// and at a phone's width, with every text they can show on screen (an
// error, the field's hint, the footer, the retry countdown).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

import { dataURL, launch, openPage, render } from './harness.mjs';

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const PAGES = {
  setup: () => render('setup', {
    token: '0123456789abcdef0123456789abcdef', version: '1.0.0', server: 'https://admin.company.ru:8443',
    view: 'compact', error: 'В адресе не должно быть пробелов.', canCancel: true,
  }),
  offline: () => render('offline', {
    token: '0123456789abcdef0123456789abcdef', version: '1.0.0', server: 'https://admin.company.ru',
    error: 'не удалось установить соединение с сервером',
    hint: 'Проверьте, что компьютер подключён к сети и сервер включён. Если адрес изменился, укажите новый.',
    retry: 15,
  }),
};

const VIEWPORTS = { desktop: { width: 1280, height: 800 }, phone: { width: 360, height: 640 } };

// One line per violation and element: what a person fixing it needs.
const report = (violations) => violations.flatMap((v) => v.nodes.map((n) =>
  `${v.id}: ${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ')}`));

describe('accessibility', () => {
  for (const [name, html] of Object.entries(PAGES)) {
    for (const scheme of ['light', 'dark']) {
      for (const [size, viewport] of Object.entries(VIEWPORTS)) {
        test(`${name}, ${scheme}, ${size}: no violation`, async () => {
          const page = await openPage(browser, { colorScheme: scheme, viewport });
          await page.goto(dataURL(html()));
          await page.evaluate(axeSource);
          const result = await page.evaluate(() => window.axe.run(document, {
            runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
            resultTypes: ['violations'],
          }));
          assert.deepEqual(report(result.violations), []);
          assert.deepEqual(page.errors, []);
          await page.context().close();
        });
      }
    }
  }
});
