import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, posts, render, showPaused, template } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const show = (html, options) => showPaused(browser, html, options);

const text = (page, id) => page.evaluate((id) => document.getElementById(id).textContent, id);

const TOKEN = 'fedcba9876543210fedcba9876543210';
const RETRY = `{"token":"${TOKEN}","type":"retry"}`;
const HINT = 'Проверьте, что компьютер подключён к сети.';

function offline(data) {
  return render('offline', { token: TOKEN, version: '1.0.0', retry: 15, ...data });
}

describe('offline page', () => {
  test('names the reason', async (t) => {
    const cases = [
      {
        name: 'server and reason',
        data: { server: 'https://panel.example', error: 'не удалось установить соединение с сервером', hint: HINT },
        reason: 'Не удалось открыть https://panel.example: не удалось установить соединение с сервером.',
        bold: 'https://panel.example',
        hint: HINT,
      },
      {
        name: 'no server',
        data: { server: '', error: 'сервер не отвечает', hint: HINT },
        reason: 'Не удалось открыть сервер: сервер не отвечает.',
        bold: 'сервер',
        hint: HINT,
      },
      {
        name: 'no reason: no colon',
        data: { server: 'http://srv01:8000', error: '' },
        reason: 'Не удалось открыть http://srv01:8000.',
        bold: 'http://srv01:8000',
        hint: null,
      },
      {
        name: 'neither',
        data: { server: '' },
        reason: 'Не удалось открыть сервер.',
        bold: 'сервер',
        hint: null,
      },
      {
        name: 'markup in the data is text',
        data: { server: 'https://x</script><i>', error: '<b>a</b>\u2028</script>', hint: '<img src=x>' },
        reason: 'Не удалось открыть https://x</script><i>: <b>a</b>\u2028</script>.',
        bold: 'https://x</script><i>',
        hint: '<img src=x>',
      },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const page = await show(offline(c.data));
        assert.equal(await text(page, 'reason'), c.reason);
        assert.equal(await page.locator('#reason b').textContent(), c.bold);
        assert.equal(await page.locator('#hint').isVisible() ? await text(page, 'hint') : null, c.hint);
        assert.equal(await page.evaluate(() => document.querySelectorAll('main i, main img, main b').length), 1);
        assert.equal(await text(page, 'countdown'), 'Следующая попытка через 15 с');
        assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Повторить');
        assert.deepEqual(page.errors, []);
        await page.context().close();
      });
    }
  });

  test('counts down from 15 to 1, then retries once', async () => {
    const page = await show(offline({ server: 'https://panel.example', error: 'сервер не отвечает' }));
    const seen = [await text(page, 'countdown')];
    for (let i = 0; i < 14; i++) {
      await page.clock.runFor(1000);
      seen.push(await text(page, 'countdown'));
    }
    assert.deepEqual(seen, Array.from({ length: 15 }, (_, i) => `Следующая попытка через ${15 - i} с`));
    assert.deepEqual(await posts(page), []);
    await page.clock.runFor(999);
    assert.deepEqual(await posts(page), []);
    await page.clock.runFor(1);
    assert.equal(await text(page, 'countdown'), 'Подключение…');
    assert.deepEqual(await posts(page), [RETRY]);
    await page.clock.runFor(60000);
    assert.deepEqual(await posts(page), [RETRY], 'the countdown has stopped');
    assert.equal(await page.getByRole('status').textContent(), 'Подключение…');
    await page.context().close();
  });

  test('retries at once on the button or when the network returns', async (t) => {
    const triggers = {
      'the button': (page) => page.getByRole('button', { name: 'Повторить' }).click(),
      'Enter on the focused button': (page) => page.keyboard.press('Enter'),
      'the online event': async (page) => {
        await page.context().setOffline(true);
        await page.context().setOffline(false);
      },
    };
    for (const [name, trigger] of Object.entries(triggers)) {
      await t.test(name, async () => {
        const page = await show(offline({ server: 'https://panel.example' }));
        await page.clock.runFor(3000);
        await trigger(page);
        await page.waitForFunction(() => window.__posts.length > 0);
        assert.equal(await text(page, 'countdown'), 'Подключение…');
        await page.clock.runFor(60000);
        assert.deepEqual(await posts(page), [RETRY]);
        await page.context().close();
      });
    }
  });

  test('"Изменить адрес сервера" stops the countdown and asks for setup', async () => {
    const page = await show(offline({ server: 'https://panel.example' }));
    await page.clock.runFor(5000);
    await page.getByRole('button', { name: 'Изменить адрес сервера' }).click();
    await page.clock.runFor(60000);
    assert.deepEqual(await posts(page), [`{"token":"${TOKEN}","type":"setup"}`]);
    assert.equal(await text(page, 'countdown'), 'Следующая попытка через 10 с');
    await page.context().close();
  });

  test('a server the administrator fixed offers no change of address', async () => {
    const page = await show(offline({ server: 'https://panel.example', fixed: true }));
    assert.equal(await page.getByRole('button', { name: 'Изменить адрес сервера' }).count(), 0);
    await page.getByRole('button', { name: 'Повторить' }).click();
    await page.waitForFunction(() => window.__posts.length > 0);
    assert.deepEqual(await posts(page), [RETRY]);
    await page.context().close();
  });

  test('no countdown without a retry time', async (t) => {
    const pages = {
      'unfilled template': template('offline'),
      'filled with null': template('offline').replace('/*DATA*/null', 'null'),
      'retry 0': offline({ server: 'https://panel.example', retry: 0 }),
    };
    for (const [name, html] of Object.entries(pages)) {
      await t.test(name, async () => {
        const page = await show(html);
        assert.equal(await text(page, 'countdown'), '');
        await page.clock.runFor(60000);
        assert.deepEqual(await posts(page), []);
        await page.getByRole('button', { name: 'Повторить' }).click();
        const sent = (await posts(page)).map((p) => JSON.parse(p));
        assert.deepEqual(sent, [{ token: name === 'retry 0' ? TOKEN : '', type: 'retry' }]);
        assert.deepEqual(page.errors, []);
        await page.context().close();
      });
    }
  });

  test('the countdown is announced politely; the page reads as Russian', async () => {
    const page = await show(offline({ server: 'https://panel.example' }));
    const live = await page.evaluate(() => {
      const c = document.getElementById('countdown');
      return [c.getAttribute('role'), c.getAttribute('aria-live'), getComputedStyle(c).fontVariantNumeric];
    });
    assert.deepEqual(live, ['status', 'polite', 'tabular-nums']);
    assert.equal(await page.getByRole('heading', { name: 'Нет связи с сервером' }).count(), 1);
    assert.equal(await page.title(), 'Тарвена: Админка');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ru');
    await page.context().close();
  });

  test('without the host object, or when posting fails, nothing breaks', async (t) => {
    for (const options of [{ stub: false }, { throwing: true }]) {
      await t.test(JSON.stringify(options), async () => {
        const page = await show(offline({ server: 'https://panel.example' }), options);
        await page.clock.runFor(16000);
        await page.getByRole('button', { name: 'Повторить' }).click();
        await page.getByRole('button', { name: 'Изменить адрес сервера' }).click();
        assert.equal(await text(page, 'countdown'), 'Подключение…');
        assert.deepEqual(page.errors, []);
        await page.context().close();
      });
    }
  });
});
