/*
 * Adds one QAction per file to the window, labelled from the string table with the path filled in;
 * triggering it opens the file's local URL on the desktop.
 */
#include "file_actions.h"

#include <QAction>
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

#include "string_table.h"

namespace {

void AddOpenAction(QWidget &window, int stringId, const std::string &path)
{
    const QString file = QString::fromStdString(path);
    const QString text = QString::fromUtf8(LoadString(stringId).data()).arg(file);
    // Parented to the window, which owns it from here on.
    auto *action = new QAction(text, &window);
    // Named by its string id, so the two actions have distinct names.
    action->setObjectName(QString::number(stringId));
    QObject::connect(action, &QAction::triggered, &window,
                     [file] { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); });
    window.addAction(action);
}

}  // namespace

void AddOpenFileActions(QWidget &window, const std::string &logPath, const std::string &historyPath)
{
    AddOpenAction(window, IDS_OPEN_LOG, logPath);
    AddOpenAction(window, IDS_OPEN_HISTORY, historyPath);
}
