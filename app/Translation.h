#pragma once

// The language of the window's texts, chosen from the locale as gettext
// chooses a program's messages: LANGUAGE's list first, then LC_ALL,
// LC_MESSAGES or LANG (the first that is set); LANGUAGE counts only when the
// locale is not C. Russian, the texts' own language, under Russian locales
// and under C or POSIX; English under every other.

#include <QByteArray>
#include <functional>

enum class WindowLanguage { Russian, English };

using EnvironmentLookup = std::function<QByteArray(const char* name)>;

WindowLanguage ChooseWindowLanguage(const EnvironmentLookup& environment);
// From this process's environment.
WindowLanguage ChooseWindowLanguage();

// Has the application show its texts in language from here on (Russian
// needs nothing); call once the application object exists.
void InstallTranslation(WindowLanguage language);
