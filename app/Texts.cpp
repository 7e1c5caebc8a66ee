/*
 * Returns the window's user-visible strings. The Russian source text goes through tr() at each
 * call, so a call made after InstallTranslation yields the installed language. AddressExample and
 * StopCaption are built with QStringLiteral and stay the same in every language.
 */
#include "Texts.h"

QString Texts::ApplicationTitle()
{
    // ShowInformation and ShowErrorBox use this as their caption.
    return tr("Раскрутка сайта");
}

QString Texts::WindowCaption()
{
    return tr("Раскрутка сайтов");
}

// An address as the user would type it, not a text: the same in every language.
QString Texts::AddressExample()
{
    return QStringLiteral("http:\\\\www.wikipedia.org");
}

QString Texts::ControlPanel()
{
    return tr("Управление");
}

QString Texts::Label1Caption()
{
    // The "\r\n" splits the label into two lines. %1 is filled only after lookup, so each
    // translation must keep the %1 marker.
    return tr("Введите адрес сайта или страницы для раскрутки, \r\nнапример, %1").arg(AddressExample());
}

QString Texts::SpinButton()
{
    return tr("Раскрутить сайт");
}

QString Texts::AboutPanel()
{
    return tr("О программе");
}

QString Texts::AboutText()
{
    return tr("  Разработка:\n"
              "  проект Kelvora, связь через трекер задач проекта\n"
              "\n"
              "  Оформление: собственная тема «Calcium»\n"
              "  Спасибо всем, кто делает открытый веб!\n"
              "\n"
              "  Программа бесплатная, распространяется\n"
              "  по принципу «как есть» (as is).\n"
              "  Исходный код можно получить у разработчика.\n"
              "\n"
              "  Как получить исходный код с комментариями:\n"
              "  откройте репозиторий проекта Kelvora,\n"
              "  возьмите ветку main и прочтите README;\n"
              "  комментарии — прямо в исходных текстах.");
}

QString Texts::HintStop()
{
    return tr("Кликните, чтобы остановить");
}

QString Texts::HintContinue()
{
    return tr("Кликните, чтобы продолжить крутить сайт");
}

QString Texts::EmptyAddress()
{
    return tr("Введите существующий адрес сайта!");
}

QString Texts::PageLoaded()
{
    return tr("Страница загружена. Можно раскручивать!!!");
}

QString Texts::StopCaption()
{
    // BtnStopClick tells running from stopped by comparing the button's text with this string, so
    // it must stay exactly what is set on the button.
    return QStringLiteral("STOP");
}

QString Texts::ContinueCaption()
{
    return tr("Продолжить раскрутку");
}

QString Texts::EnoughQuestion()
{
    // Timer1Timer asks this through AskOkCancel every kFramesPerQuestion ticks. OK stops the spin
    // and shows the browser again.
    return tr("БУУ-ГА-ГА!! Сайт сделал 60 оборотов. Достаточно крутить?");
}

QString Texts::EnoughCaption()
{
    return tr("Внимание !");
}

QString Texts::DizzyJoke()
{
    // This is shown when that question is answered with Cancel.
    return tr("У сайта может закружиться голова и слететь шапка! :) ");
}

QString Texts::PageCrashed()
{
    return tr("Процесс страницы завершился аварийно. Нажмите Enter, чтобы загрузить страницу снова.");
}

QString Texts::OutOfMemory()
{
    // RunHandler shows this for std::bad_alloc, and UnknownError for errors not derived from
    // std::exception.
    return tr("Недостаточно памяти");
}

QString Texts::UnknownError()
{
    return tr("Неизвестная ошибка");
}

QString Texts::SandboxRefusedAsRoot()
{
    // RunWindow shows this only when the refusal equals kSandboxRefusedAsRoot. Other refusals are
    // shown in the engine's own words.
    return tr("Песочница браузера не может работать от имени root. Чтобы запустить программу без неё, "
              "задайте переменную окружения QTWEBENGINE_DISABLE_SANDBOX=1.");
}
