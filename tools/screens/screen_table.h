#pragma once

#include "screen_fixture.h"

#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>

namespace marlevo::screens {

// One picture the tool takes: a screen of the application in one state.
struct ScreenEntry {
    // The first part of the file name ("home" -> home-en-1280x800.png).
    QString name;
    // Builds the screen in a fresh window of the size, in the display
    // language, waits until it settled and gives the window's picture.
    std::function<QPixmap(const MediaFixture& media, const QString& language, QSize size)> take;
};

// Every screen there is, in the order they are taken.
const QList<ScreenEntry>& screenTable();

} // namespace marlevo::screens
