(function () {
  'use strict';
  // Runs in every document, before the page's own scripts and once more after
  // each navigation; whatever happens, nothing may be thrown into the page.
  try {
    var win = window;
    var doc = document;
    // A nested frame is another document, as in a browser: no hooks, no
    // name, no marker, even where the engine gives it the host object.
    if (win !== win.top) return;
    if ('__tarvenaDesktop' in win) return;
    Object.defineProperty(win, '__tarvenaDesktop', {
      value: true, writable: false, enumerable: false, configurable: false
    });

    try {
      win.TarvenaDesktop = Object.freeze({ app: 'admin', platform: '@PLATFORM@', version: '@VERSION@' });
    } catch (e) {
      // The page made the name unassignable; its own value stays.
    }

    var host = win.chrome && win.chrome.webview;
    if (!host) return;

    // Taken now, so a page that replaces them later cannot break the bridge.
    var stringify = JSON.stringify;
    var URLCtor = win.URL;
    var loc = win.location;

    var post = function (message) {
      try {
        host.postMessage(stringify(message));
      } catch (e) {
        // The window is closing.
      }
    };

    var resolve = function (address) {
      try {
        return new URLCtor(address, doc.baseURI);
      } catch (e) {
        return null;
      }
    };

    var external = function (u) {
      var scheme = u.protocol;
      if (scheme === 'mailto:' || scheme === 'tel:') return true;
      if (scheme !== 'http:' && scheme !== 'https:') return false;
      var own = loc.protocol;
      if (own !== 'http:' && own !== 'https:') return true;
      return u.origin !== loc.origin;
    };

    var linkAddress = function (el) {
      if (!el || el.nodeType !== 1) return null;
      var name = el.localName;
      if (name !== 'a' && name !== 'area') return null;
      if (el.hasAttribute('href')) return el.getAttribute('href');
      // SVG links may still carry the older attribute.
      var old = el.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
      return old === null ? null : old;
    };

    var onLink = function (e) {
      try {
        if (e.defaultPrevented) return;
        if (e.type === 'auxclick' && e.button !== 1) return;
        // The composed path sees links inside open shadow trees too.
        var path = typeof e.composedPath === 'function' ? e.composedPath() : [];
        if (!path.length) {
          for (var n = e.target; n; n = n.parentNode) path.push(n);
        }
        var link = null;
        var address = null;
        for (var i = 0; i < path.length; i++) {
          address = linkAddress(path[i]);
          if (address !== null) {
            link = path[i];
            break;
          }
        }
        if (!link || link.hasAttribute('download')) return;
        var u = resolve(address);
        if (!u || !external(u)) return;
        e.preventDefault();
        post({ type: 'open', url: u.href });
      } catch (err) {
        // Leave the click to the browser.
      }
    };
    doc.addEventListener('click', onLink, true);
    doc.addEventListener('auxclick', onLink, true);

    var open = win.open;
    win.open = function (address) {
      var u = null;
      try {
        u = resolve(address === undefined ? '' : String(address));
      } catch (e) {
        u = null;
      }
      if (u && external(u)) {
        post({ type: 'open', url: u.href });
        return null;
      }
      return open.apply(this === undefined || this === null ? win : this, arguments);
    };

    // A form of this document to another site: the program hears of it
    // before the navigation starts, since its engine may not tell a form
    // from a link. The submission waits for the program's answer and then
    // goes as the user sent it; a document the program does not hear gets
    // no answer, and its submission goes on after a short wait.
    var submitForm = win.HTMLFormElement && win.HTMLFormElement.prototype.submit;
    var later = win.setTimeout;
    var held = null;
    var release = function () {
      var h = held;
      held = null;
      if (!h) return;
      try {
        var form = h.form;
        var button = h.submitter;
        var extra = null;
        // What the pressed button adds to the submission, as the browser
        // would have added it.
        if (button) {
          var overrides = ['formaction', 'formmethod', 'formenctype', 'formtarget'];
          for (var i = 0; i < overrides.length; i++) {
            if (button.hasAttribute(overrides[i])) {
              form.setAttribute(overrides[i].slice(4), button.getAttribute(overrides[i]));
            }
          }
          if (button.name) {
            extra = doc.createElement('input');
            extra.type = 'hidden';
            extra.name = button.name;
            extra.value = button.value;
            form.appendChild(extra);
          }
        }
        submitForm.call(form);
        if (extra && extra.parentNode) extra.parentNode.removeChild(extra);
      } catch (e) {
        // The form is gone; nothing to send.
      }
    };
    try {
      Object.defineProperty(win, '__tarvenaFormAnswer', {
        value: release, writable: false, enumerable: false, configurable: false
      });
    } catch (e) {
      // The page took the name: its forms go after the wait.
    }
    var formAttribute = function (form, button, name) {
      if (button && button.hasAttribute('form' + name)) return button.getAttribute('form' + name);
      return form.getAttribute(name);
    };
    win.addEventListener('submit', function (e) {
      try {
        if (e.defaultPrevented || !submitForm) return;
        var form = e.target;
        if (!form || form.localName !== 'form') return;
        var button = e.submitter && e.submitter.form === form ? e.submitter : null;
        var method = (formAttribute(form, button, 'method') || '').toLowerCase();
        if (method === 'dialog') return;
        var target = formAttribute(form, button, 'target');
        if (target === null) {
          var base = doc.querySelector('base[target]');
          target = base ? base.getAttribute('target') : '';
        }
        if (target && target !== '_self' && target !== '_top') return;
        var action = formAttribute(form, button, 'action');
        var u = resolve(action === null || action === '' ? doc.URL : action);
        if (!u || (u.protocol !== 'http:' && u.protocol !== 'https:') || !external(u)) return;
        e.preventDefault();
        // A second press while one waits replaces it.
        held = { form: form, submitter: button };
        post({ type: 'form', url: u.href });
        var mine = held;
        later(function () { if (held === mine) release(); }, 1000);
      } catch (err) {
        // Leave the submission to the browser.
      }
    });

    var last = null;
    var sendTitle = function () {
      try {
        var title = doc.title;
        if (title === last) return;
        last = title;
        post({ type: 'title', title: title });
      } catch (e) {
        // Nothing to report.
      }
    };
    var watchTitle = function () {
      sendTitle();
      var root = doc.head || doc.documentElement;
      if (!root || typeof win.MutationObserver !== 'function') return;
      new win.MutationObserver(sendTitle).observe(root, {
        childList: true, subtree: true, characterData: true
      });
    };
    if (doc.readyState === 'loading') {
      doc.addEventListener('DOMContentLoaded', function () {
        try { watchTitle(); } catch (e) { /* never into the page */ }
      });
    } else {
      watchTitle();
    }

    // The user's presses in this document tell the program which windows it
    // asked for itself: a press inside a frame never reaches this document.
    // A key held down is one press.
    if (loc.protocol === 'http:' || loc.protocol === 'https:') {
      var onPress = function (e) {
        try {
          if (!e.isTrusted || e.repeat) return;
          post({ type: 'press' });
        } catch (err) {
          // Nothing to report.
        }
      };
      win.addEventListener('pointerdown', onPress, true);
      win.addEventListener('keydown', onPress, true);
    }
  } catch (e) {
    // Never into the page.
  }
})();
