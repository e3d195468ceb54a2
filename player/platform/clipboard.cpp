/*
 * Reads and writes the system clipboard's plain text through Qt, handing the UTF-16 units across
 * unchanged.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace platform {

std::u16string readClipboardUtf16() {
    // The cast gives null when there is no application object or it is not a GUI one.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || !QGuiApplication::clipboard())
        return {};
    const QString text = QGuiApplication::clipboard()->text();
    // The size counts UTF-16 units, so surrogate pairs are copied as they are.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size()));
}

void writeClipboardUtf16(std::u16string_view text) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || !QGuiApplication::clipboard())
        return;
    QGuiApplication::clipboard()->setText(
        QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())));
}

}  // namespace platform
