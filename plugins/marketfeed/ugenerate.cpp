/*
 * Drives one export of a shop file, page by page, through the host's HTTP service. The constructor
 * looks the profile up in the host's shop list and takes the address, password and page size from
 * it; if that fails, the run stays marked as not found and Run reports it. Run sends a header
 * request whose reply sets the total, then pages until that total is reached, then a footer. Send
 * reads the position that Run keeps, and the host can stop the run through the state that Progress
 * hands it.
 */
#include "plugins/marketfeed/ugenerate.h"

#include "plugins/api/uprofilexml.h"
#include "plugins/marketfeed/pluginidentity.h"
#include "plugins/marketfeed/upluginobjects.h"

#include <QStringList>

namespace kv::cms {

TGenerate::TGenerate(const QString& profile) : m_profile(profile)
{
    ICore* core = Plugin ? Plugin->Core() : nullptr;
    if (!core)
        return;
    TBstr name(QStringLiteral("const:eshop-profiles")), text;
    if (!core->GetConstant(name, text.Address()))
        return;
    TProfileXML profiles;
    try {
        profiles.LoadFromText(text.Text());
    } catch (const std::exception&) {
        return; // an unreadable list has no profile to work for
    }
    bool isNumber = false;
    const int index = profile.toInt(&isNumber);
    // Only a real index of the list selects a profile: reading past it would address nothing.
    if (!isNumber || index < 0 || index >= profiles.Count())
        return;
    // GetValue below reads from the current profile, so the index has to be set first.
    profiles.CurrentIndex = index;
    m_found = true;
    m_url = JoinURL(profiles.GetValue(QStringLiteral("http-addr"), QString()),
                    profiles.GetValue(QStringLiteral("script-addr"), QStringLiteral("/index.php?route=update/catalog")));
    m_pass = profiles.GetValue(QStringLiteral("http-pass"), QString());
    m_limit = ReadLimit(profiles.GetValue(QStringLiteral("upload-record-count"), QString()));
    // Stays empty for a plug-in without catalog variants; Send tests the same flag before it adds
    // the field.
    if (PluginIdentity().CatalogVariant)
        m_catalogVariant = Plugin->GetOption(QStringLiteral("variantcatalog_") + profile, QStringLiteral("-1"));
}

void TGenerate::Run()
{
    Progress(PluginIdentity().Title);
    if (Stopped())
        return;
    if (!m_found) {
        Progress(QStringLiteral("Профиль сайта № %1 не найден").arg(m_profile));
        return;
    }
    // Send replaces this only after a successful header, so a failed one leaves 0 and no page is
    // requested.
    m_total = 0;
    // A failed header or page still gets the footer, so the shop finishes (closes) its file;
    // no further pages are asked for, and the failure is told after the footer.
    QString failed;
    if (!Send(QStringLiteral("genHeader")))
        failed = QStringLiteral("genHeader");
    m_processed = 0;
    // With a total of 2500 and a limit of 1000 the pages start at 0, 1000 and 2000. m_processed
    // may move on only after Send, which passes it as data_start; the cap makes the last progress
    // read 2500 of 2500.
    while (failed.isEmpty() && !Stopped() && m_processed < m_total) {
        if (!Send(QStringLiteral("genProducts"))) {
            failed = QStringLiteral("genProducts");
            break;
        }
        m_processed = std::min(m_processed + m_limit, m_total);
        Progress(QStringLiteral("Обработано %1 из %2").arg(m_processed).arg(m_total));
    }
    if (Stopped())
        return;
    Send(QStringLiteral("genFooter"));
    if (!failed.isEmpty() && !Stopped())
        Progress(QStringLiteral("Файл сформирован не полностью: запрос «%1» не выполнен").arg(failed));
}

bool TGenerate::Send(const QString& method)
{
    if (Stopped())
        return false;
    THttpRequest wrapper;
    IHTTPRequest* request = wrapper.Request();
    if (!request)
        return false;
    const bool products = method == QLatin1String("genProducts");
    auto add = [request](const QString& name, const QString& value) { request->AddField(TBstr(name), TBstr(value)); };
    add(QStringLiteral("pass"), m_pass);
    add(QStringLiteral("task"), QStringLiteral("update_extension"));
    add(QStringLiteral("extension_name"), PluginIdentity().Extension);
    add(QStringLiteral("method_name"), method);
    if (products) {
        add(QStringLiteral("data_start"), QString::number(m_processed));
        add(QStringLiteral("data_limit"), QString::number(m_limit));
    }
    if (PluginIdentity().CatalogVariant)
        add(QStringLiteral("category_variant"), m_catalogVariant);
    request->SetURL(TBstr(m_url));
    const bool exchanged = request->ExecuteRequest() != KvFalse;
    const bool ok = exchanged && request->GetStatusCode() == 200;
    TBstr reply;
    request->GetResponseText(reply.Address());
    const QString text = reply.Text();
    // Only a 200 reply may set the total; the text of a failed one is still shown below.
    if (ok && method == QLatin1String("genHeader"))
        m_total = ReadTotal(text);
    if (!text.isEmpty())
        Progress(text);
    return ok;
}

void TGenerate::Progress(const QString& text)
{
    // The host may write 500 into m_state during this call, so Stopped() has to be asked again
    // afterwards.
    if (ICore* core = Plugin ? Plugin->Core() : nullptr)
        core->ShowProgress(TBstr(text), &m_state);
}

std::int64_t TGenerate::ReadTotal(const QString& reply)
{
    const QStringList lines = reply.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // "Data_Total = 250\r" gives 250: case is ignored and trimming drops the carriage return.
        // The first line with this name decides, even when its value is no number.
        const qsizetype at = line.indexOf(QLatin1Char('='));
        if (at < 0 || line.left(at).trimmed().compare(QLatin1String("data_total"), Qt::CaseInsensitive) != 0)
            continue;
        bool isNumber = false;
        const std::int64_t total = line.mid(at + 1).trimmed().toLongLong(&isNumber);
        return isNumber ? total : 0;
    }
    return 0;
}

QString TGenerate::JoinURL(const QString& address, const QString& script)
{
    qsizetype end = address.size();
    while (end > 0 && address.at(end - 1) == QLatin1Char('/'))
        --end;
    qsizetype start = 0;
    while (start < script.size() && script.at(start) == QLatin1Char('/'))
        ++start;
    // "host//" and "/a.php" give "host/a.php"; an empty address gives "/a.php".
    return address.left(end) + QLatin1Char('/') + script.mid(start);
}

std::int64_t TGenerate::ReadLimit(const QString& text)
{
    bool isNumber = false;
    const std::int64_t limit = text.trimmed().toLongLong(&isNumber);
    // Run advances by this limit, so zero or less would keep its loop from ending. " 500 " gives
    // 500, "0" and "abc" give 1000.
    return isNumber && limit > 0 ? limit : 1000;
}

} // namespace kv::cms
