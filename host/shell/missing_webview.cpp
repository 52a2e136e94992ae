#include "shell/missing_webview.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/environment.h"

namespace ibis::shell {

bool prefers_russian(std::optional<std::string_view> lc_all, std::optional<std::string_view> lc_messages,
                     std::optional<std::string_view> lang) {
  for (const auto& value : {lc_all, lc_messages, lang}) {
    if (value && !value->empty()) return value->starts_with("ru");
  }
  return false;
}

bool prefers_russian_from_environment() {
  using platform::environment_variable;
  return prefers_russian(environment_variable("LC_ALL"), environment_variable("LC_MESSAGES"),
                         environment_variable("LANG"));
}

std::string missing_webview_text(bool russian, bool ask) {
  std::string text;
  if (russian) {
    text = "Не удалось открыть окно Ibis Git. Обычно это значит, что компонент WebKitGTK не "
           "установлен или повреждён.\n\nУстановите WebKitGTK 4.1 со страницы WebKitGTK и запустите "
           "Ibis Git снова:\n";
    text += kWebKitPage;
    if (ask) text += "\n\nОткрыть страницу?";
  } else {
    text = "Ibis Git could not open its window. This usually means that WebKitGTK is missing or "
           "damaged.\n\nInstall WebKitGTK 4.1 from the WebKitGTK page and start Ibis Git again:\n";
    text += kWebKitPage;
    if (ask) text += "\n\nOpen the page?";
  }
  return text;
}

int report_missing_webview(bool gtk_ok, const std::function<void(const std::string&)>& open_url) {
  const bool russian = prefers_russian_from_environment();
  if (!gtk_ok) {
    std::string text = missing_webview_text(russian, false);
    text += russian ? "\n\nНе удалось подключиться к дисплею. Без него Ibis Git работает в браузере: "
                      "ibis-git --serve [ПАПКА]\n"
                    : "\n\nNo display could be opened. Without one, Ibis Git runs in a browser: "
                      "ibis-git --serve [FOLDER]\n";
    std::fputs(text.c_str(), stderr);
    return 1;
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_YES_NO,
                                             "%s", missing_webview_text(russian, true).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Ibis Git");
  const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  if (answer == GTK_RESPONSE_YES && open_url) open_url(kWebKitPage);
  return 1;
}

}  // namespace ibis::shell
