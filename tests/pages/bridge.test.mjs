import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { bridge, dataURL, launch, openPage, posts, render, unsaved } from './harness.mjs';

let browser;
let script;
before(async () => {
  browser = await launch();
  script = bridge('1.0.0');
});
after(async () => { await browser?.close(); });

// Serves the given pages at their addresses; anything else is a 404, so no
// request ever leaves the browser.
async function serve(page, pages) {
  await page.context().route('**/*', (route) => {
    const body = pages[route.request().url()];
    if (body === undefined) return route.fulfill({ status: 404, contentType: 'text/plain', body: 'none' });
    return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body });
  });
}

async function panel(html, { pages = {}, url = 'http://panel.test/', ...options } = {}) {
  const page = await openPage(browser, { bridgeScript: script, ...options });
  await serve(page, { [url]: html, ...pages });
  await page.goto(url);
  return page;
}

const parsed = async (page) => (await posts(page)).map((p) => JSON.parse(p));
const opened = async (page) => (await parsed(page)).filter((m) => m.type === 'open').map((m) => m.url);
const titles = async (page) => (await parsed(page)).filter((m) => m.type === 'title').map((m) => m.title);

// Records, after every listener, whether a click's default was cancelled, and
// stops the navigation so the page stays put.
const RECORD_CLICKS = `<script>
  window.__clicks = [];
  for (const type of ['click', 'auxclick']) window.addEventListener(type, (e) => {
    window.__clicks.push(e.defaultPrevented);
    e.preventDefault();
  });
  window.addEventListener('click', (e) => { if (e.target.closest('.cancelled')) e.preventDefault(); }, true);
</script>`;

const LINKS = `<!DOCTYPE html><title>Ссылки</title>${RECORD_CLICKS}
<a id="same" href="/orders/7">same origin</a>
<a id="same-abs" href="http://PANEL.test:80/x">same origin, written otherwise</a>
<a id="port" href="http://panel.test:8080/x">other port</a>
<a id="scheme" href="https://panel.test/x">other scheme</a>
<a id="other" href="http://other.test/a?b=1#c">other host</a>
<a id="mail" href="mailto:admin@panel.test?subject=Привет">mail</a>
<a id="tel" href="tel:+74950000000">phone</a>
<a id="js" href="javascript:void(0)">script</a>
<a id="ftp" href="ftp://files.test/">ftp</a>
<a id="download" href="http://other.test/report.pdf" download>download</a>
<a id="cancelled" class="cancelled" href="http://other.test/c">cancelled by the page</a>
<a id="nested" href="http://other.test/nested"><span><b id="inner">inner text</b></span></a>
<a id="nohref">no address</a>
<a id="bad" href="http://[zz/">unresolvable</a>
<svg width="100" height="20"><a id="svg" href="https://other.test/svg"><text x="0" y="15">svg link</text></a></svg>
<p id="plain">no link</p>`;

describe('bridge script', () => {
  test('marks the window and publishes a frozen TarvenaDesktop', async () => {
    const page = await panel('<!DOCTYPE html><title>x</title><p>panel</p>');
    const got = await page.evaluate(() => {
      const d = Object.getOwnPropertyDescriptor(window, '__tarvenaDesktop');
      try { window.__tarvenaDesktop = false; } catch (e) { /* read-only */ }
      let redefined = true;
      try { Object.defineProperty(window, '__tarvenaDesktop', { value: 2 }); } catch (e) { redefined = false; }
      const t = window.TarvenaDesktop;
      try { t.version = 'x'; t.extra = 1; } catch (e) { /* frozen */ }
      return {
        marker: [d.value, d.writable, d.enumerable, d.configurable, window.__tarvenaDesktop, redefined],
        listed: Object.keys(window).includes('__tarvenaDesktop'),
        desktop: { ...t },
        frozen: Object.isFrozen(t),
      };
    });
    assert.deepEqual(got, {
      marker: [true, false, false, false, true, false],
      listed: false,
      desktop: { app: 'admin', platform: 'windows', version: '1.0.0' },
      frozen: true,
    });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('names the system the program runs on', async () => {
    for (const system of ['windows', 'linux']) {
      const page = await openPage(browser, { bridgeScript: bridge('1.0.0', system) });
      await page.goto(dataURL('<!DOCTYPE html><title>x</title>'));
      assert.equal(await page.evaluate(() => window.TarvenaDesktop.platform), system);
      await page.context().close();
    }
  });

  test('takes any version text safely', async () => {
    const version = '2.0"\'</script>\u2028\\';
    const page = await openPage(browser, { bridgeScript: bridge(version) });
    await page.goto(dataURL('<!DOCTYPE html><title>x</title>'));
    assert.equal(await page.evaluate(() => window.TarvenaDesktop.version), version);
    await page.context().close();
  });

  test('leaves an unassignable TarvenaDesktop to the page and goes on', async () => {
    // The page ran before the bridge: it is run again after the navigation.
    const page = await openPage(browser);
    await serve(page, { 'http://panel.test/': `<!DOCTYPE html><title>Своё</title>${RECORD_CLICKS}
      <script>Object.defineProperty(window, 'TarvenaDesktop', { value: 'page', writable: false });</script>
      <a id="other" href="http://other.test/">other</a>` });
    await page.goto('http://panel.test/');
    await page.evaluate(script);
    assert.equal(await page.evaluate(() => window.TarvenaDesktop), 'page');
    assert.equal(await page.evaluate(() => window.__tarvenaDesktop), true);
    await page.click('#other');
    assert.deepEqual(await parsed(page), [
      { type: 'title', title: 'Своё' },
      { type: 'press' },
      { type: 'open', url: 'http://other.test/' },
    ]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('hands external links to the program', async (t) => {
    const cases = [
      ['same', null],
      ['same-abs', null],
      ['port', 'http://panel.test:8080/x'],
      ['scheme', 'https://panel.test/x'],
      ['other', 'http://other.test/a?b=1#c'],
      ['mail', 'mailto:admin@panel.test?subject=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82'],
      ['tel', 'tel:+74950000000'],
      ['js', null],
      ['ftp', null],
      ['download', null],
      ['cancelled', null],
      ['inner', 'http://other.test/nested'],
      ['nohref', null],
      ['bad', null],
      ['svg', 'https://other.test/svg'],
      ['plain', null],
    ];
    const page = await panel(LINKS);
    for (const [id, want] of cases) {
      await t.test(id, async () => {
        await page.evaluate(() => { window.__posts.length = 0; window.__clicks.length = 0; });
        await page.click('#' + id);
        assert.deepEqual(await opened(page), want === null ? [] : [want]);
        const cancelled = await page.evaluate(() => window.__clicks[0]);
        assert.equal(cancelled, want !== null || id === 'cancelled', 'default cancelled exactly for external links');
      });
    }
    assert.equal(page.url(), 'http://panel.test/');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('links resolve as the browser would follow them: against the base address', async () => {
    const page = await panel(`<!DOCTYPE html><base href="http://other.test/docs/"><title>x</title>${RECORD_CLICKS}
      <a id="rel" href="guide.html">relative</a><a id="root" href="http://panel.test/back">back</a>`);
    await page.click('#rel');
    await page.click('#root');
    assert.deepEqual(await opened(page), ['http://other.test/docs/guide.html']);
    assert.deepEqual(await page.evaluate(() => window.__clicks), [true, false]);
    await page.context().close();
  });

  test('links inside open shadow trees count too', async () => {
    const page = await panel(`<!DOCTYPE html><title>x</title>${RECORD_CLICKS}<div id="host"></div><script>
      document.getElementById('host').attachShadow({ mode: 'open' }).innerHTML =
        '<a id="deep" href="https://other.test/shadow">deep</a>';</script>`);
    await page.locator('#host').locator('#deep').click();
    assert.deepEqual(await opened(page), ['https://other.test/shadow']);
    await page.context().close();
  });

  test('the middle button opens externally; other buttons of auxclick do not', async () => {
    const page = await panel(LINKS);
    await page.evaluate(() => { window.__posts.length = 0; });
    await page.click('#other', { button: 'right' });
    await page.click('#same', { button: 'middle' });
    assert.deepEqual(await opened(page), []);
    await page.click('#other', { button: 'middle' });
    assert.deepEqual(await opened(page), ['http://other.test/a?b=1#c']);
    await page.context().close();
  });

  test('a link to the same origin stays in the window', async () => {
    const page = await panel('<!DOCTYPE html><title>Главная</title><a id="go" href="/next">next</a>', {
      pages: { 'http://panel.test/next': '<!DOCTYPE html><title>Дальше</title><p>next</p>' },
    });
    await Promise.all([page.waitForURL('http://panel.test/next'), page.click('#go')]);
    assert.deepEqual(await parsed(page), [{ type: 'title', title: 'Дальше' }]);
    await page.context().close();
  });

  test('on a built-in page every web link is external', async (t) => {
    const html = `<!DOCTYPE html><title>Встроенная</title>${RECORD_CLICKS}
      <a id="http" href="http://panel.test/">http</a>
      <a id="https" href="https://panel.test:8443/m">https</a>
      <a id="mail" href="mailto:x@panel.test">mail</a>
      <a id="frag" href="#top">fragment</a>
      <a id="data" href="data:text/plain,x">data</a>`;
    const page = await openPage(browser, { bridgeScript: script });
    await page.goto(dataURL(html));
    const cases = [['http', 'http://panel.test/'], ['https', 'https://panel.test:8443/m'],
      ['mail', 'mailto:x@panel.test'], ['frag', null], ['data', null]];
    for (const [id, want] of cases) {
      await t.test(id, async () => {
        await page.evaluate(() => { window.__posts.length = 0; });
        await page.click('#' + id);
        assert.deepEqual(await opened(page), want === null ? [] : [want]);
      });
    }
    await page.context().close();
  });

  test('runs in the built-in pages despite their content policy', async (t) => {
    for (const name of ['setup', 'offline']) {
      await t.test(name, async () => {
        const page = await openPage(browser, { bridgeScript: script });
        await page.goto(dataURL(render(name, { token: 'tok', version: '1.0.0', server: 'https://panel.example' })));
        assert.equal(await page.evaluate(() => window.TarvenaDesktop.app), 'admin');
        await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
        assert.deepEqual(await posts(page), ['{"type":"title","title":"Тарвена: Админка"}']);
        assert.deepEqual(page.errors, []);
        await page.context().close();
      });
    }
  });

  test('wraps window.open', async (t) => {
    // Stands for the browser's own function, which would open a window.
    const before = `window.__opened = []; window.open = function () {
      window.__opened.push([...arguments]); return 'window'; };`;
    const page = await panel('<!DOCTYPE html><title>x</title>', { before });
    const cases = [
      ['external', ['https://other.test/x', '_blank', 'noopener'], null, 'https://other.test/x'],
      ['other port', ['http://panel.test:81/'], null, 'http://panel.test:81/'],
      ['mail', ['mailto:a@b.test'], null, 'mailto:a@b.test'],
      ['same origin', ['/report', 'r'], 'window', null],
      ['relative to the page', ['report?id=1'], 'window', null],
      ['no arguments', [], 'window', null],
      ['script address', ['javascript:1'], 'window', null],
      ['unresolvable', ['http://[x'], 'window', null],
    ];
    for (const [name, args, result, url] of cases) {
      await t.test(name, async () => {
        const got = await page.evaluate((args) => {
          window.__posts.length = 0;
          window.__opened.length = 0;
          return { result: window.open(...args), opened: window.__opened.slice() };
        }, args);
        assert.equal(got.result, result);
        assert.deepEqual(got.opened, result === null ? [] : [args]);
        assert.deepEqual(await opened(page), url === null ? [] : [url]);
      });
    }
    await page.context().close();
  });

  test('posts the title once per change', async () => {
    const page = await panel('<!DOCTYPE html><html><head><title>Заказы</title></head><body></body></html>');
    await page.evaluate(() => { document.title = 'Заказы'; });
    await page.evaluate(() => { document.title = 'Заказ 7'; });
    await page.evaluate(() => { document.querySelector('title').firstChild.data = 'Заказ 8'; });
    await page.evaluate(() => { document.querySelector('title').remove(); });
    await page.evaluate(() => {
      const t = document.createElement('title');
      t.textContent = 'Новый';
      document.head.appendChild(t);
    });
    await page.evaluate(() => { document.body.appendChild(document.createElement('p')); });
    await page.waitForFunction(() => window.__posts.length >= 5);
    // Mutation records arrive as microtasks; give any stray ones a moment.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.deepEqual(await posts(page), [
      '{"type":"title","title":"Заказы"}',
      '{"type":"title","title":"Заказ 7"}',
      '{"type":"title","title":"Заказ 8"}',
      '{"type":"title","title":""}',
      '{"type":"title","title":"Новый"}',
    ]);
    await page.context().close();
  });

  test('an empty title is sent first too', async () => {
    const page = await panel('<!DOCTYPE html><p>no title</p>');
    assert.deepEqual(await posts(page), ['{"type":"title","title":""}']);
    await page.context().close();
  });

  test('run twice: one title, one wrapper', async () => {
    const page = await panel('<!DOCTYPE html><title>Один</title>');
    const result = await page.evaluate((s) => {
      const open = window.open;
      const r = (0, eval)(s);
      return { same: window.open === open, r: r === undefined };
    }, script);
    assert.deepEqual(result, { same: true, r: true });
    await page.evaluate(() => { document.title = 'Один'; });
    assert.deepEqual(await posts(page), ['{"type":"title","title":"Один"}']);
    await page.context().close();
  });

  // A frame is another document, as in a browser, with or without the host
  // object that some engines give frames: nothing of the bridge in it.
  for (const frames of [false, true]) {
    test(`nested frames are left alone${frames ? ', even with the host object' : ''}`, async () => {
      const frame = `<!DOCTYPE html><title>Рамка</title>${RECORD_CLICKS}<a id="out" href="http://other.test/f">out</a>`;
      const page = await panel(`<!DOCTYPE html><title>Верх</title>
        <iframe id="same" src="http://panel.test/frame"></iframe>
        <iframe id="cross" src="http://other.test/frame"></iframe>`, {
        frames, pages: { 'http://panel.test/frame': frame, 'http://other.test/frame': frame },
      });
      for (const id of ['same', 'cross']) {
        const f = page.frameLocator('#' + id);
        await f.locator('#out').click();
        await f.locator('body').evaluate(() => { document.title = 'Рамка 2'; });
        const inFrame = await f.locator('body').evaluate(() => new Promise((resolve) => {
          // A title the bridge would watch is reported from a mutation
          // observer's turn: one more turn, and it would have been posted.
          setTimeout(() => resolve({
            marker: '__tarvenaDesktop' in window,
            desktop: 'TarvenaDesktop' in window,
            cancelled: window.__clicks,
            open: /\[native code\]/.test(Function.prototype.toString.call(window.open)),
            posts: window.__posts ? window.__posts.slice() : null,
          }), 0);
        }));
        assert.deepEqual(inFrame, {
          marker: false, desktop: false, cancelled: [false], open: true, posts: frames ? [] : null,
        }, id);
      }
      assert.deepEqual(await posts(page), ['{"type":"title","title":"Верх"}']);
      await page.context().close();
    });
  }

  test("tells the program of the user's presses in the top document, and of nothing else", async () => {
    const frame = '<!DOCTYPE html><title>Рамка</title><button id="b">b</button><input id="i">';
    const page = await panel(`<!DOCTYPE html><title>Верх</title><button id="top">top</button>
      <input id="field"><iframe id="ad" src="http://ad.test/frame"></iframe>`, {
      pages: { 'http://ad.test/frame': frame },
    });
    const presses = async () => (await parsed(page)).filter((m) => m.type === 'press').length;
    const ad = page.frameLocator('#ad');
    await ad.locator('#b').click();
    await ad.locator('#i').press('a');
    await page.evaluate(() => {
      for (const type of ['pointerdown', 'keydown']) window.dispatchEvent(new Event(type));
      document.getElementById('top').click();
    });
    assert.equal(await presses(), 0, 'a frame or a script never counts');
    await page.click('#top');
    assert.equal(await presses(), 1);
    // A key held down repeats: one press.
    await page.focus('#field');
    await page.keyboard.down('x');
    await page.keyboard.down('x');
    await page.keyboard.up('x');
    assert.equal(await presses(), 2);
    await page.context().close();
  });

  test('a built-in page tells of no presses', async () => {
    const page = await openPage(browser, { bridgeScript: script });
    await page.goto(dataURL('<!DOCTYPE html><title>Своя</title><button id="b">b</button>'));
    await page.click('#b');
    await page.keyboard.press('Enter');
    assert.deepEqual(await posts(page), ['{"type":"title","title":"Своя"}']);
    await page.context().close();
  });

  test('a form to another site waits for the program, then goes as the user sent it', async () => {
    const requests = [];
    const page = await panel(`<!DOCTYPE html><title>Вход</title>
      <form id="f" method="post" action="http://sso.test/login?app=1">
        <input name="user" value="иван"><button id="go" name="via" value="button">Войти</button>
      </form>`, { pages: { 'http://sso.test/login?app=1': '<!DOCTYPE html><title>sso</title>' } });
    page.on('request', (r) => { if (r.url().startsWith('http://sso.test/')) requests.push(r); });
    await page.click('#go');
    await page.waitForFunction(() => window.__posts.some((p) => JSON.parse(p).type === 'form'));
    const forms = (await parsed(page)).filter((m) => m.type === 'form');
    assert.deepEqual(forms, [{ type: 'form', url: 'http://sso.test/login?app=1' }]);
    assert.equal(page.url(), 'http://panel.test/');
    assert.equal(requests.length, 0, 'nothing is sent before the answer');
    await Promise.all([page.waitForURL('http://sso.test/login?app=1'),
      page.evaluate(() => window.__tarvenaFormAnswer())]);
    assert.equal(requests.length, 1);
    assert.equal(requests[0].method(), 'POST');
    assert.equal(requests[0].postData(), 'user=%D0%B8%D0%B2%D0%B0%D0%BD&via=button');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('a GET form announces where it goes; unanswered, it goes after a wait', async () => {
    const page = await panel(`<!DOCTYPE html><form id="f" action="https://sso.test/auth">
      <input name="q" value="1"><input type="submit" id="go"></form>`,
    { pages: { 'https://sso.test/auth?q=1': '<!DOCTYPE html><title>sso</title>' } });
    await page.click('#go');
    await page.waitForFunction(() => window.__posts.some((p) => JSON.parse(p).type === 'form'));
    assert.deepEqual((await parsed(page)).filter((m) => m.type === 'form'),
      [{ type: 'form', url: 'https://sso.test/auth' }]);
    // No answer comes (a page the program does not hear): it goes by itself.
    await page.waitForURL('https://sso.test/auth?q=1');
    await page.context().close();
  });

  test('forms that stay on the site or leave the window are the browser\'s', async (t) => {
    const cases = [
      ['same', '<form action="/save" method="post"><button>x</button></form>'],
      ['no action', '<form method="post"><button>x</button></form>'],
      ['a new window', '<form action="http://sso.test/x" target="_blank"><button>x</button></form>'],
      ['a button\'s new window', '<form action="http://sso.test/x"><button formtarget="w">x</button></form>'],
      ['a dialog', '<dialog open><form method="dialog" action="http://sso.test/x"><button>x</button></form></dialog>'],
      ['the page\'s own', '<form action="http://sso.test/x" onsubmit="event.preventDefault()"><button>x</button></form>'],
      ['a script address', '<form action="javascript:void(0)"><button>x</button></form>'],
      ['a button that stays', '<form action="http://sso.test/x"><button formaction="/here">x</button></form>'],
    ];
    for (const [name, form] of cases) {
      await t.test(name, async () => {
        // Listening after the bridge: whether it held the submission, and
        // the page stays put.
        const page = await panel(`<!DOCTYPE html><title>t</title>${form}<script>
          window.__submits = [];
          addEventListener('submit', (e) => { window.__submits.push(e.defaultPrevented); e.preventDefault(); });
        </script>`);
        await page.click('button');
        await page.waitForFunction(() => window.__submits.length > 0);
        assert.deepEqual((await parsed(page)).filter((m) => m.type === 'form'), []);
        assert.equal(await page.evaluate(() => window.__submits[0]), name === 'the page\'s own');
        assert.deepEqual(page.errors, []);
        await page.context().close();
      });
    }
  });

  test('a failing postMessage never reaches the page', async () => {
    const page = await panel(LINKS, { throwing: true,
      before: 'window.open = function () { return "window"; };' });
    await page.click('#other');
    await page.click('#other', { button: 'middle' });
    await page.evaluate(() => { document.title = 'Другой'; window.open('http://other.test/'); });
    assert.deepEqual(await page.evaluate(() => window.__clicks), [true, true]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe('unsaved-work script', () => {
  const cases = [
    ['no function', '', []],
    ['not a function', 'window.tarvenaUnsaved = ["a"];', []],
    ['null', 'window.tarvenaUnsaved = () => null;', []],
    ['false', 'window.tarvenaUnsaved = () => false;', []],
    ['empty list', 'window.tarvenaUnsaved = () => [];', []],
    ['a single text', 'window.tarvenaUnsaved = () => "Заказ 7";', ['Заказ 7']],
    ['a single number', 'window.tarvenaUnsaved = () => 42;', ['42']],
    ['a list of 25', 'window.tarvenaUnsaved = () => Array.from({ length: 25 }, (_, i) => "item " + (i + 1));',
      Array.from({ length: 20 }, (_, i) => 'item ' + (i + 1))],
    ['mixed values', 'window.tarvenaUnsaved = () => [1, null, { toString() { return "obj"; } }];', ['1', 'null', 'obj']],
    ['a throwing function', 'window.tarvenaUnsaved = () => { throw new Error("broken"); };', []],
  ];
  for (const [name, define, items] of cases) {
    test(name, async () => {
      const page = await panel(`<!DOCTYPE html><title>Панель</title><script>${define}</script>`);
      await page.evaluate(() => { window.__posts.length = 0; });
      await page.evaluate(unsaved());
      assert.deepEqual(await posts(page), [JSON.stringify({ type: 'unsaved', items })]);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});
