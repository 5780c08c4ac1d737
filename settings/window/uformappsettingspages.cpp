// The settings window's own pages: settings keys (general, catalog, currencies' box, data
// exchange, product sets), the contact keys and the own company's details.

#include "settings/window/uformappsettings.h"

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/guardedupdate.h"
#include "app/data/shownrecords.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/attrdatatype.h"
#include "app/uattrsetup.h"
#include "catalog/category/uformrelatedproductsmodulename.h"
#include "controls/shownrecordbar.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "grid/gridroutines.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace kv {

namespace {

// What an own-firm field keeps on its edit: its caption, the value read (or last written), and
// that a write of it was refused.
constexpr const char* kCompanyCaption = "companyCaption";
// The base of every comparison for this field: LoadCompanyDetails and ShowStored set it from the
// row, and a successful write sets it to the text written. TGuardedRow gets it as the old value,
// so a path that stores a detail without updating it makes the next write compare with an outdated
// text.
constexpr const char* kCompanyRead = "companyRead";
// While it is true, EditCompanyNameFullChange returns without writing and UnstoredChanges lists
// the field in the close question. StoreUnstored clears it after a successful write, ShowStored
// when the field and the database agree again.
constexpr const char* kCompanyRefused = "companyRefused";

// Shared by AddRow and the hand-built modules row of BuildCatalogPage, so that the editors of a
// page start at the same x position.
constexpr int kLabelWidth = 290;

// Creating the layout with the panel as parent installs it there, so the panel must not have a
// layout yet. Callers add a stretch at the end to keep their rows at the top.
QVBoxLayout* PageColumn(QWidget* panel)
{
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    return column;
}

// A caption of labelWidth pixels, the editor (editorWidth wide, 0: the rest), an optional unit.
void AddRow(QVBoxLayout* column, const QString& caption, QWidget* editor, int editorWidth,
            const QString& unit = QString())
{
    // The row and its widgets are created without a parent; they get one as the row joins the
    // column, which must therefore already belong to a widget, or will later.
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(caption);
    label->setFixedWidth(kLabelWidth);
    row->addWidget(label);
    if (editorWidth > 0)
        editor->setFixedWidth(editorWidth);
    editor->setFixedHeight(23);
    // With a width of 0 the editor gets stretch 1 and takes the rest of the line. With a fixed
    // width, such as 70, it gets 0 and the stretch added at the end takes the rest, which keeps
    // the editor and its unit next to the label.
    row->addWidget(editor, editorWidth > 0 ? 0 : 1);
    if (!unit.isEmpty())
        row->addWidget(new QLabel(unit));
    if (editorWidth > 0)
        row->addStretch(1);
    column->addLayout(row);
}

QSpinBox* NewSpin(const char* name, int min, int max)
{
    // The number is stored when the typing ends (Enter, leaving the field), never half typed;
    // a text that is no number stays in the field, framed red, and is not stored.
    auto* spin = new TKVSpinEdit();
    spin->setKeyboardTracking(false);
    spin->setObjectName(QLatin1String(name));
    // The range is set before BindSpin connects its handlers: a new spin box starts at 0, and a
    // minimum of 1 moves it to 1 at once, which must not look like a change made by the user.
    spin->setRange(min, max);
    return spin;
}

// The caption does double duty: BindCheck takes the box's text as the setting's name in messages,
// so rewording the box rewords the messages too.
QCheckBox* NewCheck(QVBoxLayout* column, const char* name, const QString& caption)
{
    auto* box = new QCheckBox(caption);
    box->setObjectName(QLatin1String(name));
    column->addWidget(box);
    return box;
}

TsHtmlLabel* NewHtmlLabel(QWidget* parent, const QString& caption, int height)
{
    auto* label = new TsHtmlLabel(parent);
    label->SetImages(GridImages().Toolbar16);
    label->SetCaption(caption);
    label->setMinimumHeight(height);
    return label;
}

QString SectionHeading(const QString& title)
{
    // The title goes into the markup as it stands, so it has to be a fixed text without markup
    // characters.
    return QStringLiteral("<img src=\"idx:17\"/><b>") + title + QStringLiteral("</b><hr color=\"clsilver\">");
}

// The own company's details: control, label, column, line (0 = a section heading).
struct CompanyField {
    // For a field this becomes the edit's object name, and LoadCompanyDetails finds the edit by it
    // as "EditCompany" plus a suffix from kCompanyLoadOrder. The two tables must agree letter for
    // letter.
    const char* name;
    const char16_t* label;
    // Null for a heading; BuildCompanyPage leaves the loop step for headings before it reads the
    // column.
    const char* column;
    // Compared only with the previous entry's number, so fields sharing a row must stand next to
    // each other: INN, KPP and OGRN, all 3, sit side by side, and OKPO with 4 opens the next row.
    int line;
};

// The order here is the order on the page and in CompanyEdits, and so the order of the details in
// the close question and on the bar. A field added here also needs its suffix in
// kCompanyLoadOrder, or LoadCompanyDetails leaves it unfilled.
constexpr CompanyField kCompanyFields[] = {
    {"EditCompanyNameFull", u"Полное наименование:", "fname", 1},
    {"EditCompanyADDR_YUR", u"Юридический адрес:", "FADDR_YUR", 2},
    {"EditCompanyINN", u"ИНН:", "FINN", 3},
    {"EditCompanyKPP", u"КПП:", "FKPP", 3},
    {"EditCompanyOGRN", u"ОГРН:", "FOGRN", 3},
    {"EditCompanyOKPO", u"ОКПО:", "FOKPO", 4},
    {"EditCompanyOKONX", u"ОКОНХ:", "FOKONX", 4},
    {"cCaption2", u"Банк", nullptr, 0},
    {"EditCompanyBANK_NAME", u"Наименование банка:", "FBANK_NAME", 5},
    {"EditCompanyBANK_BIK", u"БИК банка:", "FBANK_BIK", 5},
    {"EditCompanyBANK_ADDR", u"Адрес банка:", "FBANK_ADDR", 6},
    {"EditCompanyBANK_KS", u"Кор счет:", "FBANK_KS", 7},
    {"EditCompanyBANK_RS", u"Расчетный счет:", "FBANK_RS", 7},
    {"cCaption3", u"Руководитель и бухгалтер", nullptr, 0},
    {"EditCompanyORGBOS", u"Руководитель:", "FORGBOS", 8},
    {"EditCompanyORGBOS_POST", u"Должность руководителя:", "FORGBOS_POST", 8},
    {"EditCompanyORGBUH", u"Бухгалтер:", "FORGBUH", 9},
    {"EditCompanyORGBUH_POST", u"Должность бухгалтера:", "FORGBUH_POST", 9},
    {"cCaption4", u"Для договора", nullptr, 0},
    {"EditCompanyORGBOSR", u"Руководитель:", "FORGBOSR", 10},
    {"EditCompanyORGBOSR_POST", u"Должность:", "FORGBOSR_POST", 10},
    {"EditCompanyBASIS_ACT", u"Действует на основании:", "FBASIS_ACT", 11},
};

// The order in which the loaded row fills the edits.
constexpr const char* kCompanyLoadOrder[] = {
    "NameFull", "ADDR_YUR", "INN",     "BANK_ADDR",   "BANK_KS",     "BANK_NAME",   "KPP",
    "OGRN",     "OKPO",     "OKONX",   "BANK_BIK",    "BANK_RS",     "ORGBOS",      "ORGBUH",
    "ORGBOS_POST", "ORGBUH_POST", "ORGBOSR", "ORGBOSR_POST", "BASIS_ACT"};

} // namespace

// --- Binding controls to keys ---------------------------------------------------------------

bool TfFormAppSettings::MayWrite() const
{
    // Setting a control from code fires the same change handlers as typing does. The ready flag is
    // what tells the two apart: code that loads values runs with it off, and the handlers end
    // here.
    return ControlsReady() && m_canModify;
}

// The change handlers of the settings controls meet here. A failure is caught and shown on the
// spot, so no exception leaves a signal handler, and the control keeps what the user entered.
void TfFormAppSettings::WriteKey(int key, const QString& text, const QString& caption)
{
    // Once refused, the setting is not written again while the window is open: what the user
    // typed or chose stays, and the message is not repeated at each key.
    if (!MayWrite())
        return;
    if (const auto refused = m_refusedKeys.find(key); refused != m_refusedKeys.end()) {
        // The latest text replaces the refused one, so the close question offers what the window
        // holds then: after "ab" was refused and the user typed on to "abc", it offers "abc".
        refused->second.second = text;
        return;
    }
    auto shown = m_shownKeys.find(key);
    // A key missing from ReadShownKeys is read at its first write, since WriteShown needs a value
    // to compare with. Such a write is compared with what is stored at that moment, not with what
    // the window showed on opening.
    if (shown == m_shownKeys.end())
        shown = m_shownKeys.emplace(key, AppConst().ReadShown({key})[key]).first;
    // Against the value the window showed: never over another program's since.
    try {
        AppConst().WriteShown(key, shown->second, text, caption);
        // The text just written becomes what the window last read. Otherwise ShowStored would see
        // a difference between the read text and the field and treat a stored value as one still
        // waiting to be stored.
        m_readText[key] = text;
        for (const TKeyField& field : m_keyFields)
            if (field.key == key)
                Unmark(field.control);
    } catch (const std::exception& failure) {
        // Recorded before the message opens: a change signal arriving while the message is up then
        // finds the refusal and does not try to write again.
        m_refusedKeys[key] = {caption, text};
        HtmlMsgError((QStringLiteral("Настройка «%1» не сохранена. ").arg(caption) + SaveRefusalText(failure, QString()))
                         .toHtmlEscaped());
    }
}

// Gathers three kinds of entries in a fixed order: number fields whose text is no number, refused
// settings, refused company details. Number fields and details both have key 0, so a reader of the
// list has to tell them apart by `field` and `detail`. An empty result lets the window close
// without a question.
std::vector<TfFormAppSettings::TUnstored> TfFormAppSettings::UnstoredChanges()
{
    std::vector<TUnstored> unstored;
    for (const auto& [field, caption] : m_numberFields)
        if (!TypedNumberError(field).isEmpty())
            unstored.push_back({0, nullptr, field, caption, field->text(), {}});
    if (!m_refusedKeys.empty()) {
        std::vector<int> keys;
        for (const auto& refused : m_refusedKeys)
            keys.push_back(refused.first);
        // Read afresh for all refused keys in one call, because the user must decide against what
        // is stored now, not against what the window showed when the write was refused.
        // StoreUnstored then uses these same values for its comparison.
        std::map<int, TConstShown> stored = AppConst().ReadShown(keys);
        for (const auto& [key, refused] : m_refusedKeys)
            unstored.push_back({key, nullptr, nullptr, refused.first, refused.second, stored[key]});
    }
    for (TEditButtonEx* edit : CompanyEdits) {
        if (!edit->property(kCompanyRefused).toBool())
            continue;
        TUnstored detail{0, edit, nullptr, edit->property(kCompanyCaption).toString(), edit->Text(), {}};
        auto q = CreateNativeQuery(Connection());
        // A column name cannot be a query parameter, so it is put into the text of the statement;
        // it comes from kCompanyFields through TagString, not from anything typed.
        q->SetSQL(QStringLiteral("select %1 from tadm_clients where fid=-1").arg(edit->TagString()));
        q->Open();
        if (!q->Eof())
            detail.stored = {q->FieldAsString(edit->TagString()), true};
        unstored.push_back(detail);
    }
    return unstored;
}

// Turns a stored text into what the user sees on the control, for the close question and the bar.
// Any text of a check box setting other than "1" counts as off, which is also how SetFieldText
// sets the box.
QString TfFormAppSettings::ShownWords(int key, const QString& text)
{
    // As the control shows it: a box ticked or not, a list's item by its caption.
    if (m_flagKeys.contains(key))
        return text == QLatin1String("1") ? QStringLiteral("включено") : QStringLiteral("выключено");
    TEditButtonPickList* list = key == kcDefaultPriceAttr       ? EditPRICEATTR
                                : key == kcProductTypeSignField ? EditProductTypeAttrSign
                                                                : nullptr;
    if (!list)
        return text;
    // The price list may still be empty if it was not opened yet; without this fill the search
    // below would find nothing and the message would show a bare id in place of the price type's
    // name.
    if (key == kcDefaultPriceAttr)
        FillPriceTypeList();
    TPickList& items = list->PickList();
    for (int i = 0; i < items.Count(); ++i)
        if (items.GetItem(i).StoreValue == text)
            return items.GetItem(i).DisplayText();
    // No item stores this text, for example when the attribute it names is no longer in the list:
    // the raw text is shown rather than nothing.
    return text;
}

// True lets the window close. The question is asked only if something is unstored; each line pairs
// the window's text with the stored one, as in «ИНН»: в окне «123», сохранено «456». A number
// field's line has no stored part, as its text could not be written anyway.
bool TfFormAppSettings::CloseQuery()
{
    std::vector<TUnstored> unstored = UnstoredChanges();
    if (unstored.empty())
        return true;
    QStringList lines;
    // Captions and values may hold what another program stored: shown as text.
    const auto quoted = [](const QString& text) { return QStringLiteral("«%1»").arg(PlainInMessage(text)); };
    for (const TUnstored& change : unstored) {
        QString line = quoted(change.caption) + QStringLiteral(": в окне ")
                       + quoted(change.key ? ShownWords(change.key, change.text) : change.text);
        if (change.field)
            line += QStringLiteral(" — не число");
        else
            line += change.stored.Stored
                        ? QStringLiteral(", сохранено ")
                              + quoted(change.key ? ShownWords(change.key, change.stored.Text) : change.stored.Text)
                                         : QStringLiteral(", в базе данных значения нет");
        lines << line;
    }
    const int answer = HtmlMsgQuestionCancel(QStringLiteral("Не сохранено:<br>") + lines.join(QStringLiteral("<br>"))
                                             + QStringLiteral("<br><br>Сохранить изменения?"));
    // "No" closes the window and drops the unstored texts; the database is not touched.
    if (answer == TfDialogHtml::ResultNo)
        return true;
    // Whatever is neither "No" nor "Yes", cancelling included, keeps the window open with its
    // texts as they were.
    if (answer != TfDialogHtml::ResultYes)
        return false;
    return StoreUnstored(unstored);
}

// Works in two passes. Number fields come first, so that one bad number stops the whole step
// before anything is written. The second pass writes entry by entry: if the third is refused, the
// first two stay stored and are no longer marked as refused, so the next close question lists only
// what is left.
bool TfFormAppSettings::StoreUnstored(std::vector<TUnstored>& unstored)
{
    for (TUnstored& change : unstored) {
        if (change.field) {
            // A text that is no number cannot be stored: said, and the field is the user's again.
            HtmlMsgError(TypedNumberError(change.field).toHtmlEscaped());
            // The cursor goes to the first such field, and the window stays open so that the
            // number can be corrected.
            change.field->setFocus();
            return false;
        }
    }
    for (TUnstored& change : unstored) {
        // Against what the question showed as stored: the user has seen it and chose the window's.
        try {
            if (change.detail) {
                TGuardedRow(QStringLiteral("TADM_CLIENTS"), QStringLiteral("FID"),
                            {{change.detail->TagString(), change.caption, TGuardKind::Text}}, -1,
                            {change.stored.Text})
                    .Write(Connection(), {change.text});
                // From here the field is in the same state as after a normal write. That matters
                // when a later entry is refused and the window stays open: the user can type on,
                // and the next write is compared with this text.
                change.detail->setProperty(kCompanyRead, change.text);
                change.detail->setProperty(kCompanyRefused, false);
                Unmark(change.detail);
            } else {
                AppConst().WriteShown(change.key, change.stored, change.text, change.caption);
                m_shownKeys[change.key] = change.stored;
                // Dropping the refusal lets WriteKey write this setting again, should the window
                // stay open because of a later entry.
                m_refusedKeys.erase(change.key);
                m_readText[change.key] = change.text;
                for (const TKeyField& field : m_keyFields)
                    if (field.key == change.key)
                        Unmark(field.control);
            }
        } catch (const std::exception& failure) {
            HtmlMsgError((QStringLiteral("«%1» не сохранено. ").arg(change.caption) + SaveRefusalText(failure, QString()))
                             .toHtmlEscaped());
            return false;
        }
    }
    return true;
}

// Registration is what makes a setting take part in ShowStored and in the marking of kept values.
// It connects no write handler, so a field that is only shown can be registered too. A key may be
// registered with more than one control; the loops over m_keyFields visit every match.
void TfFormAppSettings::ShowKey(int key, QWidget* control, const QString& caption)
{
    m_keyFields.push_back({key, control, caption});
}

void TfFormAppSettings::BindCheck(QCheckBox* box, int key)
{
    m_flagKeys.insert(key);
    ShowKey(key, box, box->text());
    // `toggled` also fires on setChecked from code, so loading passes through here and is stopped
    // by MayWrite.
    connect(box, &QCheckBox::toggled, this, [this, box, key](bool checked) {
        WriteKey(key, checked ? QStringLiteral("1") : QStringLiteral("0"), box->text());
    });
}

// A spin box needs two paths. A valid number arrives through valueChanged and is written. A text
// that is no number changes no value, so nothing would be said about it; the editingFinished
// handler below reports it instead.
void TfFormAppSettings::BindSpin(QSpinBox* spin, int key, const QString& caption)
{
    m_numberFields.emplace_back(spin, caption);
    ShowKey(key, spin, caption);
    connect(spin, &QSpinBox::valueChanged, this,
            [this, key, caption](int value) { WriteKey(key, QString::number(value), caption); });
    // What was not stored is said once the typing ends, once per text: the message itself takes
    // the focus, which ends the typing again.
    // While its message is open the field's text goes to the number it had and back as the
    // focus leaves it: that is no new text, and no second message over the first.
    struct Said {
        QString text;
        bool open = false;
    };
    // Shared by the two lambdas below, which outlive this call; the last of them to go frees it.
    auto said = std::make_shared<Said>();
    // A new text clears the remembered one, so the same wrong text is reported again if the user
    // retypes it later, but not when the focus merely leaves the field once more.
    connect(spin->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, [said] {
        if (!said->open)
            said->text.clear();
    });
    connect(spin, &QAbstractSpinBox::editingFinished, this, [this, spin, said] {
        // Read once the field holds the typed text again (the spin box ends its typing on the
        // last number it had).
        QTimer::singleShot(0, this, [this, spin, said] {
            const QString error = TypedNumberError(spin);
            // The close question names it already: the focus it takes is no end of typing.
            if (error.isEmpty() || !MayWrite() || said->open || said->text == spin->text() || Asking() || Closing())
                return;
            // Both are set before the message opens, because its taking the focus fires
            // editingFinished again while HtmlMsgError is still running; the check above then sees
            // the message open and returns.
            said->text = spin->text();
            said->open = true;
            HtmlMsgError(error.toHtmlEscaped());
            said->open = false;
        });
    });
}

// textChanged fires at each key, so each keystroke is its own write, compared with the one before.
// This is why WriteKey has to stay silent after a first refusal.
void TfFormAppSettings::BindText(QLineEdit* edit, int key, const QString& caption)
{
    ShowKey(key, edit, caption);
    connect(edit, &QLineEdit::textChanged, this,
            [this, key, caption](const QString& text) { WriteKey(key, text, caption); });
}

namespace {

// A row's caption as a setting is named in a message: without its colon.
QString SettingName(const QString& caption)
{
    // "Адрес:" becomes "Адрес"; a caption without a colon comes back unchanged.
    return caption.endsWith(QLatin1Char(':')) ? caption.chopped(1) : caption;
}

} // namespace

// --- Pages ----------------------------------------------------------------------------------

void TfFormAppSettings::BuildMainPage(QWidget* panel)
{
    QVBoxLayout* column = PageColumn(panel);
    EditCatalogTitle = new TEditButtonEx();
    EditCatalogTitle->setObjectName(QStringLiteral("EditCatalogTitle"));
    EditCatalogTitle->SetButtonWidth(0);
    const QString caption = QStringLiteral("Наименование каталога товаров:");
    // This editor reports changes through a callback and not through a QLineEdit signal, so
    // BindText does not fit. Its two halves are done by hand: the write here and the registration
    // with ShowKey below.
    EditCatalogTitle->OnChange = [this, caption](QObject*) {
        WriteKey(kcCatalogTitle, EditCatalogTitle->Text(), SettingName(caption));
    };
    AddRow(column, caption, EditCatalogTitle, 0);
    ShowKey(kcCatalogTitle, EditCatalogTitle, SettingName(caption));
    column->addStretch(1);
}

void TfFormAppSettings::BuildContactsPage(QWidget* panel)
{
    QVBoxLayout* column = PageColumn(panel);
    // The table holds the addresses of the member pointers, so the loop sets the members while it
    // builds the rows. They must all be set before LoadCompanyDetails and ApplyRights, which use
    // them unchecked.
    const struct {
        QLineEdit** edit;
        const char* name;
        const char16_t* label;
        int key;
    } fields[] = {{&EditMainName, "EditMainName", u"Организация:", kcCompanyName},
                  {&EditMainAddr, "EditMainAddr", u"Адрес:", kcCompanyAddress},
                  {&EditMainPhone, "EditMainPhone", u"Телефон:", kcCompanyPhone},
                  {&EditMainFax, "EditMainFax", u"Факс:", kcCompanyFax},
                  {&EditMainEmail, "EditMainEmail", u"Email:", kcCompanyEmail},
                  {&EditMainWWW, "EditMainWWW", u"Сайт:", kcCompanyWebSite}};
    for (const auto& f : fields) {
        auto* edit = new QLineEdit();
        edit->setObjectName(QLatin1String(f.name));
        *f.edit = edit;
        AddRow(column, QString::fromUtf16(f.label), edit, 0);
        // The organisation's name is set outside this window.
        if (f.key == kcCompanyName) {
            edit->setReadOnly(true);
            // Registered without a write handler: ShowStored keeps the name up to date, but
            // nothing done in this window writes it.
            ShowKey(f.key, edit, SettingName(QString::fromUtf16(f.label)));
        } else
            BindText(edit, f.key, SettingName(QString::fromUtf16(f.label)));
    }
    column->addStretch(1);
}

void TfFormAppSettings::BuildCompanyPage(QWidget* panel)
{
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    PSettingGroupYur_Scroll = new QScrollArea(panel);
    PSettingGroupYur_Scroll->setObjectName(QStringLiteral("PSettingGroupYur_Scroll"));
    PSettingGroupYur_Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the width of the viewport. With the horizontal bar switched off, columns
    // wider than the window could not be reached otherwise.
    PSettingGroupYur_Scroll->setWidgetResizable(true);
    PSettingGroupYur_Scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(PSettingGroupYur_Scroll);
    auto* content = new QWidget();
    auto* column = PageColumn(content);
    QHBoxLayout* line = nullptr;
    int lineNo = -1;
    for (const CompanyField& f : kCompanyFields) {
        if (f.line == 0) {
            TsHtmlLabel* heading = NewHtmlLabel(content, SectionHeading(QString::fromUtf16(f.label)), 26);
            heading->setObjectName(QLatin1String(f.name));
            column->addWidget(heading);
            // Resetting the number makes the first field after a heading open a new row below it,
            // whatever its own number is. The same start value gives the very first field its row,
            // so `line` is set before it is used.
            lineNo = -1;
            continue;
        }
        if (f.line != lineNo) {
            line = new QHBoxLayout();
            line->setSpacing(10);
            column->addLayout(line);
            lineNo = f.line;
        }
        auto* cell = new QVBoxLayout();
        cell->setSpacing(2);
        cell->addWidget(new QLabel(QString::fromUtf16(f.label)));
        auto* edit = new TEditButtonEx();
        edit->setObjectName(QLatin1String(f.name));
        edit->SetButtonWidth(0);
        edit->setFixedHeight(23);
        // The tag is the link between the edit and the database: reading, writing and the close
        // question all take the column name from here.
        edit->SetTagString(QLatin1String(f.column));
        QString caption = QString::fromUtf16(f.label);
        if (caption.endsWith(QLatin1Char(':')))
            caption.chop(1);
        edit->setProperty(kCompanyCaption, caption);
        edit->OnChange = [this, edit](QObject*) { EditCompanyNameFullChange(edit); };
        cell->addWidget(edit);
        // Equal stretch for each cell: two fields in a row get half of the width each, three a
        // third, and a single one the whole line.
        line->addLayout(cell, 1);
        CompanyEdits.push_back(edit);
    }
    column->addStretch(1);
    // Set last, once the content has its layout and fields; the scroll area takes ownership of it.
    PSettingGroupYur_Scroll->setWidget(content);
}

// Looks by object name, not by column. Returns nullptr for an unknown name, which the caller has
// to test.
TEditButtonEx* TfFormAppSettings::CompanyEdit(const QString& name) const
{
    for (TEditButtonEx* edit : CompanyEdits)
        if (edit->objectName() == name)
            return edit;
    return nullptr;
}

void TfFormAppSettings::BuildCatalogPage(QWidget* panel)
{
    QVBoxLayout* column = PageColumn(panel);
    EditProductMaxImages = NewSpin("EditProductMaxImages", 1, 20);
    const QString maxImages = QStringLiteral("Максимальное кол-во изображений товаров");
    AddRow(column, maxImages, EditProductMaxImages, 70);
    BindSpin(EditProductMaxImages, kcProductMaxImages, maxImages);
    EditOptionProduct = NewCheck(column, "EditOptionProduct", QStringLiteral("Режим \"Опции товаров\""));
    BindCheck(EditOptionProduct, kcOptionProducts);
    EditTYINGPRODUCTS = NewCheck(column, "EditTYINGPRODUCTS", QStringLiteral("Режим \"Сопутствующие товары\""));
    BindCheck(EditTYINGPRODUCTS, kcRelatedProducts);
    // Connected after BindCheck, so on a click the setting is written first and the modules button
    // follows. Unlike the write, this handler is not tied to the ready flag, so the button also
    // follows a value set from code.
    connect(EditTYINGPRODUCTS, &QCheckBox::toggled, this, [this] { aRelatedModulesNameUpdate(); });
    EditTYINGPRODUCTSMODSCOUNT = NewSpin("EditTYINGPRODUCTSMODSCOUNT", 1, 5);
    auto* modules = new QHBoxLayout();
    auto* modulesLabel = new QLabel(QStringLiteral("Кол-во модулей сопутствующих товаров:"));
    modulesLabel->setFixedWidth(kLabelWidth);
    modules->addWidget(modulesLabel);
    EditTYINGPRODUCTSMODSCOUNT->setFixedSize(70, 23);
    modules->addWidget(EditTYINGPRODUCTSMODSCOUNT);
    BindSpin(EditTYINGPRODUCTSMODSCOUNT, kcRelatedModulesCount, SettingName(modulesLabel->text()));
    aRelatedModulesName = new QAction(QStringLiteral("Названия модулей"), this);
    aRelatedModulesName->setObjectName(QStringLiteral("aRelatedModulesName"));
    connect(aRelatedModulesName, &QAction::triggered, this, &TfFormAppSettings::aRelatedModulesNameExecute);
    ButtonRelatedModuleName = new QPushButton(aRelatedModulesName->text());
    ButtonRelatedModuleName->setObjectName(QStringLiteral("ButtonRelatedModuleName"));
    ButtonRelatedModuleName->setFixedHeight(25);
    connect(ButtonRelatedModuleName, &QPushButton::clicked, aRelatedModulesName, &QAction::trigger);
    // A QPushButton does not follow a QAction by itself: the click is passed on above, and the
    // enabled state is copied here at each change of the action.
    connect(aRelatedModulesName, &QAction::changed, ButtonRelatedModuleName,
            [this] { ButtonRelatedModuleName->setEnabled(aRelatedModulesName->isEnabled()); });
    modules->addWidget(ButtonRelatedModuleName);
    modules->addStretch(1);
    column->addLayout(modules);
    EditPricingMode = NewCheck(
        column, "EditPricingMode",
        QStringLiteral("Режим \"Ценовая политика\" (Скидки/наценки на основе правил рассчета )"));
    BindCheck(EditPricingMode, kcPricingMode);
    EditShowProductsCount =
        NewCheck(column, "EditShowProductsCount", QStringLiteral("Показывать в списке разделов кол-во товаров"));
    BindCheck(EditShowProductsCount, kcShowProductsCount);
    EditImageFileNameTranslit = NewCheck(column, "EditImageFileNameTranslit",
                                         QStringLiteral("Транслит русских символов в именах файлов изображений"));
    BindCheck(EditImageFileNameTranslit, kcImageFileNameTranslit);
    EditPRICEATTR = new TEditButtonPickList();
    EditPRICEATTR->setObjectName(QStringLiteral("EditPRICEATTR"));
    // The price types are read when the list is first asked for, which saves the query for users
    // who never open it. ShownWords fills the list as well when it needs a name.
    EditPRICEATTR->OnCreatePickListData = [this](QObject*, TPickList&, bool& result) {
        FillPriceTypeList();
        result = true;
    };
    const QString priceType = QStringLiteral("Тип цены клиента (по умолчанию):");
    EditPRICEATTR->OnSelectItem = [this, priceType](QObject*) {
        bool ok = false;
        // The item's stored value is an id as text. "7" is written as "7"; a value that does not
        // convert to a number is written as "4", the same number the own company's row is created
        // with in FPRICEATTR.
        const int id = EditPRICEATTR->ItemValue().toInt(&ok);
        WriteKey(kcDefaultPriceAttr, QString::number(ok ? id : 4), SettingName(priceType));
    };
    AddRow(column, priceType, EditPRICEATTR, 300);
    ShowKey(kcDefaultPriceAttr, EditPRICEATTR, SettingName(priceType));
    column->addStretch(1);
}

void TfFormAppSettings::BuildExchangePage(QWidget* panel)
{
    QVBoxLayout* column = PageColumn(panel);
    column->addWidget(NewHtmlLabel(panel, SectionHeading(QStringLiteral("Настройка фонового обмена")), 26));
    ExchangeDataEnabled = NewCheck(column, "ExchangeDataEnabled", QStringLiteral("Включить фоновый обмен данными"));
    BindCheck(ExchangeDataEnabled, kcExchangeEnabled);
    EditExchangeDataInterval = NewSpin("EditExchangeDataInterval", 1, 60);
    const QString interval = QStringLiteral("Интервал обмена данными");
    // The unit is a label of its own and not the spin box's suffix: FieldText takes the box's text
    // as it is, and "15" with a suffix would no longer equal the stored "15".
    AddRow(column, interval, EditExchangeDataInterval, 70, QStringLiteral("мин."));
    BindSpin(EditExchangeDataInterval, kcExchangeInterval, interval);
    ExchangeDataNotifications =
        NewCheck(column, "ExchangeDataNotifications", QStringLiteral("Включить всплывающие уведомления"));
    BindCheck(ExchangeDataNotifications, kcExchangeNotifications);
    TsHtmlLabel* note = NewHtmlLabel(
        panel,
        QStringLiteral("<img src=\"idx:0\"/> Выполняет подключение к сайтам заданным в профилях кнопки "
                       "\"Интернет-магазин\" для получения новых заказов и клиентов. Выполняется кодга программа "
                       "запущена."),
        40);
    note->SetWordWrap(true);
    column->addWidget(note);
    column->addStretch(1);
}

void TfFormAppSettings::BuildSetsPage(QWidget* panel)
{
    QVBoxLayout* column = PageColumn(panel);
    EditSetProduct = NewCheck(column, "EditSetProduct", QStringLiteral("Режим \"Комплекты товаров\""));
    BindCheck(EditSetProduct, kcSetProducts);
    EditProductTypeAttrSign = new TEditButtonPickList();
    EditProductTypeAttrSign->setObjectName(QStringLiteral("EditProductTypeAttrSign"));
    const QString sign = QStringLiteral("Поле признака позиции");
    // The list here has no callback that fills it on opening, so FillProductSignList must have run
    // before the user can choose. What is written is the item's stored value, a field name or the
    // "not set" word, not its caption.
    EditProductTypeAttrSign->OnSelectItem = [this, sign](QObject*) {
        WriteKey(kcProductTypeSignField, EditProductTypeAttrSign->ItemValue(), sign);
    };
    AddRow(column, sign, EditProductTypeAttrSign, 300);
    ShowKey(kcProductTypeSignField, EditProductTypeAttrSign, sign);
    column->addStretch(1);
}

// --- Values ---------------------------------------------------------------------------------

void TfFormAppSettings::FillProductSignList()
{
    TPickList& list = EditProductTypeAttrSign->PickList();
    list.Clear();
    // "Not set" stores the value the set-type editor tests for, never the caption.
    list.AddItem(QString::fromUtf16(sProductSignNotSet), QString::fromUtf16(sProductSignNone));
    const auto attrs = GetAttrSetupList(Connection());
    for (int i = 0; i < attrs->Count(); ++i) {
        const TAttrSetupItem* item = attrs->GetItem(i);
        // Only common attributes of the string type can carry the sign. The user sees the
        // attribute's title, while its field name is what gets stored.
        if (item->AttrKind == atCommon && item->DataType == adtString)
            list.AddItem(item->Title, item->FieldName);
    }
}

void TfFormAppSettings::FillPriceTypeList()
{
    TPickList& list = EditPRICEATTR->PickList();
    // Filled once and then reused, so price types added later do not appear while the list has
    // items. A list left empty by the query is read again on the next call.
    if (list.Count() > 0)
        return;
    // Override cursors are stacked, so each one set must be taken off exactly once. That is why
    // both the normal end and the catch block restore it before control leaves the method.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        auto q = CreateNativeQuery(Connection());
        q->SetSQL(QStringLiteral("select fid, fname, ffieldname from TATTRSETUP where fdatatype=%1 order by fpartorder")
                      .arg(StoredAttrDataType(adtPrice)));
        q->Open();
        while (!q->Eof()) {
            list.AddItem(q->FieldAsString(QStringLiteral("FNAME")), q->FieldAsString(QStringLiteral("FID")));
            q->Next();
        }
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

// Replaces the whole map, so it belongs before any editing, not in the middle of it. A setting
// given a control on these pages should be listed here too: then its first write is compared with
// what the window showed on opening.
void TfFormAppSettings::ReadShownKeys()
{
    // What the window shows is what the table holds as it opens (another program may have
    // changed a setting since the start), and a write is compared with it.
    m_shownKeys = AppConst().ReadShown({kcCatalogTitle, kcCompanyName, kcCompanyAddress, kcCompanyPhone, kcCompanyFax,
                                        kcCompanyEmail, kcCompanyWebSite, kcProductMaxImages, kcImageFileNameTranslit,
                                        kcOptionProducts, kcSetProducts, kcProductTypeSignField, kcRelatedProducts,
                                        kcRelatedModulesCount, kcPricingMode, kcShowProductsCount,
                                        kcCurrencyAutoUpdate, kcExchangeEnabled, kcExchangeInterval,
                                        kcExchangeNotifications, kcDefaultPriceAttr});
}

// Reads the cached text, so ShowStored calls ReadShown first and this afterwards. The result has
// the same form as FieldText gives for the control, which is what allows the two to be compared.
QString TfFormAppSettings::StoredKeyText(int key) const
{
    // A "not set" caption stored by earlier versions shows as that item.
    const QString text = AppConst().CachedText(key);
    return key == kcProductTypeSignField && text == QString::fromUtf16(sProductSignNotSet)
               ? QString::fromUtf16(sProductSignNone)
               : text;
}

namespace {

// What a setting's control holds, in the form the setting is stored.
QString FieldText(QWidget* control)
{
    // A list answers with the value of its item, not with the caption it displays: the stored text
    // is an id or a field name and would never match a caption.
    if (auto* list = qobject_cast<TEditButtonPickList*>(control))
        return list->ItemValue();
    if (auto* edit = qobject_cast<TEditButtonEx*>(control))
        return edit->Text();
    if (auto* line = qobject_cast<QLineEdit*>(control))
        return line->text();
    if (auto* box = qobject_cast<QCheckBox*>(control))
        return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // The text and not value(): when the user typed something that is no number, value() still
    // gives the last valid one, and ShowStored would take the field for untouched and overwrite
    // the typing.
    if (auto* spin = qobject_cast<QSpinBox*>(control))
        return spin->text();
    return QString();
}

// The counterpart of FieldText. Every setter here can fire the control's change handler, so the
// caller must have switched the ready flag off. For a spin box a text that is no number converts
// to 0, which the box raises to its minimum, 1 for a range of 1 to 20.
void SetFieldText(QWidget* control, const QString& text)
{
    if (auto* list = qobject_cast<TEditButtonPickList*>(control))
        list->SetItemValue(text);
    else if (auto* edit = qobject_cast<TEditButtonEx*>(control))
        edit->SetText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(control))
        line->setText(text);
    else if (auto* box = qobject_cast<QCheckBox*>(control))
        box->setChecked(text == QLatin1String("1"));
    else if (auto* spin = qobject_cast<QSpinBox*>(control))
        spin->setValue(text.toInt());
}

} // namespace

// Compares three texts for each field: what the window last read, what the control holds and what
// is stored now. Everything is read before a control is touched, so a failed read leaves the
// window whole. Then each field is updated or kept, and the bases for the next write and the next
// comparison are moved on.
void TfFormAppSettings::ShowStored()
{
    if (Closing() || m_keyFields.empty())
        return;
    std::vector<int> keys;
    for (const TKeyField& field : m_keyFields)
        keys.push_back(field.key);
    // One list of the fields of all the window's own pages: the settings, then the own company's
    // details (when its row is there).
    struct Shown {
        QWidget* control;
        int key;                // 0: a detail of the own company
    };
    std::vector<Shown> fields;
    // These lists and `fields` run in parallel: index i means the same control in all of them, and
    // in merge.fates. Whatever adds to one must add to the others in the same step.
    QVariantList read, shown, stored;
    std::map<int, TConstShown> keysStored;
    try {
        keysStored = AppConst().ReadShown(keys);
        for (const TKeyField& field : m_keyFields) {
            fields.push_back({field.control, field.key});
            read << m_readText[field.key];
            shown << FieldText(field.control);
            stored << StoredKeyText(field.key);
        }
        auto q = CreateNativeQuery(Connection());
        q->SetSQL(QStringLiteral("select first 1 * from tadm_clients where fid=-1"));
        q->Open();
        for (TEditButtonEx* edit : CompanyEdits) {
            // Without the row or the column there is nothing to compare, so the field is left out
            // of the lists and keeps its text and its mark.
            if (q->Eof() || q->FieldIndex(edit->TagString()) < 0)
                continue;
            fields.push_back({edit, 0});
            read << edit->property(kCompanyRead).toString();
            shown << edit->Text();
            stored << q->FieldAsString(edit->TagString());
        }
    } catch (const std::exception&) {
        return; // the fields stay as they are; the next announcement or showing reads again
    }
    // Say "A" was read and "B" is stored now. A field still holding "A" was left alone and takes
    // "B"; a field where the user typed "C" keeps "C", with "B" shown beside it.
    const TStoredMerge merge = MergeStored(read, shown, stored);
    // Taking a stored value is no change of the user's: nothing is written.
    const bool ready = ControlsReady();
    // The earlier state is put back afterwards instead of plain true, so a call made while the
    // window is still loading does not open it for writing too early.
    SetControlsReady(false);
    for (size_t i = 0; i < fields.size(); ++i) {
        const Shown& field = fields[i];
        const QString text = stored[qsizetype(i)].toString();
        switch (merge.fates[i]) {
        case TStoredFate::Taken:
            // Equal texts are not set again: setText would move the cursor to the end under a user
            // who is typing in the field.
            if (shown[qsizetype(i)] != stored[qsizetype(i)])
                SetFieldText(field.control, text);
            // The user's value is what is stored: nothing is left unstored.
            if (field.key)
                m_refusedKeys.erase(field.key);
            else
                field.control->setProperty(kCompanyRefused, false);
            m_beside.erase(field.control);
            break;
        case TStoredFate::KeptBesideStored:
            m_beside[field.control] = field.key ? ShownWords(field.key, text) : text;
            break;
        // An earlier mark stays on purpose. If "B" was shown beside the user's "C" last time, "B"
        // is now the text read and still the one stored, so there is no news, yet the two still
        // differ.
        case TStoredFate::Kept: break;
        }
        // The next write is compared with what is stored now; a setting whose row another program
        // deleted stays compared with the row the window read, so that its write is refused.
        if (field.key) {
            m_readText[field.key] = text;
            TConstShown& compared = m_shownKeys[field.key];
            // Example: the window read a row holding "5" and another program deleted it. The entry
            // keeps "5", and a later write is refused. If the window had found no row either, the
            // entry is simply replaced by the current state.
            if (keysStored[field.key].Stored || !compared.Stored)
                compared = keysStored[field.key];
        } else {
            field.control->setProperty(kCompanyRead, text);
        }
    }
    SetControlsReady(ready);
    aRelatedModulesNameUpdate();
    ShowBeside();
}

// Called after each successful write, which can be each keystroke, so the marks and the bar are
// redrawn only if this field really was marked.
void TfFormAppSettings::Unmark(QWidget* field)
{
    if (m_beside.erase(field))
        ShowBeside();
}

// Goes through all fields and not just the marked ones, since a mark that has gone must also be
// taken off its control. This order also gives the bar a fixed sequence, settings first and then
// company details; m_beside itself is ordered by pointer. An empty list tells the bar that nothing
// is kept any more.
void TfFormAppSettings::ShowBeside()
{
    QList<QPair<QString, QString>> beside;
    const auto take = [&](QWidget* field, const QString& caption) {
        const auto it = m_beside.find(field);
        MarkKeptBesideStored(field, it != m_beside.end(), it == m_beside.end() ? QString() : it->second);
        if (it != m_beside.end())
            beside << qMakePair(caption, it->second);
    };
    for (const TKeyField& field : m_keyFields)
        take(field.control, field.caption);
    for (TEditButtonEx* edit : CompanyEdits)
        take(edit, edit->property(kCompanyCaption).toString());
    StoredBar->SayBeside(beside);
}

// Must run while the controls are not ready: each setter below can fire the handler that writes
// the setting, and loading would store the values straight back.
void TfFormAppSettings::LoadKeyControls()
{
    TAppConst& c = AppConst();
    EditCatalogTitle->SetText(c.CatalogTitle);
    EditProductMaxImages->setValue(c.ProductMaxImages);
    EditImageFileNameTranslit->setChecked(c.ImageFileNameTranslit);
    EditOptionProduct->setChecked(c.OptionProducts);
    EditSetProduct->setChecked(c.SetProducts);
    // A "not set" caption stored by earlier versions shows as that item.
    const QString sign = c.ProductTypeSignField == QString::fromUtf16(sProductSignNotSet)
                             ? QString::fromUtf16(sProductSignNone)
                             : c.ProductTypeSignField;
    // The same conversion as in StoredKeyText. The two must stay alike, or ShowStored would find a
    // difference in a field nobody touched.
    EditProductTypeAttrSign->SetItemValue(sign);
    EditTYINGPRODUCTS->setChecked(c.RelatedProducts);
    EditTYINGPRODUCTSMODSCOUNT->setValue(c.RelatedModulesCount);
    EditPricingMode->setChecked(c.PricingMode);
    EditShowProductsCount->setChecked(c.ShowProductsCount);
    EditCurrencyAutoUpdate->setChecked(c.CurrencyAutoUpdate);
    ExchangeDataEnabled->setChecked(c.ExchangeEnabled);
    EditExchangeDataInterval->setValue(c.ExchangeInterval);
    ExchangeDataNotifications->setChecked(c.ExchangeNotifications);
    EditPRICEATTR->SetItemValue(QString::number(c.DefaultPriceAttr));
}

// Fills the contact fields from the settings and the company fields from the row with fid -1,
// creating that row if it is missing. Like LoadKeyControls it needs the controls not ready, since
// setting a text fires the edit's change handler.
void TfFormAppSettings::LoadCompanyDetails()
{
    const TAppConst& c = AppConst();
    EditMainName->setText(c.CompanyName);
    EditMainAddr->setText(c.CompanyAddress);
    EditMainPhone->setText(c.CompanyPhone);
    EditMainFax->setText(c.CompanyFax);
    EditMainEmail->setText(c.CompanyEmail);
    EditMainWWW->setText(c.CompanyWebSite);

    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("select first 1 * from tadm_clients where fid=-1"));
    q->Open();
    if (!q->Eof()) {
        for (const char* suffix : kCompanyLoadOrder) {
            TEditButtonEx* edit = CompanyEdit(QStringLiteral("EditCompany") + QLatin1String(suffix));
            // Two things are skipped quietly: a suffix with no edit of that name, and a column the
            // table does not have. Such an edit stays as it was built.
            if (edit && q->FieldIndex(edit->TagString()) >= 0) {
                edit->SetText(q->FieldAsString(edit->TagString()));
                edit->setProperty(kCompanyRead, q->FieldAsString(edit->TagString()));
            }
        }
        return;
    }
    // The row created below gets no details from the edits. Each edit records an empty text as
    // read, because EditCompanyNameFullChange compares its first write with this property.
    for (TEditButtonEx* edit : CompanyEdits)
        edit->setProperty(kCompanyRead, QStringLiteral(""));
    q->Close();
    // The own card is made once, with the values the reports expect of it.
    auto insert = CreateNativeQuery(Connection());
    insert->SetSQL(QStringLiteral(
        "INSERT INTO TADM_CLIENTS (FID,fstatus, FORGSTATE, FCLIENTID, FNAME, FADDR, FPHONE,  FEMAIL, FCLIENTFIO, "
        "FDISCOUNT_TYPE, FDISCOUNT, FPRICEATTR, FCOMMENTS, FSUBSCRIBE)  VALUES (:FID,:fstatus, :FORGSTATE,:FCLIENTID, "
        ":FNAME, :FADDR,:FPHONE, :FEMAIL,:FCLIENTFIO,  :FDISCOUNT_TYPE, :FDISCOUNT, :FPRICEATTR, :FCOMMENTS, "
        ":FSUBSCRIBE)"));
    // The fixed key of the own company's row. The queries of this window and its guarded writes
    // look for -1, so the row must be created with exactly this number.
    insert->SetParamIntegerByName(QStringLiteral("FID"), -1);
    insert->SetParamIntegerByName(QStringLiteral("fstatus"), 0);
    insert->SetParamIntegerByName(QStringLiteral("FORGSTATE"), 1);
    insert->SetParamStringByName(QStringLiteral("FCLIENTID"), QStringLiteral("idmain"));
    for (const char* text : {"FNAME", "FADDR", "FPHONE", "FEMAIL", "FCLIENTFIO", "FCOMMENTS"})
        insert->SetParamStringByName(QLatin1String(text), QString());
    insert->SetParamIntegerByName(QStringLiteral("FDISCOUNT_TYPE"), 0);
    insert->SetParamFloatByName(QStringLiteral("FDISCOUNT"), 0);
    insert->SetParamIntegerByName(QStringLiteral("FPRICEATTR"), 4);
    insert->SetParamIntegerByName(QStringLiteral("FSUBSCRIBE"), 0);
    insert->ExecSQL();
}

// Serves all edits of the company page, not just the full name: the column comes from the sender's
// tag and the name for messages from its caption property. A sender that is null or has no tag is
// ignored.
void TfFormAppSettings::EditCompanyNameFullChange(TEditButtonEx* sender)
{
    if (!MayWrite() || !sender || sender->TagString().isEmpty())
        return;
    // Once refused, the field is not written again while the window is open: what the user
    // typed stays in it, and the message is not repeated at each key.
    if (sender->property(kCompanyRefused).toBool())
        return;
    const QString caption = sender->property(kCompanyCaption).toString();
    const QString text = sender->Text();
    // Against the value the window read (or last wrote): never over another program's since.
    try {
        // Guards a single column, so changes made elsewhere to other details of the row do not get
        // in the way. If "ООО А" was read and the user types "Б", the write of "ООО АБ" expects
        // "ООО А" in the column; afterwards "ООО АБ" is the text the next key is compared with.
        TGuardedRow(QStringLiteral("TADM_CLIENTS"), QStringLiteral("FID"), {{sender->TagString(), caption, TGuardKind::Text}},
                    -1, {sender->property(kCompanyRead)})
            .Write(Connection(), {text});
        sender->setProperty(kCompanyRead, text);
        Unmark(sender);
    } catch (const std::exception& failure) {
        // Set before the message opens, so a change arriving while it is up does not start a
        // second write and a second message.
        sender->setProperty(kCompanyRefused, true);
        HtmlMsgError(PlainInMessage(QStringLiteral("Реквизит «%1» не сохранён. ").arg(caption) + SaveRefusalText(failure, QString())));
    }
}

// --- Rights and actions ---------------------------------------------------------------------

void TfFormAppSettings::ApplyRights()
{
    if (m_canModify)
        return;
    // Without the right to modify the settings the values are only shown.
    for (QLineEdit* edit : {EditMainAddr, EditMainPhone, EditMainFax, EditMainEmail, EditMainWWW})
        edit->setReadOnly(true);
    // Text fields become read-only and are not disabled, so their contents can still be selected
    // and copied. Check boxes have no such state, so the controls in the list below are disabled.
    for (TEditButtonEx* edit : CompanyEdits)
        edit->Edit()->setReadOnly(true);
    EditCatalogTitle->Edit()->setReadOnly(true);
    for (QWidget* control : std::initializer_list<QWidget*>{
             EditProductMaxImages, EditOptionProduct, EditTYINGPRODUCTS, EditTYINGPRODUCTSMODSCOUNT, EditPricingMode,
             EditShowProductsCount, EditImageFileNameTranslit, EditPRICEATTR, EditCurrencyAutoUpdate,
             ExchangeDataEnabled, EditExchangeDataInterval, ExchangeDataNotifications, EditSetProduct,
             EditProductTypeAttrSign})
        control->setEnabled(false);
}

// The module names can be edited only with the right to modify and with the related products mode
// on, so this has to run again whenever the box changes, from the user or from ShowStored.
void TfFormAppSettings::aRelatedModulesNameUpdate()
{
    aRelatedModulesName->setEnabled(m_canModify && EditTYINGPRODUCTS->isChecked());
    // Set directly as well: the action signals only a real change of its state, so a button that
    // started out different from it would otherwise stay wrong.
    ButtonRelatedModuleName->setEnabled(aRelatedModulesName->isEnabled());
}

void TfFormAppSettings::aRelatedModulesNameExecute()
{
    // The state is worked out again right before use, so the dialog opens by the box and the right
    // as they are now, not as they were at the last update.
    aRelatedModulesNameUpdate();
    if (aRelatedModulesName->isEnabled())
        ShowRelatedProductsModuleNames(Connection());
}

} // namespace kv
