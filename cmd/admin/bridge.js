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
      win.TarvenaDesktop = Object.freeze({ app: 'admin', platform: 'windows', version: '@VERSION@' });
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
