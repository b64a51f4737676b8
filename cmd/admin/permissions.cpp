// The pages' requests for permissions (notifications, location, camera and
// the like), where the engine leaves them to the program.
#include <algorithm>
#include <string>

#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"
#include "internal/conf/conf.h"

namespace {

// What a page asks for, as the question and the log name it.
std::string permissionWhat(browser::Permission kind) {
  switch (kind) {
    using enum browser::Permission;
    case Notifications: return "показывать уведомления";
    case Location: return "определять ваше местоположение";
    case Camera: return "использовать камеру";
    case Microphone: return "использовать микрофон";
    case CameraAndMicrophone: return "использовать камеру и микрофон";
    case Screen: return "видеть содержимое экрана";
    case Clipboard: return "читать буфер обмена";
  }
  return "?";
}

}  // namespace

bool app::onPermissionRequested(const browser::PermissionRequest& r) {
  const std::string what = permissionWhat(r.kind);
  // Only the server's own pages may ask: a frame or a window of another
  // site gets no question to trick the user with. An engine that cannot
  // tell who asked speaks for nobody.
  if (r.source.empty() || !conf::SameServer(cfg.Server, r.source)) {
    logLine("запрос разрешения «" + what + "» со страницы " +
            (r.source.empty() ? std::string("неизвестного сайта") : capped(linkSite(r.source))) +
            " отклонён: это не страница сервера");
    return false;
  }
  // The site with its port, as a browser names the origin it asks for.
  std::string site = linkSite(r.source);
  std::vector<permissionState::answer>& kept = permissions.answers;
  auto known = std::find_if(kept.begin(), kept.end(), [&](const permissionState::answer& a) {
    return a.site == site && a.kind == r.kind;
  });
  if (known != kept.end()) return known->granted;
  std::string text = "Сайт " + capped(site) + " запрашивает разрешение: " + what +
                     ".\n\nРазрешить? Ответ действует до закрытия программы.";
  win::Answer answer =
      ui().MessageBox(hwnd, kCaption, text, {win::BoxIcon::Warning, win::BoxButtons::YesNo, true});
  // No box, no leave; and nothing to keep, for the user said nothing.
  if (answer == win::Answer::NoBox) {
    logLine("разрешение «" + what + "» для " + capped(site) + " не дано: вопрос не показан");
    return false;
  }
  bool granted = answer == win::Answer::Yes;
  // A request for the same may have been answered while the box was up.
  known = std::find_if(kept.begin(), kept.end(), [&](const permissionState::answer& a) {
    return a.site == site && a.kind == r.kind;
  });
  if (known != kept.end()) {
    known->granted = granted;
  } else {
    kept.push_back({site, r.kind, granted});
  }
  logLine("разрешение «" + what + "» для " + capped(site) + (granted ? " дано" : " не дано") +
          " пользователем");
  return granted;
}
