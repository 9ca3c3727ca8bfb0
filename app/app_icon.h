#pragma once

#include <QIcon>

// The program icon (title bar, task bar, About box).
QIcon ProgramIcon();
