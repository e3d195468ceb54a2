/*
 * Connects the interface to Qt's desktop services. URL opening is limited to web schemes, the
 * caret blink time is half of Qt's style-hint flash time, and Qt's own translation catalogues
 * follow the interface language. Only one translator is kept at a time, in a function-local
 * static, so each change can remove the previous one first.
 */
#include "platform/desktop.h"

#include <memory>
#include <string>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QString>
#include <QStyleHints>
#include <QTranslator>
#include <QUrl>

namespace platform {

bool openUrlInBrowser(std::string_view url) {
    // StrictMode refuses malformed addresses instead of repairing them. Then only http and https
    // pass, so file or custom schemes never reach the handler.
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())),
                      QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != "https" && parsed.scheme() != "http"))
        return false;
    return QDesktopServices::openUrl(parsed);
}

uint32_t caretBlinkTimeMs() {
    // The flash time is one whole cycle, shown then hidden.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash <= 0)
        return kCaretNeverBlinks;
    // Example: a flash time of 1000 ms gives 500 ms shown and 500 ms hidden.
    return static_cast<uint32_t>(flash / 2);
}

namespace {

// Qt's file names use "pt_BR", "zh_CN", "zh_TW".
QString qtLocaleName(std::string_view code) {
    const std::string c(code);
    // "pt-BR" becomes "pt_BR"; the two Chinese script tags map to region names.
    if (c == "zh-Hans")
        return "zh_CN";
    if (c == "zh-Hant")
        return "zh_TW";
    QString name = QString::fromStdString(c);
    name.replace('-', '_');
    return name;
}

std::unique_ptr<QTranslator>& installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

bool setToolkitLanguage(std::string_view languageCode) {
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    auto& current = installed();
    // The previous translator is removed first, so a failed or English request leaves no
    // translator installed.
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    if (languageCode.empty() || languageCode == "en")
        return false;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString name = qtLocaleName(languageCode);
    // "qt_<lang>" bundles qtbase and the other modules' catalogues.
    if (!translator->load("qt_" + name, folder) && !translator->load("qtbase_" + name, folder))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    // Ownership passes to the static only after installation succeeds; otherwise the translator is
    // destroyed on return.
    current = std::move(translator);
    return true;
}

}  // namespace platform
