/*
 * Turns an engine status vector into one Russian sentence of advice. A single pass over the vector
 * sets a flag for each kind of failure and notes the operating system's error number; the flags
 * are then tested in a fixed order, so a vector that reports several failures still yields one
 * sentence. Nothing is kept between calls.
 */
#include "app/data/fberroradvice.h"

#include <firebird/Interface.h>

#include <cerrno>

namespace kv {

QString FirebirdErrorAdvice(const intptr_t* errors)
{
    bool io = false, damaged = false, readOnly = false, noRights = false;
    int osError = 0;
    // The vector is read as pairs of tag and value, hence the step of two; a null vector skips the
    // loop and ends in the empty text.
    for (const intptr_t* p = errors; p && *p != isc_arg_end; p += 2) {
        if (*p == isc_arg_unix || *p == isc_arg_win32) {
            // The first nonzero system number wins, so later pairs cannot replace it.
            osError = osError ? osError : int(p[1]);
            continue;
        }
        if (*p != isc_arg_gds)
            continue;
        switch (p[1]) {
        case isc_io_error:
            io = true;
            break;
        case isc_bad_db_format:
        case isc_db_corrupt:
        case isc_badpage:
        case isc_bad_checksum:
        case isc_bug_check:
            damaged = true;
            break;
        case isc_read_only_database:
            readOnly = true;
            break;
        case isc_no_priv:
            noRights = true;
            break;
        default:
            break;
        }
    }
    if (readOnly)
        return QStringLiteral("База данных открыта только для чтения, изменения не сохранены. Снимите с файла базы "
                              "данных режим «только для чтения» или обратитесь к администратору.");
    // For example, isc_io_error followed by a unix pair with ENOENT gives the sentence about a
    // file not found. Without a system pair osError stays 0 and the default branch answers. This
    // test comes before the one for damage, as the system number tells more.
    if (io) {
        switch (osError) {
        case ENOENT:
            return QStringLiteral("Файл базы данных не найден. Проверьте путь к базе данных в настройках "
                                  "подключения или восстановите файл из резервной копии.");
        case EACCES:
        case EPERM:
        case EROFS:
            return QStringLiteral("Нет доступа к файлу базы данных: у пользователя нет права читать или изменять "
                                  "файл или его папку. Дайте права на файл и папку или обратитесь к "
                                  "администратору.");
        case EAGAIN:
        case EBUSY:
            return QStringLiteral("Файл базы данных занят другой программой. Закройте ее и повторите.");
        default:
            // A read that came short or failed on its own: the file ends before its pages do.
            return QStringLiteral("Файл базы данных повреждён или скопирован не полностью. Восстановите его из "
                                  "резервной копии.");
        }
    }
    if (damaged)
        return QStringLiteral("Файл базы данных повреждён или не является базой данных. Восстановите его из "
                              "резервной копии.");
    if (noRights)
        return QStringLiteral("Нет прав на работу с базой данных: у пользователя базы данных или у программы нет "
                              "права изменять файл. Проверьте права пользователя и права на файл базы данных.");
    return QString();
}

} // namespace kv
