<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>Texts</name>
    <message>
        <source>Раскрутка сайта</source>
        <translation>Spinning a Site</translation>
    </message>
    <message>
        <source>Раскрутка сайтов</source>
        <translation>Spinning Sites</translation>
    </message>
    <message>
        <source>Управление</source>
        <translation>Controls</translation>
    </message>
    <message>
        <source>Введите адрес сайта или страницы для раскрутки, <byte value="xd"/>
например, %1</source>
        <translation>Enter the address of a site or page to spin, <byte value="xd"/>
for example, %1</translation>
    </message>
    <message>
        <source>Раскрутить сайт</source>
        <translation>Spin the site</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>  Разработка:
  проект Kelvora, связь через трекер задач проекта

  Оформление: собственная тема «Calcium»
  Спасибо всем, кто делает открытый веб!

  Программа бесплатная, распространяется
  по принципу «как есть» (as is).
  Исходный код можно получить у разработчика.

  Как получить исходный код с комментариями:
  откройте репозиторий проекта Kelvora,
  возьмите ветку main и прочтите README;
  комментарии — прямо в исходных текстах.</source>
        <translation>  Development:
  the Kelvora project, reached through its issue tracker

  Look: a theme of its own, «Calcium»
  Thanks to everyone who makes the open web!

  The program is free and is distributed
  on an "as is" basis.
  Its source code can be had from the developer.

  How to get the commented source code:
  open the Kelvora project's repository,
  take the main branch and read README;
  the comments are in the sources themselves.</translation>
    </message>
    <message>
        <source>Кликните, чтобы остановить</source>
        <translation>Click to stop</translation>
    </message>
    <message>
        <source>Кликните, чтобы продолжить крутить сайт</source>
        <translation>Click to go on spinning the site</translation>
    </message>
    <message>
        <source>Введите существующий адрес сайта!</source>
        <translation>Enter the address of an existing site!</translation>
    </message>
    <message>
        <source>Страница загружена. Можно раскручивать!!!</source>
        <translation>The page has loaded. Ready to spin!!!</translation>
    </message>
    <message>
        <source>Продолжить раскрутку</source>
        <translation>Continue spinning</translation>
    </message>
    <message>
        <source>БУУ-ГА-ГА!! Сайт сделал 60 оборотов. Достаточно крутить?</source>
        <translation>MWA-HA-HA!! The site has made 60 turns. Enough spinning?</translation>
    </message>
    <message>
        <source>Внимание !</source>
        <translation>Attention!</translation>
    </message>
    <message>
        <source>У сайта может закружиться голова и слететь шапка! :) </source>
        <translation>The site may get dizzy and lose its header! :) </translation>
    </message>
    <message>
        <source>Процесс страницы завершился аварийно. Нажмите Enter, чтобы загрузить страницу снова.</source>
        <translation>The page's process has crashed. Press Enter to load the page again.</translation>
    </message>
    <message>
        <source>Недостаточно памяти</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>Неизвестная ошибка</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>Песочница браузера не может работать от имени root. Чтобы запустить программу без неё, задайте переменную окружения QTWEBENGINE_DISABLE_SANDBOX=1.</source>
        <translation>The browser engine's sandbox cannot run as root. To run the program without it, set the environment variable QTWEBENGINE_DISABLE_SANDBOX=1.</translation>
    </message>
</context>
<context>
    <name>TsGauge</name>
    <message>
        <source>Максимум индикатора не может быть отрицательным: %1</source>
        <translation>The gauge's maximum cannot be negative: %1</translation>
    </message>
</context>
<context>
    <name>browser::WebBrowser</name>
    <message>
        <source>Неверный адрес: «%1»</source>
        <translation>Invalid address: “%1”</translation>
    </message>
</context>
</TS>
