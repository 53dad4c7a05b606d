// The smallest program that shows a page in Qt WebEngine: the peer the
// desktop shell's start-up is measured against (bench/shell_start/run.sh).
// It opens a window of the shell's size, loads a small page, asks the page
// one question once it has loaded (a round trip into the page and back, as the
// shell's first command is), prints "loaded", then "painted" once the page has
// drawn its first frames, and ends a moment later, as the shell's self-check
// does.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
  // Chromium refuses to start as root with its sandbox on.
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(1120, 720);  // the shell's window on a 1920x1080 screen
  QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&view](bool ok) {
    if (!ok) {
      std::cerr << "minimal view: the page did not load\n";
      QApplication::exit(1);
      return;
    }
    view.page()->runJavaScript("document.title", [&view](const QVariant& title) {
      std::cout << "loaded: " << title.toString().toStdString() << std::endl;
      // A second animation frame only comes once the first has been drawn.
      view.page()->runJavaScript(
          "requestAnimationFrame(function () {"
          "  requestAnimationFrame(function () { document.title = 'painted'; });"
          "});");
      QTimer::singleShot(1500, [] { QApplication::exit(0); });
    });
  });
  QObject::connect(&view, &QWebEngineView::titleChanged, &view, [](const QString& title) {
    if (title == QStringLiteral("painted")) std::cout << "painted" << std::endl;
  });
  view.setUrl(QUrl(QStringLiteral(
      "data:text/html;charset=utf-8,<!doctype html><html><head><title>ready</title></head>"
      "<body><h1>Hello</h1><p>A page with nothing else.</p></body></html>")));
  view.show();
  return QApplication::exec();
}
