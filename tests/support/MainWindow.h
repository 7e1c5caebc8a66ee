#pragma once

#include <QImage>
#include <QStringList>
#include <memory>

#include "UnitMain.h"

// The main window as the program makes it, shown and exposed, with Form1
// pointing at it; null when the window could not be shown.
std::unique_ptr<TForm1> ShowMainWindow();

// Input as the user gives it, through the X server to whichever window is
// under the pointer or has the keyboard. A failure is a test failure.
void AsTheUser(const QStringList& xdotoolArguments);

// What the screen shows over a widget.
QImage ScreenOver(const QWidget* widget);
