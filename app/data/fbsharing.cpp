/*
 * Turns the engine's error status, together with what the file system says about the paths
 * involved, into a Russian sentence for the user. The helpers at the top walk the status vector
 * for a code, a system error number or a file name, and look up owners, groups and rights. The
 * public functions combine these to pick one sentence, and an empty text means the case is not
 * theirs, so a caller can tell a match by a non-empty result. Nothing is kept between calls, and
 * the file system is only looked at, not changed.
 */
#include "app/data/fbsharing.h"

#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"

#include <ibase.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::fb {

namespace {

// Looks through the whole status vector, not only its primary code, since the engine may put the
// telling code behind a more general one. The vector is a run of tag and value pairs: in
// {isc_arg_gds, code, isc_arg_string, text, isc_arg_end} the loop stops at places 0, 2 and 4, so a
// value is never read as a tag. A null vector gives false.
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

// The same walk as HasCode, but for an errno value, which the engine stores under its own tag; a
// number equal to it under another tag does not count.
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

// A file of the lock folder `folder` that the status names (the engine's "I/O error … for file").
QString LockFolderFileNamed(const intptr_t* errors, const QString& folder)
{
    // The closing slash keeps a neighbour with a longer name out: with the folder /a/lock,
    // /a/lock/x matches and /a/lock2/x does not. cleanPath drops a trailing slash first, so the
    // prefix does not end in two.
    const QString prefix = QDir::cleanPath(folder) + u'/';
    for (const intptr_t* p = errors; p && *p != isc_arg_end; p += 2) {
        QString text;
        if (*p == isc_arg_string || *p == isc_arg_interpreted) {
            text = QString::fromLocal8Bit(reinterpret_cast<const char*>(p[1]));
        } else if (*p == isc_arg_cstring) {
            text = QString::fromLocal8Bit(reinterpret_cast<const char*>(p[2]), int(p[1]));
            // Steps over the extra place only after the text is taken, because p[1] and p[2] are
            // counted from the tag.
            ++p;
        }
        if (text.startsWith(prefix))
            return text;
    }
    return QString();
}

QString OwnerName(uid_t uid)
{
    // getpwuid returns a pointer to storage that a later call may overwrite, so the name is copied
    // into a QString at once. An id without an account is shown as its number.
    const passwd* user = ::getpwuid(uid);
    return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
}

QString GroupName(gid_t gid)
{
    const group* named = ::getgrgid(gid);
    return named ? QString::fromLocal8Bit(named->gr_name) : QString::number(gid);
}

// "папка, владелец root, группа shop, права rwxrwx---", the rights as ls shows them.
QString Described(const QString& path)
{
    struct stat st {};
    // lstat describes the name itself: a symbolic link is reported as not a regular file, rather
    // than as its target.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("его нет");
    QString rights;
    // Goes from the owner's read bit (8) down to the others' execute bit (0); bit % 3 gives 2, 1,
    // 0 within each group of three, which picks r, w, x. Mode 0750 comes out as rwxr-x---.
    for (int bit = 8; bit >= 0; --bit)
        rights += (st.st_mode & (1 << bit)) ? QLatin1Char("xwr"[bit % 3]) : QLatin1Char('-');
    const QString kind = S_ISDIR(st.st_mode) ? QStringLiteral("папка")
                         : S_ISREG(st.st_mode) ? QStringLiteral("файл")
                                               : QStringLiteral("не обычный файл");
    return QStringLiteral("%1, владелец %2, группа %3, права %4").arg(kind, OwnerName(st.st_uid), GroupName(st.st_gid), rights);
}

} // namespace

QString LockFolderUnusableSentence(const QString& path, const intptr_t* errors)
{
    const QString folder = QString::fromStdString(LockFolder());
    const QString file = LockFolderFileNamed(errors, folder);
    if (file.isEmpty())
        return QString();
    // All the values go into one arg call, which fills the places in a single pass, so a percent
    // sign in a path is not taken for a place of its own.
    return QStringLiteral("Не удалось открыть файл «%1» (%2) в папке блокировок Firebird «%3» (%4), через которую "
                          "программы согласуют работу с базой данных «%5»; программа работает от имени пользователя "
                          "%6. Файл базы данных не затронут. Дайте этому пользователю права на чтение и запись файлов "
                          "папки блокировок (например, через общую группу папки данных) или, когда ни одна программа не "
                          "работает с базой, удалите папку блокировок: программа создаст её заново.")
        .arg(file, Described(file), folder, Described(folder), path, OwnerName(::geteuid()));
}

QString NotAFileSentence(const QString& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes as one. A path that cannot
    // be examined gives no sentence here and is left to the engine's own error.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return QString();
    return QStringLiteral("По пути базы данных «%1» лежит не файл базы данных, а %2. Программа открывает только "
                          "обычный файл: переименуйте или уберите то, что там лежит, и положите на его место файл базы "
                          "данных (например, из резервной копии), либо укажите в config.def папку данных, где он есть.")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), Described(path));
}

QString SeveralNamesSentence(const QString& path)
{
    struct stat st {};
    // The link count belongs to the file itself, so symbolic links to it do not raise it; this is
    // why the sentence below can offer one as the second name.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink <= 1)
        return QString();
    const QString file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // The count can be above one while no other name is found, so an empty list gets its own
    // wording with a command to search by.
    const QStringList others = OtherNamesOf(path);
    const QString names =
        others.isEmpty()
            ? QStringLiteral("другие его имена не видны этой программе (найдите их командой find / -xdev -samefile \"%1\")")
                  .arg(file)
            : QStringLiteral("другие его имена: %1").arg(others.join(QStringLiteral(", ")));
    return QStringLiteral("У файла базы данных «%1» несколько имён (жёстких ссылок: %2); %3. Программы, открывшие "
                          "файл под именами в разных папках, согласовывали бы работу с ним через разные папки "
                          "блокировок и повредили бы его, поэтому файл с несколькими именами не открывается. Пока файл "
                          "открыт хотя бы одной программой (kovrel10, isql-fb, gbak, gfix), не удаляйте и не "
                          "переименовывайте ни одно из его имён: программа, открывшая его под удалённым именем, "
                          "продолжала бы работать с ним через свою папку блокировок. Когда ни одна программа не "
                          "держит файл открытым, оставьте файлу одно имя: удалите лишние (rm), а где "
                          "база нужна под другим именем, сделайте на файл символическую ссылку (ln -s) и открывайте "
                          "базу через неё.")
        .arg(file)
        .arg(qulonglong(st.st_nlink))
        .arg(names);
}

bool NoServerAnswered(const intptr_t* errors)
{
    // A null status counts as no answer, which lets HeldFileSentence skip the server's branch
    // without a separate test for null.
    return !errors || HasCode(errors, isc_network_error) || HasCode(errors, isc_net_connect_err);
}

// The order of the tests decides the sentence: first the lock folder, then a server that answered
// with something other than "already opened", then missing rights, and last another program. For
// example, "already opened" from the embedded engine with a login error from the server asks for
// other credentials, while the same error with no server answer blames another program.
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
    // Tested after the lock folder, so a refusal there is not put down to the rights on the
    // database file.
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
    // Reached only when no server answered or the server found the file held too, so the embedded
    // engine's error alone decides from here.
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
