/*
 * Fills the picture lists the windows draw from and answers what plug-ins ask of the host. The
 * constructor loads the fixed icon sets and then appends the pictures of the user's zip archive to
 * Icons16, so the count taken just before marks where the user's icons begin. A service request
 * goes from its 16 identifier bytes to a slot number and on to the factory installed in that slot.
 * Loading and unloading plug-ins is left to callbacks set from outside.
 */
#include "app/main/dmdata.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/applog.h"
#include "controls/controlresources.h"
#include "controls/htmldrawing.h"

#include <zip.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QUuid>

namespace kv {

TdmData* dmData = nullptr;

bool ParseGUID(const QString& text, TGUIDBytes& out)
{
    // QUuid also reads text without braces, so the opening brace is tested separately. The nil
    // identifier is refused along with unreadable text, because both give a null QUuid.
    const QUuid id(text);
    if (id.isNull() || !text.startsWith(QLatin1Char('{')))
        return false;
    // In memory a GUID keeps its first three groups little-endian.
    const QByteArray raw = id.toRfc4122();
    // Output byte i is taken from big-endian byte kOrder[i]: a text that starts {B6230B76-63F1 has
    // the raw bytes B6 23 0B 76 63 F1, stored as 76 0B 23 B6 F1 63.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i)
        out[i] = std::uint8_t(raw[kOrder[i]]);
    return true;
}

const TGUIDBytes& HostServiceGUID(THostService service)
{
    // Parsed once, on the first call; later calls share the table, which is why a reference can be
    // returned. The texts must stand in the order of THostService.
    static const auto table = [] {
        static const char* const texts[int(THostService::Count)] = {
            "{B6230B76-63F1-45F6-8E49-92FEED7E7C84}", "{93B6B8BE-ACC8-4278-9DE2-BEE474984447}",
            "{CF6E91D9-8948-4D7E-85AD-5E317157737C}", "{915451B9-E78E-4226-9D0A-11D570F7DA35}",
            "{8F4558F6-401C-4BE5-8D93-17E9F577EA49}", "{84CF3AE2-5DCF-43D0-A0D3-C640441FC706}",
            "{17B26BA4-9FFC-4B80-9A2B-99F865A93F69}"};
        std::array<TGUIDBytes, int(THostService::Count)> ids{};
        for (int i = 0; i < int(THostService::Count); ++i)
            ParseGUID(QString::fromLatin1(texts[i]), ids[i]);
        return ids;
    }();
    return table[int(service)];
}

namespace {

// Formats read as raster pictures; others (vector pictures, texts) are skipped.
bool IsRasterSuffix(const QString& suffix)
{
    static const QStringList raster = {"png", "jpg", "jpeg", "jpe", "bmp", "gif", "ico", "xpm",
                                       "pbm", "pgm", "ppm", "pnm", "tif", "tiff", "cur"};
    return raster.contains(suffix.toLower());
}

} // namespace

TdmData::TdmData(QObject* parent)
    : QObject(parent)
    , Toolbar32(new TImageList(QSize(32, 32), this))
    , Toolbar16(new TImageList(QSize(16, 16), this))
    , LoadingImages(new TImageList(QSize(16, 16), this))
    , Icons16(new TImageList(QSize(16, 16), this))
    , CheckImages(new TImageList(QSize(16, 16), this))
{
    setObjectName(QStringLiteral("dmData"));
    FillIconSetList(Toolbar32, QStringLiteral("Toolbar32"), 32);
    FillIconSetList(Toolbar16, QStringLiteral("Toolbar16"), 16);
    FillIconSetList(LoadingImages, QStringLiteral("LoadingImages"), 16);
    FillIconSetList(Icons16, QStringLiteral("Icons16"), 16);
    FillIconSetList(CheckImages, QStringLiteral("CheckImages"), 16);
    // The user's icons are numbered after the standard ones, archive or not.
    m_firstUserIcon = Icons16->Count();
    LoadUserIcons();
}

TdmData::~TdmData()
{
    // Only the module the global points to clears it, so the end of another instance leaves the
    // global alone.
    if (dmData == this)
        dmData = nullptr;
}

void TdmData::LoadUserIcons()
{
    if (!AppFolders)
        return;
    LoadUserIcons(AppFolders->ResourcesPath + QStringLiteral("addicons.zip"));
}

void TdmData::LoadUserIcons(const QString& archivePath)
{
    if (m_iconsLoaded)
        return;
    m_firstUserIcon = Icons16->Count();
    if (!QFileInfo::exists(archivePath))
        return;
    // Set as soon as an archive is found: a missing file can be tried again later, while an
    // archive that was found is not read twice, even if opening it fails.
    m_iconsLoaded = true;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            break;
        zip_file_t* member = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!member)
            break;
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t got = zip_fread(member, bytes.data(), st.size);
        zip_fclose(member);
        if (got != zip_int64_t(st.size))
            break;
        const QString suffix = QFileInfo(QString::fromUtf8(st.name)).suffix();
        if (!IsRasterSuffix(suffix))
            continue;
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, suffix.toLower().toLatin1());
        QImage image = reader.read();
        // A picture that cannot be read ends the reading; those before it stay.
        if (image.isNull())
            break;
        // Proportions are not kept: a 32 by 16 picture is squeezed to 16 by 16, as the list holds
        // one size.
        if (image.size() != Icons16->Size())
            image = image.scaled(Icons16->Size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        Icons16->Add(image);
    }
    zip_close(archive);
}

void TdmData::LoadPlugins()
{
    if (OnLoadPlugins)
        OnLoadPlugins(*this);
}

void TdmData::UnloadPlugins()
{
    if (OnUnloadPlugins)
        OnUnloadPlugins(*this);
}

bool TdmData::QueryService(void* plugin, const TGUIDBytes& iid, void** out)
{
    if (out)
        *out = nullptr;
    for (int i = 0; i < int(THostService::Count); ++i) {
        if (HostServiceGUID(THostService(i)) != iid)
            continue;
        // A known identifier without a factory, or a caller without a place for the answer, ends
        // the search here.
        if (!m_factories[i] || !out)
            return false;
        *out = m_factories[i](plugin);
        return *out != nullptr;
    }
    return false;
}

void TdmData::SetServiceFactory(THostService service, TServiceFactory factory)
{
    m_factories[int(service)] = std::move(factory);
}

void TdmData::ConstLookup(const QString& name, QString& value, int& found)
{
    if (name.compare(QLatin1String("const:eshop-profiles"), Qt::CaseInsensitive) != 0)
        return;
    value = AppConst().ReadBlob(kcSiteProfiles);
    found = -1;
}

void TdmData::PluginProgress(const QString& text, int& state)
{
    state = 0;
    AppLog().AddMessage(text, lkProgress, 0);
    // Pending events run inside this call, so slots and timers can fire before the plug-in gets
    // control back.
    QApplication::processEvents();
}

} // namespace kv
