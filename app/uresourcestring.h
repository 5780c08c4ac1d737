#pragma once

// Texts of the program that more than one window or job shows.

namespace kv {

// Command mode: start and end lines, the line of each job (with its option name) and the line
// of the import's profile number.
inline constexpr const char16_t* sCommandModeStart = u"Запуск в командном режиме";
inline constexpr const char16_t* sCommandModeEnd = u"Завершение командного режима";
inline constexpr const char16_t* sCommandJobLine = u"ВЫПОЛНЕНИЕ пакетной команды «%1»";
inline constexpr const char16_t* sCommandProfileLine = u"Выбран профиль «%1»";
// A job this build cannot run, and a scheduled run that found the program already running.
inline constexpr const char16_t* sCommandJobUnavailable =
    u"Пакетная команда «%1» не выполнена: эта функция недоступна в данной версии программы";
inline constexpr const char16_t* sCommandAlreadyRunning =
    u"Программа уже запущена, пакетные команды не выполнены";

// Top items of the main menu that have no action of their own.
inline constexpr const char16_t* sMenuFile = u"Файл";
inline constexpr const char16_t* sMenuService = u"Сервис";
inline constexpr const char16_t* sMenuHelp = u"Справка";

// Tab captions of the editor cards, and the picture questions of their image panels.
inline constexpr const char16_t* stabnamemain = u"Основные";
inline constexpr const char16_t* stabnamedescr = u"Описание";
inline constexpr const char16_t* stabnameseo = u"SEO";
inline constexpr const char16_t* smsgimagereplace = u"Заменить файл \"%s\" содежащий изображение новым файлом?";
inline constexpr const char16_t* smsgimagedelete = u"Вы действительно хотите удалить файл содержащий изображение?";

} // namespace kv
