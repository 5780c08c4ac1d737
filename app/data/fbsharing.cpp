#include "app/data/fbsharing.h"

#include "app/data/fbembedded.h"

#include <ibase.h>

#include <QDir>

#include <cerrno>

namespace kv::fb {

namespace {

bool HasCode(const intptr_t* errors, intptr_t code)
{
    for (const intptr_t* p = errors; p && *p != isc_arg_end; p += 2) {
        if (*p == isc_arg_gds && p[1] == code)
            return true;
        if (*p == isc_arg_cstring)   // its length and its text take two places
            ++p;
    }
    return false;
}

bool HasSystemError(const intptr_t* errors, intptr_t code)
{
    for (const intptr_t* p = errors; p && *p != isc_arg_end; p += 2) {
        if (*p == isc_arg_unix && p[1] == code)
            return true;
        if (*p == isc_arg_cstring)
            ++p;
    }
    return false;
}

} // namespace

bool NoServerAnswered(const intptr_t* errors)
{
    return !errors || HasCode(errors, isc_network_error) || HasCode(errors, isc_net_connect_err);
}

QString HeldFileSentence(const QString& path, const intptr_t* embedded, const intptr_t* server)
{
    const bool held = HasCode(embedded, isc_already_opened);
    // Without the common lock folder the engine holds the file for itself alone, so a file the
    // other programs have open is refused for want of that folder, not because of them.
    if (HasCode(embedded, isc_lock_dir_access) || (held && CommonLockFolderRefused()))
        return QStringLiteral("Нет доступа к папке блокировок Firebird, через которую программы согласуют работу "
                              "с файлом базы данных «%1». Дайте пользователю права на неё (группа firebird) "
                              "или удалите её, когда ни одна программа не работает с базой.")
            .arg(path);
    const bool forbidden = HasSystemError(embedded, EACCES);
    if (!held && !forbidden)
        return QString();
    // A server that answered but found the file held as well is not the one holding it.
    if (!NoServerAnswered(server) && !HasCode(server, isc_already_opened)) {
        if (HasCode(server, isc_login))
            return QStringLiteral("Файл базы данных «%1» открыт сервером Firebird, но сервер не принял имя "
                                  "пользователя и пароль из настроек подключения (db_user и db_password в "
                                  "config.def). Укажите там учётную запись сервера.")
                .arg(path);
        return QStringLiteral("Файл базы данных «%1» открыт сервером Firebird, но подключиться через сервер "
                              "не удалось.")
            .arg(path);
    }
    if (forbidden)
        return QStringLiteral("У пользователя нет прав на файл базы данных «%1» или на его папку. Дайте права "
                              "на них всем пользователям, которые работают с базой (например, их общей группе).")
            .arg(path);
    QString what = QStringLiteral("Файл базы данных «%1» открыт другой программой, которая не допускает "
                                  "совместной работы: программой Firebird (isql-fb, gbak) с настройками "
                                  "Firebird системы или сервером Firebird, к которому программа не смогла "
                                  "подключиться. Закройте её и повторите попытку")
                       .arg(path);
    what += QStringLiteral("; программы Firebird запускайте только командой kovrel10-firebird, которая лежит рядом с "
                           "программой, например: kovrel10-firebird isql-fb -user SYSDBA %1")
                .arg(path);
    return what + u'.';
}

} // namespace kv::fb
