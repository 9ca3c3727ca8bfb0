#pragma once

// The window's context menu items that open log.txt and the run history in
// the desktop's viewer; each item names the file's full path, so the menu
// also tells where log.txt is.

#include <string>

class QWidget;

void AddOpenFileActions(QWidget &window, const std::string &logPath,
                        const std::string &historyPath);
