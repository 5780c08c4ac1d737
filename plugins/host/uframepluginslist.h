#pragma once

// The list of loaded plug-ins (picture, name, version, author) with one action that opens the
// chosen plug-in's settings page for a site profile. The settings window shows every kind but
// "cms"; the site profiles window only "cms", for its current profile.

#include "app/data/unativesql.h"
#include "controls/uframebase.h"

#include <vector>

class QAction;
class TVTGrid;

namespace kv {

class TPluginManager;

// One row: what the plug-in reported when it was loaded.
struct TPluginSettingItem {
    QString Name;
    QString Version;
    QString Kind;
    QString Author;
    int Index = 0;
    int HasParams = 0;
};

// The rows of every loaded plug-in, read in the user-interface thread.
std::vector<TPluginSettingItem> PluginSettingItems(const TPluginManager& manager);

// In-memory record source of the list: fields "_id", "name", "version", "type", "copyright",
// "hasparams"; kinds compared exactly.
class TNativeQueryPluginSettingsList : public TNativeQuery {
public:
    TNativeQueryPluginSettingsList(std::vector<TPluginSettingItem> plugins, const QString& onlyKind,
                                   const QString& exceptKind);

    void AddItem(const TPluginSettingItem& item) { m_rows.push_back(item); }
    bool GetEof() override { return m_position >= int(m_rows.size()); }
    void SetSQL(const QString&) override {}
    int GetFieldCount() override { return 6; }
    QString GetFieldName(int index) override;
    TFieldKind GetFieldKind(int index) override;
    void Next() override { ++m_position; }
    int GetRecordCount() override { return int(m_rows.size()); }
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override { return GetFieldInteger(index); }
    void Close() override;
    void Open() override;

private:
    std::vector<TPluginSettingItem> m_plugins;
    std::vector<TPluginSettingItem> m_rows;
    QString m_onlyKind;
    QString m_exceptKind;
    int m_position = 0;
};

class TfFramePluginsList : public TfFrameBase {
    Q_OBJECT
public:
    explicit TfFramePluginsList(QWidget* owner);

    void Setup(const QString& onlyKind, const QString& exceptKind);
    void SetProfileID(const QString& text);
    QString ProfileID() const { return m_profileID; }

    QWidget* CONTRACTSTOOLBAR1;
    TSpeedButtonEx* ButtonParams = nullptr;
    QAction* aParams;
    TVTGrid* Grid = nullptr;

    void aParamsUpdate();
    void aParamsExecute();

private:
    QString m_profileID;
    QString m_param;
    QString m_onlyKind;
    QString m_exceptKind;
};

// The frame, owned by and placed on `owner`, set up with the two kind filters.
TfFramePluginsList* CreatePluginsListFrame(QWidget* owner, const QString& onlyKind, const QString& exceptKind);

} // namespace kv
