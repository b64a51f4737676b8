// Shared helpers of the page tests: the program's texts through render_page,
// headless Chromium through playwright-core, and a stub of the WebView2 host
// object that records what the pages post.
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

const renderPage = process.env.TARVENA_RENDER_PAGE;
if (!renderPage) throw new Error('TARVENA_RENDER_PAGE must name the render_page tool (see run.sh)');

function run(args, input) {
  return execFileSync(renderPage, args, { input: input ?? '', encoding: 'utf8' });
}

// A built-in page filled by the program's renderPage.
export const render = (page, data) => run([page], JSON.stringify(data));
export const template = (page) => run(['template', page]);
export const bridge = (version, system = 'windows') => run(['bridge', version, system]);
export const unsaved = () => run(['unsaved']);

// What NavigateToString does: a document without a network origin.
export const dataURL = (html) => 'data:text/html;charset=utf-8;base64,' + Buffer.from(html, 'utf8').toString('base64');

export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: false,
    // No network here: keep Chromium from trying to reach it.
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

// The host object as WebView2 gives it to the top-level document only
// (`frames` gives it to nested frames as well, each recording its own posts).
// `throwing` makes postMessage fail, as it does while the window closes.
export function hostStub({ throwing = false, frames = false } = {}) {
  return `(() => {
    if (window !== window.top && !${frames}) return;
    window.__posts = [];
    const webview = { postMessage(text) {
      ${throwing ? "throw new Error('closing');" : 'window.__posts.push(text);'}
    } };
    window.chrome = window.chrome || {};
    Object.defineProperty(window.chrome, 'webview', { value: webview, configurable: true });
  })();`;
}

// A fresh page; every uncaught page error is collected in page.errors.
export async function openPage(browser, { stub = true, throwing = false, frames = false, bridgeScript = null,
  before = null, colorScheme = 'light', viewport = { width: 1280, height: 800 } } = {}) {
  const context = await browser.newContext({ colorScheme, viewport });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  if (stub) await page.addInitScript(hostStub({ throwing, frames }));
  if (before) await page.addInitScript(before);
  if (bridgeScript) await page.addInitScript(bridgeScript);
  return page;
}

// The raw texts posted so far in the top-level document.
// Opens a built-in page with the given HTML on a paused clock: timers fire
// only when the test lets time pass.
export async function showPaused(browser, html, options = {}) {
  const page = await openPage(browser, options);
  await page.clock.install({ time: new Date('2026-01-10T10:00:00Z') });
  await page.clock.pauseAt(new Date('2026-01-10T10:00:01Z'));
  await page.goto(dataURL(html));
  return page;
}

export const posts = (page) => page.evaluate(() => window.__posts ? window.__posts.slice() : null);
