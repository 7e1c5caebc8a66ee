/*
 * Chooses the language of the window's texts from locale environment variables and, for English,
 * installs a translator from the built-in resources. ChooseWindowLanguage takes a lookup function
 * so the environment can be supplied by the caller, and the overload without arguments reads the
 * process's own. A C or POSIX message locale settles on Russian at once; otherwise LANGUAGE's
 * entries and then the locale are scanned for the first "ru" or "en". InstallTranslation parents
 * the translator to the application object, so that object must already exist.
 */
#include "Translation.h"

#include <QCoreApplication>
#include <QTranslator>

namespace {

QByteArray MessagesLocale(const EnvironmentLookup& environment)
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = environment(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// "C", "POSIX" and "C.UTF-8": no language at all.
bool IsCLocale(const QByteArray& locale)
{
    return locale.isEmpty() || locale == "POSIX" || locale == "C" || locale.startsWith("C.");
}

// "ru_RU.UTF-8@latin" -> "ru"
QByteArray LanguageOf(const QByteArray& locale)
{
    qsizetype end = 0;
    while (end < locale.size() && QChar::isLetter(locale[end]))
        ++end;
    return locale.left(end);
}

}  // namespace

WindowLanguage ChooseWindowLanguage(const EnvironmentLookup& environment)
{
    const QByteArray locale = MessagesLocale(environment);
    if (IsCLocale(locale))
        return WindowLanguage::Russian;
    // LANGUAGE is tried before the locale: with LANGUAGE "de:ru" and LANG "en_US.UTF-8", "de"
    // matches nothing and "ru" gives Russian.
    QList<QByteArray> wanted = environment("LANGUAGE").split(':');
    wanted.append(locale);
    for (const QByteArray& entry : wanted) {
        const QByteArray language = LanguageOf(entry);
        if (language == "ru")
            return WindowLanguage::Russian;
        if (language == "en")
            return WindowLanguage::English;
    }
    return WindowLanguage::English;
}

WindowLanguage ChooseWindowLanguage()
{
    return ChooseWindowLanguage([](const char* name) { return qgetenv(name); });
}

void InstallTranslation(WindowLanguage language)
{
    if (language == WindowLanguage::Russian)
        return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral(":/i18n/kelvora_en.qm")))
        QCoreApplication::installTranslator(translator);
}
