#pragma once

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace Orvella {

// Escape anywhere in `content`'s window does what the window's close button
// does (a question before closing included).
inline void closeWindowOnEscape(QWidget* content)
{
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), content);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, content, [content] { content->window()->close(); });
}

} // namespace Orvella
