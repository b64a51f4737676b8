import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, posts, render, showPaused, template } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const show = (html, options) => showPaused(browser, html, options);

async function state(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const field = $('server');
    const checked = document.querySelector('input[name=view]:checked');
    return {
      version: $('version').textContent,
      server: field.value,
      view: checked ? checked.value : null,
      chosen: [...document.querySelectorAll('.option.chosen input')].map((i) => i.value),
      error: $('error').hidden ? null : $('error').textContent,
      cancel: !$('cancel').hidden,
      focused: document.activeElement && document.activeElement.id,
      selected: [field.selectionStart, field.selectionEnd],
      connect: [$('connect').textContent, $('connect').disabled],
    };
  });
}

const TOKEN = '0123456789abcdef0123456789abcdef';

describe('setup page', () => {
  test('starts from its data', async (t) => {
    const cases = [
      {
        name: 'unfilled template: defaults',
        html: template('setup'),
        want: { version: '', server: '', view: 'full', error: null, cancel: false },
      },
      {
        name: 'filled with null: defaults',
        html: template('setup').replace('/*DATA*/null', 'null'),
        want: { version: '', server: '', view: 'full', error: null, cancel: false },
      },
      {
        name: 'first run without a server',
        html: render('setup', { token: TOKEN, version: '1.0.0', server: '' }),
        want: { version: 'версия 1.0.0', server: '', view: 'full', error: null, cancel: false },
      },
      {
        name: 'configured server, compact view',
        html: render('setup', { token: TOKEN, version: '1.0.0', server: 'https://panel.example:8443', view: 'compact', canCancel: true }),
        want: { version: 'версия 1.0.0', server: 'https://panel.example:8443', view: 'compact', error: null, cancel: true },
      },
      {
        name: 'an unknown view counts as full',
        html: render('setup', { token: TOKEN, version: '1.0.0', server: 'https://panel.example', view: 'tablet', canCancel: true }),
        want: { version: 'версия 1.0.0', server: 'https://panel.example', view: 'full', error: null, cancel: true },
      },
      {
        name: 'rejected address shown back as typed',
        html: render('setup', { token: TOKEN, version: '1.0.0', server: 'https://panel.example:99999', error: 'Порт должен быть числом от 1 до 65535.' }),
        want: { version: 'версия 1.0.0', server: 'https://panel.example:99999', view: 'full', error: 'Порт должен быть числом от 1 до 65535.', cancel: false },
      },
      {
        name: 'markup in the data is text',
        html: render('setup', { token: TOKEN, version: '1.0.0', server: 'x</script><b id="bad">', error: '</script><script>window.bad=1</script>\u2028<img src=x>' }),
        want: { version: 'версия 1.0.0', server: 'x</script><b id="bad">', view: 'full', error: '</script><script>window.bad=1</script>\u2028<img src=x>', cancel: false },
      },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const page = await show(c.html);
        const s = await state(page);
        assert.deepEqual(
          { version: s.version, server: s.server, view: s.view, error: s.error, cancel: s.cancel },
          c.want);
        assert.deepEqual(s.chosen, [c.want.view], 'the chosen option box is marked');
        assert.equal(s.focused, 'server', 'the field has the focus');
        assert.deepEqual(s.selected, [0, c.want.server.length], 'its whole text is selected');
        assert.deepEqual(s.connect, ['Подключиться', false]);
        assert.deepEqual(await page.evaluate(() => ({
          injected: !!document.getElementById('bad') || window.bad === 1,
          scripts: document.scripts.length,
          images: document.images.length,
        })), { injected: false, scripts: 1, images: 0 }, 'the data added no markup');
        assert.deepEqual(page.errors, []);
        await page.context().close();
      });
    }
  });

  test('submits the trimmed address and the chosen view, then waits 8000 ms', async () => {
    const page = await show(render('setup', { token: TOKEN, version: '1.0.0', server: '' }));
    await page.keyboard.type('  Panel.Example:8443/admin \t');
    // The whole box is clickable, not only the radio button.
    await page.getByText('Как «Админка» на телефоне').click();
    assert.deepEqual((await state(page)).chosen, ['compact']);
    await page.locator('#server').press('Enter');
    assert.deepEqual(await posts(page), [
      `{"token":"${TOKEN}","type":"connect","server":"Panel.Example:8443/admin","view":"compact"}`,
    ]);
    assert.deepEqual((await state(page)).connect, ['Подключение…', true]);

    // Enter again while the button is disabled sends nothing.
    await page.locator('#server').press('Enter');
    await page.clock.runFor(7999);
    assert.deepEqual((await state(page)).connect, ['Подключение…', true]);
    await page.clock.runFor(1);
    assert.deepEqual((await state(page)).connect, ['Подключиться', false]);
    assert.equal((await posts(page)).length, 1);

    await page.locator('#connect').click();
    assert.equal((await posts(page)).length, 2);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('no option chosen submits the full view', async () => {
    const page = await show(render('setup', { token: TOKEN, version: '1.0.0', server: 'srv01' }));
    await page.evaluate(() => { for (const r of document.querySelectorAll('input[name=view]')) r.checked = false; });
    await page.locator('#connect').click();
    assert.deepEqual(await posts(page), [`{"token":"${TOKEN}","type":"connect","server":"srv01","view":"full"}`]);
    await page.context().close();
  });

  test('blanks only: an error, nothing posted; typing hides the error', async () => {
    const page = await show(render('setup', { token: TOKEN, version: '1.0.0', server: '' }));
    await page.keyboard.type(' \u00a0 \u3000 ');
    await page.locator('#connect').click();
    let s = await state(page);
    assert.equal(s.error, 'Укажите адрес сервера.');
    assert.equal(s.focused, 'server');
    assert.deepEqual(s.connect, ['Подключиться', false]);
    assert.equal(await page.getByRole('alert').textContent(), 'Укажите адрес сервера.');
    assert.deepEqual(await posts(page), []);
    await page.keyboard.type('x');
    s = await state(page);
    assert.equal(s.error, null);
    await page.context().close();
  });

  test('a shown rejection hides on typing', async () => {
    const page = await show(render('setup', { token: TOKEN, version: '1.0.0', server: 'ftp://x', error: 'Адрес должен начинаться с https:// или http://.' }));
    assert.equal(await page.getByRole('alert').textContent(), 'Адрес должен начинаться с https:// или http://.');
    assert.equal(await page.locator('#server').getAttribute('aria-invalid'), 'true');
    await page.keyboard.press('End');
    await page.keyboard.type('y');
    assert.equal((await state(page)).error, null);
    assert.equal(await page.locator('#server').getAttribute('aria-invalid'), null);
    await page.context().close();
  });

  test('cancel: the button and Escape only when a server is configured', async (t) => {
    await t.test('configured server', async () => {
      const page = await show(render('setup', { token: TOKEN, version: '1.0.0', server: 'https://panel.example', view: 'full', canCancel: true }));
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: 'Отмена' }).click();
      await page.getByText('Полная версия').click();
      await page.keyboard.press('Escape');
      const cancel = `{"token":"${TOKEN}","type":"cancel"}`;
      assert.deepEqual(await posts(page), [cancel, cancel, cancel]);
      await page.context().close();
    });
    await t.test('no server', async () => {
      const page = await show(render('setup', { token: TOKEN, version: '1.0.0', server: '' }));
      await page.keyboard.press('Escape');
      assert.equal(await page.getByRole('button', { name: 'Отмена' }).count(), 0);
      assert.deepEqual(await posts(page), []);
      await page.context().close();
    });
  });

  test('works by keyboard alone', async () => {
    const page = await show(render('setup', { token: TOKEN, version: '1.0.0', server: 'srv01', view: 'full', canCancel: true }));
    const order = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Tab');
      order.push(await page.evaluate(() => {
        const el = document.activeElement;
        return [el.id || el.value, getComputedStyle(el.closest('.option') || el).outlineStyle];
      }));
    }
    assert.deepEqual(order, [['full', 'solid'], ['connect', 'solid'], ['cancel', 'solid']]);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal((await state(page)).focused, 'server');
    // Arrow keys move between the view options, and the chosen box follows.
    await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual((await state(page)).chosen, ['compact']);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    assert.deepEqual(await posts(page), [`{"token":"${TOKEN}","type":"connect","server":"srv01","view":"compact"}`]);
    await page.context().close();
  });

  test('is labelled for assistive technology', async () => {
    const page = await show(render('setup', { token: TOKEN, version: '1.0.0', server: 'srv01' }));
    assert.equal(await page.getByLabel('Адрес сервера').inputValue(), 'srv01');
    assert.equal(await page.getByRole('radio', { name: /Полная версия/ }).isChecked(), true);
    assert.equal(await page.getByRole('radio', { name: /Компактный вид/ }).isChecked(), false);
    assert.equal(await page.getByRole('group', { name: 'Вид программы' }).count(), 1);
    assert.equal(await page.getByRole('heading', { name: 'Подключение к серверу' }).count(), 1);
    assert.equal(await page.locator('#server').getAttribute('spellcheck'), 'false');
    assert.equal(await page.title(), 'Тарвена: Админка');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ru');
    await page.context().close();
  });

  test('says how the window menu is reached, in the words of its data', async (t) => {
    const footer = (how) => `Адрес и вид можно поменять позже: ${how} и выберите «Адрес сервера…».`;
    const linux = 'нажмите кнопку «Меню» справа в заголовке окна или клавиши Alt+Пробел';
    const cases = [
      { name: 'unfilled template', html: template('setup'), want: footer('щёлкните правой кнопкой по заголовку окна') },
      { name: 'no words in the data', html: render('setup', { token: TOKEN, version: '1.0.0', server: '' }), want: footer('щёлкните правой кнопкой по заголовку окна') },
      { name: 'the Linux window', html: render('setup', { token: TOKEN, version: '1.0.0', server: '', menu: linux }), want: footer(linux) },
      { name: 'markup is text', html: render('setup', { token: TOKEN, version: '1.0.0', server: '', menu: '<b id="bad">x</b>' }), want: footer('<b id="bad">x</b>') },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const page = await show(c.html);
        assert.equal(await page.locator('.footer').textContent(), c.want);
        assert.equal(await page.locator('#bad').count(), 0);
        assert.deepEqual(page.errors, []);
        await page.context().close();
      });
    }
  });

  test('without the host object, or when posting fails, nothing breaks', async (t) => {
    for (const options of [{ stub: false }, { throwing: true }]) {
      await t.test(JSON.stringify(options), async () => {
        const page = await show(render('setup', { token: TOKEN, version: '1.0.0', server: 'srv01', canCancel: true }), options);
        await page.locator('#connect').click();
        await page.keyboard.press('Escape');
        await page.getByRole('button', { name: 'Отмена' }).click();
        assert.deepEqual((await state(page)).connect, ['Подключение…', true]);
        assert.deepEqual(page.errors, []);
        await page.context().close();
      });
    }
  });
});
