/*
 * Builds the settings window for one profile out of host controls and stores each choice as soon
 * as it changes. The constructor fetches the form manager, creates the form and fills the controls
 * from stored options; Show() then runs the window. Changes come back through Notify(), which
 * tells the controls apart by pointer and writes the matching option. The destructor takes things
 * down in reverse, ending with the manager.
 */
#include "plugins/marketfeed/uformparams.h"

#include "plugins/marketfeed/pluginidentity.h"
#include "plugins/marketfeed/upluginobjects.h"

namespace kv::cms {

namespace {

// The profile is part of the key, so each profile has its own setting: "7" gives "execute_7".
QString ExecuteOption(const QString& profile) { return QStringLiteral("execute_") + profile; }
QString VariantOption(const QString& profile) { return QStringLiteral("variantcatalog_") + profile; }

} // namespace

TFormParams::TFormParams(const QString& profile) : m_profile(profile)
{
    const TPluginIdentity& identity = PluginIdentity();
    m_manager = QueryOf<IPluginFormManager>(Plugin->Core());
    // Leaving early keeps the remaining pointers null, and Show(), Notify() and the destructor
    // test for that.
    if (!m_manager)
        return;
    m_manager->CreateModalForm(&m_form, TBstr(identity.FormName));
    if (!m_form)
        return;
    m_form->SetEventSink(this);
    m_form->SetCaption(TBstr(QStringLiteral("Параметры подключаемого модуля")));
    m_form->SetWidth(identity.PageWidth);
    m_form->SetHeight(150);

    m_check = MakeControl(QStringLiteral("TkvpCheckBox"), QStringLiteral("FExportExecute"), 20, 20);
    if (m_check) {
        m_check->SetStrProp(TBstr(QStringLiteral("Caption")), TBstr(QStringLiteral("Выполнять выгрузку данных")));
        // Only the exact text "1" ticks the box; any other stored value leaves it as created.
        if (Plugin->GetOption(ExecuteOption(m_profile), identity.ExecuteDefault) == QLatin1String("1"))
            m_check->SetBoolProp(TBstr(QStringLiteral("Checked")), KvTrue);
        // Listening only now: setting the stored state must not write it back.
        m_check->SetEventSink(this);
    }
    if (!identity.CatalogVariant)
        return;
    m_caption = MakeControl(QStringLiteral("TkvpLabel"), QStringLiteral("FCatalogVariantCaption"), 20, 50);
    if (m_caption) {
        m_caption->SetOrdProp(TBstr(QStringLiteral("Width")), 310);
        m_caption->SetStrProp(TBstr(QStringLiteral("Caption")), TBstr(QStringLiteral("Вариант каталога")));
    }
    // "-1" is the value shown when this profile has no stored variant.
    const QString variant = Plugin->GetOption(VariantOption(m_profile), QStringLiteral("-1"));
    m_variant = MakeControl(QStringLiteral("TkvpSelectCatalogVariant"), QStringLiteral("FCatalogVariant"), 20, 70);
    if (m_variant) {
        m_variant->SetOrdProp(TBstr(QStringLiteral("Width")), 310);
        m_variant->SetStrProp(TBstr(QStringLiteral("ItemValue")), TBstr(variant));
        // Connected after ItemValue is set, for the same reason as the checkbox.
        m_variant->SetEventSink(this);
    }
}

TFormParams::~TFormParams()
{
    Guarded([this] {
        // The order matters: the checkbox is removed while its form exists, and the form while the
        // manager is still held, because each removal is a call on the next object up.
        if (m_form && m_check)
            m_form->RemoveControl(&m_check);
        // The window takes its other controls with it.
        if (m_manager && m_form)
            m_manager->RemoveForm(&m_form);
        if (m_manager)
            m_manager->Release();
    });
    // Tells the plug-in that this page is gone, so this comes after the last use of the host's
    // objects.
    if (Plugin)
        Plugin->PageFreed(this);
}

IObjectRef* TFormParams::MakeControl(const QString& className, const QString& name, int left, int top)
{
    // Stays null if the host does not make the control, so callers check the result before using
    // it.
    IObjectRef* control = nullptr;
    m_form->CreateControl(&control, TBstr(className), TBstr(name));
    if (control) {
        control->SetOrdProp(TBstr(QStringLiteral("Left")), left);
        control->SetOrdProp(TBstr(QStringLiteral("Top")), top);
    }
    return control;
}

void TFormParams::Show()
{
    if (m_form)
        m_form->ShowModal();
}

std::int32_t TFormParams::QueryInterface(const KvGUID* iid, void** out) noexcept
{
    if (!out)
        return KV_E_NOINTERFACE;
    *out = nullptr;
    // No reference is counted for the pointer handed out: AddRef and Release do nothing, and the
    // page lives as long as its C++ owner keeps it.
    if (iid && (*iid == IUnknown::IID || *iid == INotifyEvent::IID))
        *out = static_cast<INotifyEvent*>(this);
    return *out ? KV_S_OK : KV_E_NOINTERFACE;
}

void TFormParams::Notify(IUnknown* sender, KvBSTR eventName, KvBSTR) noexcept
{
    Guarded([&] {
        if (!Plugin || !sender)
            return;
        const QString event = FromBstr(eventName);
        // Sender and control are compared as IUnknown pointers, and the event name must match
        // exactly, so other events from the same control are ignored.
        if (m_check && sender == static_cast<IUnknown*>(m_check) && event == QLatin1String("Click")) {
            // The new state is read from the control itself, as the event's parameter is not used.
            // A ticked box is stored as "1", a cleared one as "0", which is what the constructor
            // reads back.
            const bool checked = m_check->GetBoolProp(TBstr(QStringLiteral("Checked"))) != KvFalse;
            Plugin->SetOption(ExecuteOption(m_profile), checked ? QStringLiteral("1") : QStringLiteral("0"));
        } else if (m_variant && sender == static_cast<IUnknown*>(m_variant) && event == QLatin1String("SelectItem")) {
            TBstr value;
            m_variant->GetStrProp(value.Address(), TBstr(QStringLiteral("ItemValue")));
            Plugin->SetOption(VariantOption(m_profile), value.Text());
        }
    });
}

} // namespace kv::cms
